/*
 * Turns pages of study files into day folders and record leaves beneath a pen node, in one step
 * that builds detached nodes and one that files them. The time read from a file name picks the
 * folder, and the time with the duration forms the title that pairs text files with records. reset
 * has to run first, because without a pen node a page is dropped. pageStart and filePage belong to
 * the same state of the tree: the continued records go into whatever folder is last when the page
 * is filed.
 */
#include "app/study_tree.h"

#include "app/recording_names.h"

#include <QDebug>
#include <QHash>

namespace study {

namespace {
bool isRecordExtension(const QString &extension)
{
    return extension == QLatin1String("mp3") || extension == QLatin1String("m3u8") ||
           extension == QLatin1String("json");
}
} // namespace

QString StudyName::dayTitle() const
{
    // The stamp 20240305143000 gives 2024-03-05 here and, with a duration of 14, "14:30:00 时长14秒"
    // as the record title.
    return stamp.mid(0, 4) + QLatin1Char('-') + stamp.mid(4, 2) + QLatin1Char('-') + stamp.mid(6, 2);
}

QString StudyName::recordTitle() const
{
    return stamp.mid(8, 2) + QLatin1Char(':') + stamp.mid(10, 2) + QLatin1Char(':') + stamp.mid(12, 2) +
           QStringLiteral(" 时长") + duration + QStringLiteral("秒");
}

bool StudyName::isRecord() const
{
    return isRecordExtension(extension);
}

std::optional<StudyName> parseName(const QString &name)
{
    QString first;
    QString second;
    if (name.contains(QLatin1Char('-'))) {
        const QStringList parts = name.split(QLatin1Char('-'));
        // For "123ABCDE-14.mp3" the first part is "123ABCDE" and the second "14.mp3", which end up
        // as number 123, duration 14 and extension mp3.
        first = parts[0];
        second = parts[1];
    } else {
        const QStringList parts = name.split(QLatin1Char('.'));
        if (parts.size() < 2)
            return std::nullopt; // neither a duration nor an extension to read
        first = parts[0];
        // without a duration the record reads as 0 seconds long
        second = parts.size() == 2 ? QStringLiteral("0.") + parts[1] : parts[1];
    }
    StudyName out;
    // the stamp is N and five more characters
    bool ok = false;
    // A first part of five characters or fewer has no room for a number, so the conversion is
    // skipped and ok stays false.
    const qint64 n = first.size() > 5 ? first.left(first.size() - 5).toLongLong(&ok) : 0;
    // a number that would leave the range of times counts as unreadable
    if (ok && n >= 0 && n < qint64(1) << 40)
        out.number = n;
    else
        qWarning().noquote() << "study history: no time in the file name" << name;
    // An unreadable number does not reject the name: the stamp is then made from the unset number
    // and the file is still listed.
    out.stamp = recording::startOfNumber(out.number).toString(QStringLiteral("yyyyMMddHHmmss"));
    const QStringList pieces = second.split(QLatin1Char('.'));
    out.duration = pieces.value(0);
    // value() gives an empty string for a missing piece, so a name such as "123ABCDE-14" has no
    // extension and is neither a record nor a text file.
    out.extension = pieces.value(1);
    return out;
}

std::optional<StudyName> parseStudyName(const QString &file)
{
    // Without a "/" this part is empty, and parseName turns an empty name into nullopt.
    return parseName(file.section(QLatin1Char('/'), 1, 1));
}

} // namespace study

void StudyTree::reset(const QString &penName)
{
    // The tree lets go of the old pen node and the folders beneath it, so plain node pointers
    // taken earlier must not be used after this.
    pen = std::make_shared<TreeNodeData>(penName, gettreeid(), 0);
    pen->expanded = true;
}

