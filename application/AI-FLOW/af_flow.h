#pragma once
// The workspace's flow manager: the user's flows (and, for back-office users, the flow templates) as cards. New
// flows start empty, from a template or from a .flow file; own flows are copied and deleted; any flow opens in the
// flow designer, and the list reloads when the designer reports a change. The lists live in the client.
#include "client/qx_json.h"

#include <QCoroTask>
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <utility>

class Tovik_API;
class AIFlowWorkspacePage;
class QPushButton;
struct FlowDesignerArgs;
struct FlowRow;

class DocumentError;

class AIFlow_Flowmanager : public QWidget
{
    Q_OBJECT
public:
    explicit AIFlow_Flowmanager(Tovik_API *api, QWidget *parent = nullptr);

    // How many times the list was loaded again after a change.
    int reloads() const { return m_reloads; }
    // "" shows the own flows ("My FLOW"), "SHARED" the templates ("FLOW Template").
    QString listType() const { return m_flowtype; }
    void chooseList(const QString &flowtype);
    bool isBusy() const { return m_busy; }
    AIFlowWorkspacePage *frame() const { return m_frame; }
    // The width of a card for the pane's width: 312 beyond 1280, else a quarter of the pane less 32.
    static int cardWidth(int paneWidth);
    // What the import tells the user about a file the diagram reader refuses: "文件不是有效的FLOW文件" /
    // "The file is not a valid FLOW file" and the reason, in the interface's language.
    static QString importErrorText(const DocumentError &error);
    // The service's flow picture that every card shows (null until it has loaded).
    QImage thumbnail() const { return m_thumbnail; }

    // The first load: own flows, templates, then the models. Started, not awaited.
    QCoro::Task<> init();
    // The header buttons and the card buttons.
    QCoro::Task<> addFlow();
    QCoro::Task<> addFlowFromTemplate();
    QCoro::Task<> importFlow();
    QCoro::Task<> copyFlow(FlowRow flow);
    QCoro::Task<> deleteFlow(FlowRow flow);
    QCoro::Task<> openFlow(FlowRow flow);

signals:
    void redrawn();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Opens the designer and waits for it; true from it means the list may have changed.
    QCoro::Task<> openDesigner(FlowDesignerArgs args, bool editable);
    QCoro::Task<> reload();
    // The retry of the failure line: the list shown now, with the spinner meanwhile.
    QCoro::Task<> reloadShown();
    // Asks for a name; nullopt when cancelled or when the name clashes (the clash message is shown).
    QCoro::Task<std::optional<QString>> askName(QString title, QString start);
    void redraw();
    QWidget *makeCard(const FlowRow &flow, bool own, int width);
    // Fits a card to a width: the card, its name and its picture.
    void sizeCard(QWidget *card, int width);
    void loadThumbnail();

    Tovik_API *m_api;
    QString m_flowtype;
    bool m_busy = false;
    // Why the list shown could not be loaded (null when it was), and the same for the own and the template list.
    QString m_failure;
    std::pair<QString, QString> m_loadFailed;
    int m_reloads = 0;
    int m_lastCardWidth = 0;
    QImage m_thumbnail;
    std::pair<QSize, QPixmap> m_scaledThumbnail; // the picture as the cards of that size show it
    AIFlowWorkspacePage *m_frame;
    QList<QPushButton *> m_headerButtons;
    QPushButton *m_ownTab;
    QPushButton *m_templateTab;
};
