#include "app/transcript_text.h"
#include "client/qx_json.h"

namespace transcript {

namespace {
const QString kListStart = QStringLiteral("[{");
const QString kPenStart = QStringLiteral("{\"srcText");

QString textOf(const Json &object, const char *key)
{
    if (!object.is_object())
        return {};
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// A time member as a number of milliseconds; nullopt when missing or not a number.
std::optional<qint64> timeOf(const Json &sentence, const char *key)
{
    if (!sentence.is_object())
        return std::nullopt;
    const auto it = sentence.find(key);
    if (it == sentence.end() || !it->is_number())
        return std::nullopt;
    return jIntegerOf(*it);
}

// The sentence with its times reduced by `cut` (integers stay integers, reals stay reals).
Json rebased(const Json &sentence, qint64 cut)
{
    Json copy = deepCopyMap(sentence);
    for (const char *key : {"begin_time", "end_time"}) {
        auto it = copy.find(key);
        if (it == copy.end() || !it->is_number())
            continue;
        if (it->is_number_float())
            *it = it->get<double>() - double(cut);
        else
            *it = it->get<qint64>() - cut;
    }
    return copy;
}

Json piece(qint64 duration, const QString &text, const Json &pending, qint64 cut)
{
    Json p = Json::object();
    p["content_duration_in_milliseconds"] = duration;
    p["text"] = text.toStdString();
    Json sentences = Json::array();
    for (const Json &s : pending)
        sentences.push_back(rebased(s, cut));
    p["sentences"] = std::move(sentences);
    return p;
}

// A body that is JSON rather than prose: a list or an object that parses, or one that opens like the service's
// JSON ("[{", "[[", "{\"") but does not (cut, or nested too deep to read).
bool looksLikeJson(const QString &body)
{
    const QString t = body.trimmed();
    if (t.startsWith(QLatin1String("[{")) || t.startsWith(QLatin1String("[[")) || t.startsWith(QLatin1String("{\"")))
        return true;
    if (!t.startsWith(QLatin1Char('[')) && !t.startsWith(QLatin1Char('{')))
        return false;
    const Json parsed = parseJsonText(t);
    return parsed.is_array() || parsed.is_object();
}

// A non-null empty text where there is nothing to show: the node then counts as read.
QString shown(const QString &text)
{
    return text.isNull() ? QString(QLatin1String("")) : text;
}
} // namespace

Form formOf(const QString &text)
{
    if (text.startsWith(kListStart))
        return Form::ParagraphList;
    if (text.startsWith(kPenStart))
        return Form::DictionaryPen;
    return Form::Plain;
}

Reading readTranscript(const QString &body, bool chinese)
{
    Reading r;
    r.form = formOf(body);
    if (r.form == Form::ParagraphList) {
        const Json list = parseJsonText(body);
        if (list.is_array() && !list.empty()) {
            r.text = shown(textOf(list.front(), "text"));
            QString json = body;
            if (list.size() == 1 && list.front().is_object() && textOf(list.front(), "text").size() > kParagraphLimit)
                json = splitjsontxt(list.front());
            r.json = json;
            r.devtype = QStringLiteral("KVD");
            return r;
        }
    } else if (r.form == Form::DictionaryPen) {
        const Json entry = parseJsonText(body);
        if (entry.is_object()) {
            const QString label = chinese ? QStringLiteral("译文:") : QStringLiteral("Translation:");
            r.text = textOf(entry, "srcText") + QStringLiteral("\n\n") + label + textOf(entry, "transText");
            r.devtype = QStringLiteral("SPOTTING");
            return r;
        }
    }
    // a transcript in one of the JSON forms that cannot be read, or JSON of another shape, is not shown as its
    // raw text (it would become the recording's title line): it reads as an empty transcript
    const bool jsonForm = r.form != Form::Plain;
    r.form = Form::Plain;
    r.text = jsonForm || looksLikeJson(body) ? QString(QLatin1String("")) : shown(body.trimmed());
    r.devtype = QStringLiteral("KVD");
    return r;
}

namespace {
// Reads a paragraph list's first paragraph's text and stops there: no tree of the rest is made.
struct FirstTextReader : nlohmann::json_sax<Json>
{
    int depth = 0;
    bool nextIsText = false;
    std::optional<std::string> text;

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t &) override { return value(); }
    bool string(string_t &s) override
    {
        if (nextIsText) {
            text = std::move(s);
            return false; // found: stop reading
        }
        return true;
    }
    bool binary(binary_t &) override { return value(); }
    bool start_object(std::size_t) override { return open(); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_array() override { return close(); }
    bool key(string_t &k) override
    {
        nextIsText = depth == 2 && k == "text"; // a member of the list's first object
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override { return false; }

private:
    bool value()
    {
        nextIsText = false;
        return true;
    }
    bool open()
    {
        nextIsText = false;
        ++depth;
        return true;
    }
    bool close()
    {
        --depth;
        return depth > 1; // past the first paragraph: there is no text
    }
};
} // namespace

Reading previewTranscript(const QByteArray &body, bool chinese, qsizetype chars)
{
    if (formOf(QString::fromUtf8(body.left(16))) != Form::ParagraphList)
        return readTranscript(QString::fromUtf8(body), chinese);
    FirstTextReader reader;
    Json::sax_parse(body.constData(), body.constData() + body.size(), &reader);
    Reading r;
    r.form = Form::ParagraphList;
    r.text = reader.text ? QString::fromStdString(*reader.text).left(chars) : QString(QLatin1String(""));
    r.devtype = QStringLiteral("KVD");
    return r;
}

QString splitjsontxt(const Json &paragraph)
{
    Json pieces = Json::array();
    Json pending = Json::array();
    QString joined;
    qint64 cut = 0;
    qint64 last = 0;
    const Json *sentences =
        paragraph.is_object() && paragraph.contains("sentences") ? &paragraph["sentences"] : nullptr;
    if (sentences && sentences->is_array()) {
        for (const Json &s : *sentences) {
            // a sentence without an end time ends where the one before it ended
            const qint64 e = timeOf(s, "end_time").value_or(last);
            joined += textOf(s, "text");
            pending.push_back(s.is_object() ? deepCopyMap(s) : Json::object());
            if (joined.size() > kParagraphLimit) {
                pieces.push_back(piece(e - cut, joined, pending, cut));
                pending = Json::array();
                joined.clear();
                cut = e;
            }
            last = e;
        }
    }
    if (!joined.isEmpty())
        pieces.push_back(piece(last - cut, joined, pending, cut));
    return QString::fromStdString(pieces.dump());
}

Json deepCopyMap(const Json &map)
{
    Json copy = Json::object();
    if (!map.is_object())
        return copy;
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it->is_object())
            copy[it.key()] = deepCopyMap(*it);
        else if (it->is_array())
            copy[it.key()] = deepCopyList(*it);
        else
            copy[it.key()] = *it;
    }
    return copy;
}

Json deepCopyList(const Json &list)
{
    Json copy = Json::array();
    if (!list.is_array())
        return copy;
    for (const Json &v : list) {
        if (v.is_object())
            copy.push_back(deepCopyMap(v));
        else if (v.is_array())
            copy.push_back(deepCopyList(v));
        else
            copy.push_back(v);
    }
    return copy;
}

namespace {
// `time` moved on by `shift`, held to the integer's range (a time near the range's end from the service would
// overflow: undefined behaviour).
qint64 shifted(qint64 shift, qint64 time)
{
    qint64 sum = 0;
    if (!__builtin_add_overflow(shift, time, &sum))
        return sum;
    return time > 0 ? LLONG_MAX : LLONG_MIN;
}
} // namespace

QList<TimedSentence> absoluteSentences(const Json &paragraphs)
{
    QList<TimedSentence> out;
    if (!paragraphs.is_array())
        return out;
    qint64 shift = 0;
    for (size_t p = 0; p < paragraphs.size(); ++p) {
        const Json &para = paragraphs[p];
        if (!para.is_object() || !para.contains("sentences") || !para["sentences"].is_array() ||
            para["sentences"].empty())
            continue;
        const Json &sentences = para["sentences"];
        qint64 lastEnd = shift;
        for (size_t i = 0; i < sentences.size(); ++i) {
            const Json &s = sentences[i];
            TimedSentence t;
            t.text = textOf(s, "text");
            t.begin = shifted(shift, timeOf(s, "begin_time").value_or(0));
            t.end = shifted(shift, timeOf(s, "end_time").value_or(0));
            if (s.is_object() && s.contains("spk") && s["spk"].is_number_integer())
                t.speaker = s["spk"].get<int>();
            t.paragraph = int(p);
            t.index = int(i);
            lastEnd = t.end;
            out << t;
        }
        shift = lastEnd;
    }
    return out;
}

} // namespace transcript