QList<TreeNodePtr> StudyTree::adddevappfile(const QString &devid, const Json &entries, const TreeNodeData *lastFile)
{
    QList<ServiceFile> files;
    // A value that is not an array leaves the list empty, and an empty page adds nothing to the
    // tree.
    if (entries.is_array())
        for (const Json &entry : entries)
            files.push_back(ServiceFile::fromRow(entry));
    return adddevappfile(devid, files, lastFile);
}

QList<TreeNodePtr> StudyTree::adddevappfile(const QString &devid, const QList<ServiceFile> &entries,
                                            const TreeNodeData *lastFile)
{
    if (!pen)
        return {};
    return filePage(makePage(devid, entries, pageStart(lastFile)));
}

StudyTree::PageStart StudyTree::pageStart(const TreeNodeData *lastFile) const
{
    PageStart start;
    if (!pen)
        return start;
    start.daysBefore = pen->children.size();
    if (lastFile) {
        // The stored path has the device id in front, so the bare name is its last part rather
        // than the second one that parseStudyName reads.
        if (const auto last = study::parseName(lastFile->record().serverFile.section(QLatin1Char('/'), -1)))
            start.dayKey = last->dayKey();
        start.continuing = !pen->children.isEmpty();
    }
    return start;
}

namespace {
// A title's record as a search of the tree finds it: in the first day folder that holds a record of that title, the
// last such record. `day` orders the folders.
struct TitleHit
{
    qsizetype day = 0;
    TreeNodeData *record = nullptr;
};

// Keeps the first folder seen for a title but the last record within it, so callers have to go
// through the folders in ascending order. With two records of one title in day 0 and a third in
// day 1, the second one stays.
void noteTitle(QHash<QString, TitleHit> &index, qsizetype day, TreeNodeData *record)
{
    if (std::as_const(*record).record().audioUrl.isEmpty())
        return;
    auto it = index.find(record->title);
    if (it == index.end())
        index.insert(record->title, TitleHit{day, record});
    else if (it->day == day)
        it->record = record;
}
} // namespace

StudyTree::Page StudyTree::makePage(const QString &devid, const QList<ServiceFile> &entries, const PageStart &start)
{
    Page page;
    QString dayKey = start.dayKey;
    TreeNodeData *folder = nullptr; // the newest day folder of the page (the continued one is not at hand here)
    bool inContinued = start.continuing;
    // the records by title (day -1: the continued folder), made once a text file asks
    QHash<QString, TitleHit> titles;
    bool indexing = false;
    for (const ServiceFile &entry : entries) {
        const QString file = entry.file();
        const std::optional<study::StudyName> name = study::parseStudyName(file);
        if (!name)
            continue;
        // The second test covers a start that names the day but has no folder to continue, so a
        // record below finds either a continued folder or a new one. The folder is made before the
        // kind is looked at, so a text file can open one too.
        if (name->dayKey() != dayKey || (!inContinued && !folder)) {
            dayKey = name->dayKey();
            // The id is 0 for now, because numbers come from the tree's counter and this function
            // does not touch the tree.
            auto day = std::make_shared<TreeNodeData>(name->dayTitle(), 0, 1);
            // the first three days start open
            day->expanded = start.daysBefore + page.days.size() < 3;
            page.days << day;
            folder = day.get();
            inContinued = false;
        }
        const QString title = name->recordTitle();
        const QString url = entry.urlText();
        if (name->isRecord()) {
            auto leaf = std::make_shared<TreeNodeData>(title, 0, 2);
            leaf->expanded = true;
            leaf->record().audioUrl = url;
            leaf->record().serverFile = devid + QLatin1Char('/') + file;
            leaf->record().devType = QStringLiteral("SPOTTING");
            if (name->extension == QLatin1String("json"))
                leaf->record().textUrl = url;
            if (inContinued) {
                // The leaf has no parent yet, as its folder belongs to the tree; filePage attaches
                // it with addChild.
                page.continued << leaf;
            } else {
                leaf->parent = folder;
                folder->children << leaf;
            }
            // Once the index exists, each new record has to be added here; earlier ones are
            // collected from the lists when the index is built.
            if (indexing)
                noteTitle(titles, inContinued ? -1 : page.days.size() - 1, leaf.get());
            // The move empties leaf, so this has to follow its last use.
            page.made << std::move(leaf);
        } else if (name->isText()) {
            // Built at the first text file, so a page without one skips the work. The continued
            // records go in first as day -1, ahead of the page's own days from 0 up.
            if (!indexing) {
                indexing = true;
                for (const TreeNodePtr &record : std::as_const(page.continued))
                    noteTitle(titles, -1, record.get());
                for (qsizetype d = 0; d < page.days.size(); ++d)
                    for (const TreeNodePtr &record : std::as_const(page.days[d]->children))
                        noteTitle(titles, d, record.get());
            }
            // An unknown title gives a default hit with a null record; the text is kept anyway,
            // since filePage may find its record among earlier pages.
            const TitleHit hit = titles.value(title);
            page.texts << Page::Text{title, url, hit.record, hit.record && hit.day == -1};
        }
    }
    // When no name on the page can be read, the day key from the start passes through unchanged.
    page.lastDayKey = dayKey;
    return page;
}

