// The window-free rules of the bot chat panel.
#include "panels/qx_llm_chat_logic.h"

#include "client/qx_json.h"

#include <QRegularExpression>
#include <climits>

namespace qx_llm_chat {

namespace {
// The pattern is compiled on the first call and then reused, as in the four functions below. The
// dot does not match a newline, so an image has to stand on one line.
const QRegularExpression &imageRe()
{
    static const QRegularExpression re(QStringLiteral("!\\[.*?\\]\\((.*?)\\)"));
    return re;
}
const QRegularExpression &audioRe()
{
    static const QRegularExpression re(QStringLiteral("<audio[^>]*>"));
    return re;
}
// Also matches the bracketed part of an image, so images have to be gone before it is applied.
// Group 1 is the address, not the label.
const QRegularExpression &linkRe()
{
    static const QRegularExpression re(QStringLiteral("\\[.*?\\]\\((.*?)\\)"));
    return re;
}
const QRegularExpression &webAddressRe()
{
    static const QRegularExpression re(QStringLiteral("(https?:\\/\\/[^\\s]+)"));
    return re;
}
// The lookbehind keeps image labels out. No address has to follow the brackets, so a plain "[1]"
// matches too.
const QRegularExpression &linkLabelRe()
{
    static const QRegularExpression re(QStringLiteral("(?<!\\!)\\[(.*?)\\]"));
    return re;
}

// A text's width on one line; a text of several lines is as wide as its widest line.
double lineWidth(const QString &text, const std::function<double(const QString &)> &measure)
{
    double widest = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, measure(line));
    return widest;
}
} // namespace

// Goes by the text after the last dot, in lower case: "Report.PDF" gives "document". A name
// without a dot is compared whole, and whatever is not listed counts as an image.
QString attachmentType(const QString &filename)
{
    const QString ext = filename.section(QLatin1Char('.'), -1).toLower();
    if (ext == QLatin1String("pdf") || ext == QLatin1String("docx") || ext == QLatin1String("pptx"))
        return QStringLiteral("document");
    if (ext == QLatin1String("wav") || ext == QLatin1String("mp3") || ext == QLatin1String("m4a") ||
        ext == QLatin1String("ogg"))
        return QStringLiteral("audio");
    return QStringLiteral("image");
}

BotAttachment pickedAttachment(const QString &filename)
{
    BotAttachment a = Json::object();
    a["filename"] = toStd(filename);
    a["url"] = "";
    a["uploading"] = true;
    a["progress"] = 0.0;
    a["type"] = toStd(attachmentType(filename));
    return a;
}

// The type is fixed to audio here, whatever extension the name has.
BotAttachment recordingAttachment(const QString &filename)
{
    BotAttachment a = Json::object();
    a["filename"] = toStd(filename);
    a["url"] = "";
    a["type"] = "audio";
    a["uploading"] = true;
    a["progress"] = 0.0;
    return a;
}

// An extension added here also needs its place in attachmentType unless it is an image, because
// unlisted ones become "image" there.
QStringList pickerExtensions()
{
    return {QStringLiteral("pdf"), QStringLiteral("docx"), QStringLiteral("pptx"), QStringLiteral("png"),
            QStringLiteral("jpg"), QStringLiteral("webp"), QStringLiteral("gif"),  QStringLiteral("bmp"),
            QStringLiteral("mp3"), QStringLiteral("wav"),  QStringLiteral("m4a"),  QStringLiteral("ogg")};
}

// "Hi" with an image a.png at address u becomes "Hi", an empty line, then "![a.png](u)" and a
// newline. Audio is written as a lone opening tag, the form audioRe matches, and carries no
// filename.
QString userContent(const QString &text, const Json &attachments)
{
    if (!attachments.is_array() || attachments.empty())
        return text;
    QString content = text + QStringLiteral("\n\n");
    for (const Json &a : attachments) {
        const QString type = jStr(a, "type");
        const QString name = jStr(a, "filename");
        const QString url = jStr(a, "url");
        if (type == QLatin1String("image"))
            content += QStringLiteral("![") + name + QStringLiteral("](") + url + QStringLiteral(")");
        else if (type == QLatin1String("audio"))
            content += QStringLiteral("<audio src=\"") + url + QStringLiteral("\">");
        else
            content += QStringLiteral("[") + name + QStringLiteral("](") + url + QStringLiteral(")");
        content += QLatin1Char('\n');
    }
    return content;
}

Json requestBody(const QString &text, const Json &attachments)
{
    Json body = Json::object();
    body["prompt"] = toStd(text);
    // The key is left out when there are no attachments; otherwise the entries go in whole, upload
    // state included.
    if (attachments.is_array() && !attachments.empty())
        body["files"] = attachments;
    return body;
}

