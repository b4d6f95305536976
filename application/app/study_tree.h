#pragma once
// The dictionary pen's study history as a tree: the pen at the top, a day folder for every run of files of one day in
// the service's order (a day that comes back later gets a folder of its own), and a leaf per study record. A file of
// the pen is listed as "<folder>/<name>", its name "<N><5 characters>-<seconds>.<extension>" (or "<N><5>.<ext>"
// without a duration), N whole seconds before 2025-01-01 00:00 UTC+8 as for the recordings. "mp3", "m3u8" and "json"
// files are records, a "txt" file carries the text of the record with the same time and duration. No widget
// includes: tested and reused without a window.
#include "client/qx_api.h"
#include "client/qx_json.h"
#include "qx_widget/qx_tree_model.h"

#include <QDateTime>
#include <QStringList>
#include <optional>

namespace study {

// What a study file's name says.
struct StudyName
{
    std::optional<qint64> number; // N; unset when it cannot be read (the time is then the Unix epoch)
    QString stamp;                // the time in local time, "yyyyMMddHHmmss"
    QString duration;             // the duration text as written ("0" for a name without one)
    QString extension;

    // "yyyy-MM-dd": the day folder's title
    QString dayTitle() const;
    // "HH:mm:ss 时长<duration>秒": a record's title
    QString recordTitle() const;
    QString dayKey() const { return stamp.left(8); }
    bool isRecord() const;
    bool isText() const { return extension == QLatin1String("txt"); }
};

// Reads the name of a listed file: the second "/"-part of `file`. nullopt when the name has neither "-" nor ".".
std::optional<StudyName> parseStudyName(const QString &file);
// Reads a bare name ("<stamp>-<seconds>.<ext>").
std::optional<StudyName> parseName(const QString &name);

} // namespace study

class StudyTree
{
public:
    // The pen node (level 0, expanded); its children are the day folders.
    TreeNodePtr pen;
    // The last id given; ids are never reused while the tree lives, not even by reset().
    int lastId = 0;

    int gettreeid() { return ++lastId; }
    // Starts over with a fresh pen node of that title.
    void reset(const QString &penName);

    // Files a page of service entries ({"file", "url", ...}) beneath the pen node; with `lastFile` (the record that
    // ended the previous page) files of its day continue its folder. Returns the record leaves made, in order.
    QList<TreeNodePtr> adddevappfile(const QString &devid, const QList<ServiceFile> &entries,
                                     const TreeNodeData *lastFile = nullptr);
    // The same for rows as the service sends them.
    QList<TreeNodePtr> adddevappfile(const QString &devid, const Json &entries, const TreeNodeData *lastFile = nullptr);

    // adddevappfile in two steps, so that a long page's nodes are made off the GUI thread: pageStart notes what the
    // page continues, makePage makes the page's nodes apart from the tree (it reads nothing but its arguments: safe on
    // a worker thread), filePage files them into the tree, numbers them and hands a text file's address to its record.
    struct PageStart
    {
        QString dayKey;          // the day of the record the page continues after ("" for none)
        bool continuing = false; // records of that day go on in the last day folder
        qsizetype daysBefore = 0;
    };
    struct Page
    {
        // a text file, with the record of its title among the page's own records (made before it), if any
        struct Text
        {
            QString title;
            QString url;
            TreeNodeData *found = nullptr;
            bool inContinued = false; // `found` continues the last day folder
        };
        QList<TreeNodePtr> continued; // records that continue the last day folder
        QList<TreeNodePtr> days;      // new day folders, their records beneath them
        QList<TreeNodePtr> made;      // every record, in order
        QList<Text> texts;
        QString lastDayKey; // the day of the page's last file ("" for none): where a page that follows continues
    };
    PageStart pageStart(const TreeNodeData *lastFile) const;
    static Page makePage(const QString &devid, const QList<ServiceFile> &entries, const PageStart &start);
    // Returns the records made, in order.
    QList<TreeNodePtr> filePage(Page &&page);

    // From the pen node, the last child down to a node without children.
    TreeNodeData *getlastnode() const;
    // The record that a further page starts after: the last node when it is a record, else the last record before it
    // in tree order (nullptr when there is none).
    TreeNodeData *lastRecord() const;
    // The paths of the checked records, depth first in tree order.
    QStringList getcheckedfile() const;
    // Removes the records whose paths are listed from every day folder; the folders stay, also when emptied.
    void removeFiles(const QStringList &paths);
    // Every record leaf in tree order.
    QList<TreeNodeData *> records() const;

    // Reads a record's text file ({"srcText", "transText"}) into the leaf: the title becomes the source text and the
    // transcript text "译文：" and the translation. False (the leaf unchanged) when the text is not such an object.
    static bool applyStudyText(TreeNodeData *leaf, const QString &text);
    // The same from the head of a study file that may be cut off (kStudyHeadBytes of a larger one): the texts are
    // read member by member as far as the head goes, so a cut file still gives them when they stand in its head.
    static bool applyStudyHead(TreeNodeData *leaf, const QByteArray &head);
    // How much of a study file is fetched for its row: the texts a pen scans are short, the rest is not read.
    static constexpr qint64 kStudyHeadBytes = 16 * 1024;
};