QList<TreeNodePtr> StudyTree::filePage(Page &&page)
{
    if (!pen)
        return {};
    const qsizetype existing = pen->children.size();
    // Taken before the new days are added, because last() would then return one of the page's own
    // folders.
    TreeNodeData *continuedFolder = !page.continued.isEmpty() && existing > 0 ? pen->children.last().get() : nullptr;
    // the records filed before this page, by title, when a text file asks
    QHash<QString, TitleHit> before;
    // This index has to be filled before the continued leaves are attached, or the page's own
    // records would pass for earlier ones.
    if (!page.texts.isEmpty())
        for (qsizetype d = 0; d < existing; ++d)
            for (const TreeNodePtr &record : std::as_const(pen->children[d]->children))
                noteTitle(before, d, record.get());
    // numbered in the order they were made: the continued records, then each day and its records
    if (continuedFolder)
        for (const TreeNodePtr &leaf : std::as_const(page.continued)) {
            leaf->id = gettreeid();
            continuedFolder->addChild(leaf);
        }
    for (const TreeNodePtr &day : std::as_const(page.days)) {
        day->id = gettreeid();
        pen->addChild(day);
        // These leaves are already children of their day, so they need only a number and a level.
        for (const TreeNodePtr &leaf : std::as_const(day->children)) {
            leaf->id = gettreeid();
            leaf->level = day->level + 1;
        }
    }
    // a text file's record: in the first day folder that holds one of its title, from before or of this page, the
    // last one filed before the text file
    for (const Page::Text &text : std::as_const(page.texts)) {
        TreeNodeData *record = text.found;
        if (const auto old = before.constFind(text.title); old != before.constEnd()) {
            // an earlier folder's record comes first; in the continued folder the page's own records come later
            const bool inLastFolder = continuedFolder && old->day == existing - 1;
            if (!inLastFolder || !text.inContinued)
                record = old->record;
        }
        if (record)
            record->record().textUrl = text.url;
    }
    return std::move(page.made);
}

TreeNodeData *StudyTree::getlastnode() const
{
    // A last day folder without records ends the walk itself, and so does a pen without folders,
    // so the result need not be a record. Without a pen it is null.
    TreeNodeData *node = pen.get();
    while (node && !node->children.isEmpty())
        node = node->children.last().get();
    return node;
}

TreeNodeData *StudyTree::lastRecord() const
{
    // The whole list is built to take its last element, so the cost grows with the tree.
    const QList<TreeNodeData *> all = records();
    return all.isEmpty() ? nullptr : all.last();
}

