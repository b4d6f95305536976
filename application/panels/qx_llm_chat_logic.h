#pragma once
// The records and rules of the bot chat panel that need no window: the message and attachment maps, the user's
// content with its attachment lines, the request body, the handling of the answer's stream lines, and the text
// measures that decide a bubble's width.
#include <QString>
#include <QStringList>
#include <functional>
#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

// One entry of the message list: {src "APP"|"BOT", content_type "TEXT", content, [function_call]}.
using BotChatMessage = Json;
// One attachment waiting for the next message: {filename, url, uploading, progress, type}.
using BotAttachment = Json;

namespace qx_llm_chat {

// "document" for pdf/docx/pptx, "audio" for wav/mp3/m4a/ogg, else "image" (extension after the last dot, any case).
QString attachmentType(const QString &filename);
// A picked file's attachment: keys filename, url, uploading, progress, type.
BotAttachment pickedAttachment(const QString &filename);
// A recording's attachment: keys filename, url, type ("audio"), uploading, progress.
BotAttachment recordingAttachment(const QString &filename);
// The file picker's extensions.
QStringList pickerExtensions();

// The user's markdown: the text alone, or the text, a blank line and one line per attachment.
QString userContent(const QString &text, const Json &attachments);
// The bot call's body: {prompt, [files]}.
Json requestBody(const QString &text, const Json &attachments);
BotChatMessage makeMessage(const char *src, const QString &content);

// Position of the first tool map whose name equals name; -1 when none (also for a value that is not a list).
int getIndex(const Json &tools, const QString &name);

// Applies one stream line to the newest entry (messages[0]); sending is cleared by the end and error lines. A line
// that is not a JSON object, or that arrives while the list is empty, changes nothing. Returns the line's code
// (INT_MIN for a line that could not be read).
int applyBotLine(Json &messages, const QString &line, bool &sending);

QStringList extractAllLinkTextsBetweenBrackets(const QString &text);
QString removeImagesAudioAndLinks(const QString &text);

// The width the entry's text needs; measure gives the one-line width of a text at 16 px.
double textWidth(const BotChatMessage &entry, const std::function<double(const QString &)> &measure);
// The bubble content's width W for text width T in a panel of the given width: T + 28, at most L = min(panel width,
// 1280) - 200.
double bubbleContentWidth(double textWidth, double panelWidth);
// The least L, for a panel narrower than 200 px + this: a long text's bubble keeps this width.
constexpr double kMinimumBubbleContent = 48;

} // namespace qx_llm_chat