BotChatMessage makeMessage(const char *src, const QString &content)
{
    BotChatMessage m = Json::object();
    m["src"] = src;
    m["content_type"] = "TEXT";
    m["content"] = toStd(content);
    return m;
}

int getIndex(const Json &tools, const QString &name)
{
    if (!tools.is_array())
        return -1;
    for (size_t i = 0; i < tools.size(); ++i)
        if (jStr(tools[i], "name") == name)
            return int(i);
    return -1;
}

// Applies one stream line to the newest message, messages[0], and returns its code. INT_MIN means
// the line had no numeric code and changed nothing.
int applyBotLine(Json &messages, const QString &line, bool &sending)
{
    const Json j = parseJsonText(line);
    const Json *codeValue = jFind(j, "code");
    if (!codeValue || !codeValue->is_number())
        return INT_MIN;
    const int code = int(jInt(j, "code"));
    // the end and error lines end the sending also when the history was cleared meanwhile
    if (code == 0 || code < 0)
        sending = false;
    if (!messages.is_array() || messages.empty() || !messages[0].is_object())
        return code;
    Json &entry = messages[0];
    const QString msg = jStr(j, "msg");
    if (code == 1) {
        // Replaces the content instead of appending, so each such line has to carry the whole
        // answer so far.
        entry["content"] = toStd(msg);
    } else if (code == 2) {
        Json *tools = entry.contains("function_call") ? &entry["function_call"] : nullptr;
        if (!tools || !tools->is_array()) {
            entry["function_call"] = Json::array();
            tools = &entry["function_call"];
        }
        // Tools are told apart by name alone: a repeated name adds no second entry and leaves the
        // finished flag as it was.
        if (getIndex(*tools, msg) < 0) {
            Json tool = Json::object();
            tool["name"] = toStd(msg);
            tool["finished"] = false;
            tools->push_back(tool);
        }
    } else if (code == 3) {
        if (entry.contains("function_call")) {
            // A name that no earlier line announced gives -1 and is ignored.
            const int at = getIndex(entry["function_call"], msg);
            if (at >= 0)
                entry["function_call"][size_t(at)]["finished"] = true;
        }
    } else if (code < 0) {
        // The error text takes the place of a partly received answer; the tool entries stay.
        entry["content"] = toStd(msg);
    }
    return code;
}

// Labels come in text order: "[a](u) ![b](v) [c]" gives a and c.
QStringList extractAllLinkTextsBetweenBrackets(const QString &text)
{
    QStringList labels;
    auto it = linkLabelRe().globalMatch(text);
    while (it.hasNext())
        labels << it.next().captured(1);
    return labels;
}

QString removeImagesAudioAndLinks(const QString &text)
{
    QString out = text;
    // Images go first, since the link pattern would otherwise turn "![b](v)" into "!v".
    out.remove(imageRe());
    out.remove(audioRe());
    // Leaves the address in place of the link, and the next step removes it if it starts with http
    // or https. The label is lost either way, which is why textWidth measures labels separately.
    out.replace(linkRe(), QStringLiteral("\\1"));
    out.remove(webAddressRe());
    return out;
}

double textWidth(const BotChatMessage &entry, const std::function<double(const QString &)> &measure)
{
    double m = 0;
    const QString content = jStr(entry, "content");
    if (!content.isEmpty()) {
        m = lineWidth(removeImagesAudioAndLinks(content), measure);
        // A floor, not an addition: text 100 wide with an audio tag counts as 160, and with an
        // image as well as 240.
        if (content.contains(audioRe()) && m < 160)
            m = 160;
        if (content.contains(imageRe()) && m < 240)
            m = 240;
        if (content.contains(linkLabelRe())) {
            for (const QString &label : extractAllLinkTextsBetweenBrackets(content))
                m = std::max(m, lineWidth(label, measure));
        }
    }
    // Tool labels add up as one row, each with 8 extra: labels of 60 and 50 need 126. The wider of
    // this row and the text wins.
    double n = 0;
    const Json tools = jArray(entry, "function_call");
    for (const Json &tool : tools)
        n += measure(QStringLiteral("调用") + jStr(tool, "name")) + 8;
    return m > n ? m : n;
}

// With L at 800, text 300 wide gives 328 and text 900 wide gives 800. Panel width beyond 1280 no
// longer raises L.
double bubbleContentWidth(double textWidth, double panelWidth)
{
    // L, kept at a minimum where the panel is narrower than 200 px and L would be negative
    const double l = std::max(std::min(panelWidth, 1280.0) - 200, kMinimumBubbleContent);
    return textWidth + 28 > l ? l : textWidth + 28;
}

} // namespace qx_llm_chat