QList<TreeNodeData *> StudyTree::records() const
{
    QList<TreeNodeData *> out;
    if (!pen)
        return out;
    // std::function gives the lambda a name to call itself by. A node with an audio address is
    // taken as a record and not searched further.
    std::function<void(const TreeNodeData *)> walk = [&](const TreeNodeData *node) {
        for (const TreeNodePtr &child : node->children) {
            if (!std::as_const(*child).record().audioUrl.isEmpty())
                out << child.get();
            else
                walk(child.get());
        }
    };
    walk(pen.get());
    return out;
}

QStringList StudyTree::getcheckedfile() const
{
    QStringList out;
    for (const TreeNodeData *record : records())
        if (record->checked)
            out << record->record().serverFile;
    return out;
}

void StudyTree::removeFiles(const QStringList &paths)
{
    if (!pen)
        return;
    for (const TreeNodePtr &day : pen->children)
        day->children.removeIf([&](const TreeNodePtr &node) {
            const RecordFields &record = std::as_const(*node).record();
            // The audio check limits removal to records: another node stays even if its path is
            // listed.
            return !record.audioUrl.isEmpty() && paths.contains(record.serverFile);
        });
}

namespace {
// Reads the text members of the top-level object as the parser meets them, and stops once it has both: what
// follows them, cut off or not, is never looked at.
class StudyHeadReader : public nlohmann::json_sax<Json>
{
public:
    // Unset means the member was not met, which differs from an empty text that was read.
    std::optional<std::string> src;
    std::optional<std::string> trans;
    bool topObject = false;

    // Returning true lets the parser go on past values that are not text, so a number under
    // "srcText" leaves src unset.
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t &) override { return true; }
    bool binary(binary_t &) override { return true; }
    bool string(string_t &value) override
    {
        // Depth 1 is directly inside the top-level object, so the same names in nested objects do
        // not match, and a repeated member keeps its first value.
        if (m_depth == 1 && m_key == "srcText" && !src)
            src = value;
        else if (m_depth == 1 && m_key == "transText" && !trans)
            trans = value;
        // Returning false is how a handler tells the parser to stop.
        return !(src && trans);
    }
    bool start_object(std::size_t) override
    {
        if (m_depth == 0)
            topObject = true;
        ++m_depth;
        m_key.clear();
        return true;
    }
    bool key(string_t &value) override
    {
        m_key = value;
        return true;
    }
    bool end_object() override
    {
        --m_depth;
        m_key.clear();
        return true;
    }
    bool start_array(std::size_t) override
    {
        if (m_depth == 0)
            return false; // not an object
        // Arrays count towards the depth as well, so a string in a list under "srcText" sits at
        // depth 2 and is not taken for the text.
        ++m_depth;
        m_key.clear();
        return true;
    }
    bool end_array() override
    {
        --m_depth;
        return true;
    }
    // A cut-off head ends up here. Returning false ends the parse without an exception, and what
    // was read stays: {"srcText":"cat","tra still gives "cat".
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override { return false; }

private:
    int m_depth = 0;
    std::string m_key;
};
} // namespace

bool StudyTree::applyStudyHead(TreeNodeData *leaf, const QByteArray &head)
{
    if (!leaf)
        return false;
    StudyHeadReader reader;
    // The result is ignored because an early stop and a cut-off head both make it false; the
    // reader's members decide instead. The last argument lifts the demand that the input end after
    // the value.
    Json::sax_parse(head.constData(), head.constData() + head.size(), &reader, nlohmann::detail::input_format_t::json,
                    false);
    // Only the source text is required; without a translation the label stands alone. Both writes
    // come after this check, so a failed read changes nothing.
    if (!reader.topObject || !reader.src)
        return false;
    leaf->title = toQ(*reader.src);
    leaf->record().text = QStringLiteral("译文：") + (reader.trans ? toQ(*reader.trans) : QStringLiteral(""));
    return true;
}

bool StudyTree::applyStudyText(TreeNodeData *leaf, const QString &text)
{
    return applyStudyHead(leaf, text.toUtf8());
}
