#include "app/study_tree.h"

#include "app/recording_names.h"

#include <QDebug>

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
    const qint64 n = first.size() > 5 ? first.left(first.size() - 5).toLongLong(&ok) : 0;
    // a number that would leave the range of times counts as unreadable
    if (ok && n >= 0 && n < qint64(1) << 40)
        out.number = n;
    else
        qWarning().noquote() << "study history: no time in the file name" << name;
    out.stamp = recording::startOfNumber(out.number).toString(QStringLiteral("yyyyMMddHHmmss"));
    const QStringList pieces = second.split(QLatin1Char('.'));
    out.duration = pieces.value(0);
    out.extension = pieces.value(1);
    return out;
}

std::optional<StudyName> parseStudyName(const QString &file)
{
    return parseName(file.section(QLatin1Char('/'), 1, 1));
}

} // namespace study

void StudyTree::reset(const QString &penName)
{
    pen = std::make_shared<TreeNodeData>(penName, gettreeid(), 0);
    pen->expanded = true;
}

QList<TreeNodePtr> StudyTree::adddevappfile(const QString &devid, const Json &entries, const TreeNodeData *lastFile)
{
    QList<ServiceFile> files;
    if (entries.is_array())
        for (const Json &entry : entries)
            files.push_back(ServiceFile::fromRow(entry));
    return adddevappfile(devid, files, lastFile);
}

QList<TreeNodePtr> StudyTree::adddevappfile(const QString &devid, const QList<ServiceFile> &entries,
                                            const TreeNodeData *lastFile)
{
    QList<TreeNodePtr> made;
    if (!pen)
        return made;
    QString dayKey;
    TreeNodeData *folder = nullptr;
    if (lastFile) {
        if (const auto last = study::parseName(lastFile->filePath.section(QLatin1Char('/'), -1)))
            dayKey = last->dayKey();
        folder = pen->children.isEmpty() ? nullptr : pen->children.last().get();
    }
    for (const ServiceFile &entry : entries) {
        const QString &file = entry.file;
        const std::optional<study::StudyName> name = study::parseStudyName(file);
        if (!name)
            continue;
        if (name->dayKey() != dayKey || !folder) {
            dayKey = name->dayKey();
            auto day = std::make_shared<TreeNodeData>(name->dayTitle(), gettreeid());
            // the first three days start open
            day->expanded = pen->children.size() < 3;
            pen->addChild(day);
            folder = day.get();
        }
        const QString title = name->recordTitle();
        const QString url = entry.urlText();
        if (name->isRecord()) {
            auto leaf = std::make_shared<TreeNodeData>(title, gettreeid());
            leaf->expanded = true;
            leaf->audioUrl = url;
            leaf->filePath = devid + QLatin1Char('/') + file;
            leaf->devtype = QStringLiteral("SPOTTING");
            if (name->extension == QLatin1String("json"))
                leaf->transcriptUrl = url;
            folder->addChild(leaf);
            made << leaf;
        } else if (name->isText()) {
            if (TreeNodeData *record = findRecordByTitle(title))
                record->transcriptUrl = url;
        }
    }
    return made;
}

TreeNodeData *StudyTree::findRecordByTitle(const QString &title) const
{
    for (const TreeNodePtr &day : pen->children)
        for (auto it = day->children.crbegin(); it != day->children.crend(); ++it)
            if (!(*it)->audioUrl.isEmpty() && (*it)->title == title)
                return it->get();
    return nullptr;
}

TreeNodeData *StudyTree::getlastnode() const
{
    TreeNodeData *node = pen.get();
    while (node && !node->children.isEmpty())
        node = node->children.last().get();
    return node;
}

TreeNodeData *StudyTree::lastRecord() const
{
    const QList<TreeNodeData *> all = records();
    return all.isEmpty() ? nullptr : all.last();
}

QList<TreeNodeData *> StudyTree::records() const
{
    QList<TreeNodeData *> out;
    if (!pen)
        return out;
    std::function<void(const TreeNodeData *)> walk = [&](const TreeNodeData *node) {
        for (const TreeNodePtr &child : node->children) {
            if (!child->audioUrl.isEmpty())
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
            out << record->filePath;
    return out;
}

void StudyTree::removeFiles(const QStringList &paths)
{
    if (!pen)
        return;
    for (const TreeNodePtr &day : pen->children)
        day->children.removeIf(
            [&](const TreeNodePtr &leaf) { return !leaf->audioUrl.isEmpty() && paths.contains(leaf->filePath); });
}

namespace {
// Reads the text members of the top-level object as the parser meets them, and stops once it has both: what
// follows them, cut off or not, is never looked at.
class StudyHeadReader : public nlohmann::json_sax<Json>
{
public:
    std::optional<std::string> src;
    std::optional<std::string> trans;
    bool topObject = false;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t &) override { return true; }
    bool binary(binary_t &) override { return true; }
    bool string(string_t &value) override
    {
        if (m_depth == 1 && m_key == "srcText" && !src)
            src = value;
        else if (m_depth == 1 && m_key == "transText" && !trans)
            trans = value;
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
        ++m_depth;
        m_key.clear();
        return true;
    }
    bool end_array() override
    {
        --m_depth;
        return true;
    }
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
    Json::sax_parse(head.constData(), head.constData() + head.size(), &reader, nlohmann::detail::input_format_t::json,
                    false);
    if (!reader.topObject || !reader.src)
        return false;
    leaf->title = toQ(*reader.src);
    leaf->transcriptText = QStringLiteral("译文：") + (reader.trans ? toQ(*reader.trans) : QStringLiteral(""));
    return true;
}

bool StudyTree::applyStudyText(TreeNodeData *leaf, const QString &text)
{
    return applyStudyHead(leaf, text.toUtf8());
}
