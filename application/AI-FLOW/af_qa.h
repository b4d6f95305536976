#pragma once
// The workspace's knowledge-base list: the user's vector knowledge bases as cards (name, up to five document names,
// delete and edit buttons), shown from the client's cached list. "Add Knowledge Base" asks for a name and opens the
// document page of a new base, which the service creates with its first document.
#include <QCoroTask>
#include <QWidget>

class AIFlowWorkspacePage;
class Tovik_API;

class AIFlow_QA : public QWidget
{
    Q_OBJECT
public:
    explicit AIFlow_QA(Tovik_API *api, QWidget *parent = nullptr);

    // The cards now shown, in list order.
    QList<QWidget *> cards() const;
    AIFlowWorkspacePage *frame() const { return m_frame; }

    // The header button: asks for the name, checks it against the cached list, opens the document page of the new
    // base and redraws when that closes.
    void addBase();
    // A card's pencil: opens the document page of the base, not waiting for it.
    void openBase(const QString &qatitle, qint64 id);
    // A card's bin: asks, then deletes the base on the service and from the cached list.
    void deleteBase(const QString &qatitle);

    // What the workspace's load of the list is doing: a spinner while it runs, the reason and a retry when it
    // failed (the cards of the cached list otherwise).
    void setListState(bool loading, const QString &failure);

    static constexpr int kCardWidth = 300;
    static constexpr int kCardHeight = 160;
    static constexpr int kNamesOnCard = 5;

signals:
    // The failure line's retry was pressed: the workspace loads the list again.
    void reloadRequested();

private:
    // Builds the cards afresh from the client's list; the failure line of a failed load stays.
    void redraw();
    QWidget *buildCard(const QString &qatitle, const QStringList &files, qint64 id);
    QCoro::Task<> openNewBase(QString qatitle);
    QCoro::Task<> removeBase(QString qatitle);

    Tovik_API *m_api;
    AIFlowWorkspacePage *m_frame;
    bool m_loading = false;
    QString m_failure; // why the last load of the list failed; empty once one succeeds
};
