#pragma once
// The study record with flows: one dictionary-pen record's text in a bordered panel, a column of round flow-category
// buttons (the flows the service offers for the device type) and a Copy button. Choosing a flow opens the single-flow
// summary page for the record and that flow; a flow that stands in several categories opens one page after another,
// each with the title it carries in its category.
#include "client/qx_json.h"
#include "qx_widget/qx_tree_model.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

class QToolButton;
class QVBoxLayout;
class StudyRecordPanel;
class Tovik_API;

class Tovik_AudioPlayer : public QWidget
{
    Q_OBJECT
public:
    // devtype: the device type whose flows the page offers (and of the record); node: the tapped record leaf.
    Tovik_AudioPlayer(Tovik_API *api, const QString &devtype, TreeNodePtr node, QWidget *parent = nullptr);

    Tovik_API *api;
    QString devtype;

    // Loads the flows of the device type, then shows their buttons again.
    QCoro::Task<> init();
    // The flow choice: opens the summary page for every category that holds the flow, one after another.
    QCoro::Task<> chooseFlow(QString flowId);
    // What Copy puts on the clipboard: the record's text as shown.
    QString copyText() const;
    // The category buttons now shown, in catalogue order.
    QList<QToolButton *> flowButtons() const;
    QToolButton *copyButton() const { return m_copy; }
    StudyRecordPanel *panel() const { return m_panel; }
    // The summary page open now (nullptr when none).
    QWidget *openedPage() const { return m_opened; }

signals:
    void flowsLoaded();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void BuildPlayer();
    void buildFlowButtons();
    void openMenu(int category, QToolButton *anchor);
    void placeFloating();

    TreeNodePtr m_node;
    StudyRecordPanel *m_panel = nullptr;
    QWidget *m_flows = nullptr;
    QVBoxLayout *m_flowColumn = nullptr;
    QToolButton *m_copy = nullptr;
    QPointer<QWidget> m_opened;
};
