#pragma once
// The dictionary pen's study history tab: what the pen uploaded, fetched 100 files at a time, as a tree of the pen,
// one folder per day and one row per study record. A page of any length is filed into the tree a slice at a time, the
// next slice when the list is scrolled to its end (or the button pressed), before a further page is asked for. A
// record's row shows, once its text file has been fetched, the text the pen scanned with its translation beneath. A tap
// on a record opens the study record with flows; records are deleted one at a time from the row menu or several at once
// in the selection mode.
#include "app/study_tree.h"
#include "common/qx_fetch_queue.h"

#include <QCoroTask>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

class QPushButton;
class QStackedLayout;
class QX_AppBar;
class QXTreeView;
class QXTreeViewController;
class Tovik_API;

class Tovik_ServerFile : public QWidget
{
    Q_OBJECT
public:
    Tovik_ServerFile(Tovik_API *api, const QString &devid, const QString &devtype, const QString &name,
                     QWidget *parent = nullptr);
    ~Tovik_ServerFile() override;

    // Reloads from the first page (set-up and Refresh).
    QCoro::Task<> loadaudiodata();
    // The page after the last record ("拉取更多数据").
    QCoro::Task<> getlastdata();
    // The row menu's delete: asks, then deletes the one record on the service.
    QCoro::Task<> deleteRecord(TreeNodePtr leaf);
    // Selection mode's delete: asks, then deletes the checked records on the service (an empty list too).
    QCoro::Task<> batchdelfile();
    // Fetches a record's text file once (while none is under way) and shows it in the row.
    // (queued: a few at a time)
    void getNodeText(TreeNodePtr node);
    // The tree's tap handler: a record opens the study record with flows.
    void onTap(TreeNodeData *node);

    StudyTree &tree() { return m_tree; }
    bool loading() const { return m_loading; }
    bool hasMore() const { return m_hasMore; }
    // Entries of the last page not yet filed into the tree (a long page is filed a slice at a time).
    qsizetype pendingEntries() const { return m_pending.size() - m_pendingAt; }
    bool selectMode() const { return m_selectMode; }
    void setSelectMode(bool on);
    QXTreeView *treeView() const { return m_treeView; }
    QXTreeViewController *treeController() const { return m_treeController; }
    QPushButton *moreButton() const { return m_more; }
    QX_AppBar *appBar() const { return m_bar; }
    // Shown in place of the tree when the first page could not be loaded.
    class QX_LoadFailure *loadFailure() const { return m_failure; }
    // The page opened for a tapped record (nullptr when none is open).
    QWidget *openedPage() const { return m_opened; }

signals:
    // A load or a further page has been filed into the tree.
    void loaded();

private:
    QCoro::Task<> readNodeText(TreeNodePtr node);
    void build();
    void buildoperator();
    QWidget *buildaudioitem(QWidget *context, TreeNodeData *node);
    // Gives each record its row menu (safe on a worker thread: the makers only hold the page weakly).
    static void attachMenus(const QPointer<Tovik_ServerFile> &self, const QList<TreeNodePtr> &leaves);
    // Takes the client's list (a page of entries that continues after `lastFile`, or the first) and files its first
    // slice into the tree; false, with nothing filed, when the page was closed or the load replaced meanwhile.
    QCoro::Task<bool> fileEntries(int generation, const TreeNodeData *lastFile);
    // Files the next slice of the page taken (the nodes made on a worker thread); false as fileEntries.
    QCoro::Task<bool> fileSlice(int generation);
    // The rest of a long page, filed a slice at a time as the list is scrolled to its end or the button pressed.
    QCoro::Task<> fileNextSlice();
    bool morePending() const { return m_pendingAt < m_pending.size(); }
    void showNodes();
    void applyTheme();
    QCoro::Task<> openRecord(TreeNodePtr leaf);

    Tovik_API *m_api;
    QString m_devid;
    QString m_devtype;
    QString m_name;
    StudyTree m_tree;
    QList<ServiceFile> m_pending;   // the page being filed, shared with the client's list
    qsizetype m_pendingAt = 0;      // its first entry not yet filed
    StudyTree::PageStart m_sliceAt; // where its next slice continues
    bool m_loading = true;
    bool m_selectMode = false;
    bool m_hasMore = false;
    bool m_fetchingMore = false; // a further page is on its way
    int m_generation = 0;        // counts loads: a page of a replaced load is not filed
    QSet<int> m_fetching;        // ids of records whose text is being fetched
    FetchQueue m_textFetches{3}; // the heads of study files, three at a time
    QX_AppBar *m_bar = nullptr;
    QWidget *m_operator = nullptr;
    QStackedLayout *m_stack = nullptr;
    class QX_LoadFailure *m_failure = nullptr;
    QXTreeViewController *m_treeController = nullptr;
    QXTreeView *m_treeView = nullptr;
    QPushButton *m_more = nullptr;
    QPointer<QWidget> m_opened;
};
