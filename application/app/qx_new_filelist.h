#pragma once
// Tovik_FileList: the recordings tab. From top to bottom: the device strip, the operator row ("我的文件" with
// Refresh / Select Audio, or Delete Audio / Cancel in select mode) and the tree of the user's recordings, a day
// folder per calendar day and a leaf per recording, loaded a page of 100 service files at a time as the list is
// scrolled to its end (a longer page is filed a slice at a time, the same way). Transcripts are fetched as their rows
// come on screen. A tap on a recording opens the recording-pen page or the dictionary pen's study record page by the
// recording's device type.
#include "app/recording_tree.h"
#include "common/qx_fetch_queue.h"

#include <QCoroTask>
#include <QSet>
#include <QWidget>

class QLabel;
class QPushButton;
class QStackedLayout;
class QXTreeView;
class QXTreeViewController;
class Tovik_API;
class Tovik_Devices;

class Tovik_FileList : public QWidget
{
    Q_OBJECT
public:
    // text: not used; devtype: handed on to the pages a recording opens.
    Tovik_FileList(Tovik_API *api, const QString &text, const QString &devtype, QWidget *parent = nullptr);
    ~Tovik_FileList() override;

    // Reloads from the first page without waiting (the Refresh action).
    void init();
    // Reloads the whole tree.
    QCoro::Task<> loadaudiodata();
    // The tree view's load-more action: the page after the last leaf.
    QCoro::Task<> getlastdata();
    // The Delete Audio action: asks, then deletes the checked recordings on the service.
    QCoro::Task<> batchdelfile();
    // Fetches a recording's transcript once and fills its transcript members (a long one: its start only). The
    // fetches queue and run a few at a time.
    void getNodeText(TreeNodePtr node);
    QStringList getcheckedfile() const { return m_tree.getcheckedfile(); }

    // A transcript fetch is under way (failed fetches stay marked in both sets).
    bool fetchingTranscripts() const { return m_fetching.size() > m_textFailed.size(); }
    // How many of the list's transcript fetches have ended, read or failed.
    int transcriptsRead() const;
    const QList<TreeNodePtr> &nodes() const { return m_tree.nodes; }
    RecordingTree &tree() { return m_tree; }
    bool loading() const { return m_loading; }
    class QX_LoadFailure *loadFailure() const { return m_failure; }
    bool selectMode() const { return m_selectMode; }
    void setSelectMode(bool on);
    QXTreeView *treeView() const { return m_treeView; }
    QXTreeViewController *treeController() const { return m_treeController; }
    Tovik_Devices *devices() const { return m_devices; }
    // The page opened for a tapped leaf (nullptr when none is open).
    QWidget *openedPage() const { return m_opened; }

signals:
    // A load (first page) has filled the tree.
    void loaded();

private:
    // Takes the client's list as the page to file and files its first slice.
    QCoro::Task<> adddevappfile(int generation);
    // Files the next slice of the page (and fetches the titles it names).
    QCoro::Task<> fileSlice(int generation);
    bool morePending() const;
    QCoro::Task<> readNodeText(TreeNodePtr node);
    void build();
    QWidget *BuildLeftbar();
    void buildoperator();
    QWidget *buildaudioitem(QWidget *context, TreeNodeData *node);
    void onTap(TreeNodeData *node);
    QCoro::Task<> openLeaf(TreeNodePtr leaf);
    // Gives the day folders to the tree controller again and redraws the tree.
    void showNodes();
    void applyTheme();

    Tovik_API *m_api;
    QString m_devtype;
    RecordingTree m_tree;
    QList<ServiceFile> m_pending; // the page being filed, shared with the client's list
    qsizetype m_pendingAt = 0;    // its first entry not yet filed
    bool m_selectMode = false;
    bool m_loading = true;
    bool m_fetchingMore = false; // a further page is on its way
    int m_generation = 0;        // counts loads: entries of a replaced load are not filed
    QSet<int> m_fetching;        // ids of leaves whose transcript is being fetched, or whose fetch failed
    QSet<int> m_textFailed;      // ids of leaves whose transcript fetch failed
    FetchQueue m_textFetches{2}; // transcripts, two at a time: each may be megabytes, read and parsed at once
    QSet<int> m_previewed;       // ids of leaves whose transcript was too long to keep: only its start is kept
    QXTreeViewController *m_treeController = nullptr;
    QXTreeView *m_treeView = nullptr;
    Tovik_Devices *m_devices = nullptr;
    QWidget *m_operator = nullptr;
    QStackedLayout *m_treeArea = nullptr;
    class QX_LoadFailure *m_failure = nullptr; // shown in place of the tree when the list could not be loaded
    QPointer<QWidget> m_opened;
};
