/*
 * Keeps summaries in a JSON list by flow identifier and builds the texts around them: what is
 * sent, what is copied and how a page is headed. findflow decides whether storeSummary updates a
 * record or appends one, and getSentenceTextWithSpk does the labelled half of paragraphText. The
 * functions share no changing state, and a value that is not a list where one is expected counts
 * as an empty list.
 */
#include "app/summary_records.h"
#include "client/qx_api.h"
#include "shell/app_localizations.h"

#include <QRegularExpression>

namespace summaries {

QString tooLongText(bool translation)
{
    // Whole-number division: a bound that is not a full number of megabytes would be shown rounded
    // down.
    const QString mb = QString::number(Tovik_API::kMaxSummaryStreamBytes / (1024 * 1024));
    return translation
               ? zhEn("翻译超过 %1 MB，其余部分没有接收", "The translation passed %1 MB; the rest was not received")
                     .arg(mb)
               : zhEn("摘要超过 %1 MB，其余部分没有接收", "The summary passed %1 MB; the rest was not received")
                     .arg(mb);
}

QString flowId(const Json &flow)
{
    return jStr(flow, "flow");
}

QString flowTitle(const Json &flow)
{
    return jStr(flow, "title");
}

int findflow(const Json &records, const QString &id)
{
    if (!records.is_array())
        return -1;
    // The first match wins if two records carry the same identifier.
    for (size_t i = 0; i < records.size(); ++i)
        if (flowId(jObject(records[i], "flow")) == id)
            return int(i);
    return -1;
}

int storeSummary(Json &records, const Json &flow, const QString &summary)
{
    // Anything that is not a list is replaced, so its former content is lost and the summary
    // becomes record 0.
    if (!records.is_array())
        records = Json::array();
    const int at = findflow(records, flowId(flow));
    if (at >= 0) {
        // Setting a member by name throws on a JSON value such as a number or a string, so a
        // matched element of another kind becomes an object first.
        if (!records[size_t(at)].is_object())
            records[size_t(at)] = Json::object();
        records[size_t(at)]["summary"] = toStd(summary);
        return at;
    }
    Json record = Json::object();
    // Only the identifier and title are copied; other members of the flow are not kept in the
    // record.
    record["flow"] = Json::object({{"flow", toStd(flowId(flow))}, {"title", toStd(flowTitle(flow))}});
    record["summary"] = toStd(summary);
    record["translate"] = "";
    records.push_back(record);
    return int(records.size()) - 1;
}

QString getSentenceTextWithSpk(const Json &sentences)
{
    QString text;
    if (!sentences.is_array())
        return text;
    long long lastSpeaker = -1;
    for (const Json &sentence : sentences) {
        const Json *spk = jFind(sentence, "spk");
        if (spk && spk->is_number()) {
            const long long speaker = jInt(sentence, "spk");
            // Sentences A and B of spk 0 and C of spk 1 give "说话人1：", a line with AB, "说话人2：" and
            // a line with C. A sentence without a number leaves lastSpeaker alone, so the same
            // speaker going on after it gets no second label.
            if (speaker != lastSpeaker) {
                if (!text.isEmpty())
                    text += QLatin1Char('\n');
                text += QStringLiteral("说话人") + QString::number(speaker + 1) + QStringLiteral("：\n");
                lastSpeaker = speaker;
            }
        }
        text += jStr(sentence, "text");
    }
    return text;
}

QString paragraphText(const Json &paragraph, bool withSpeaker)
{
    const Json sentences = jArray(paragraph, "sentences");
    if (withSpeaker)
        return getSentenceTextWithSpk(sentences);
    QString text;
    for (const Json &sentence : sentences)
        text += jStr(sentence, "text");
    return text;
}

Json paragraphsOf(const QString &transcriptJson)
{
    const Json list = parseJsonText(transcriptJson);
    return list.is_array() ? list : Json::array();
}

QString htmlDocument(const QString &bodyHtml)
{
    return QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"UTF-8\">\n</head>\n<body>\n") + bodyHtml +
           QStringLiteral("\n</body>\n</html>\n");
}

QString firstWords(const QString &text, int maxChars)
{
    const QString flat = text.simplified();
    if (flat.size() <= maxChars)
        return flat;
    int cut = qMax(1, maxChars);
    // If the last unit kept is the first half of a surrogate pair, the whole character is left
    // out.
    if (flat.at(cut - 1).isHighSurrogate())
        --cut;
    const QChar next = flat.at(cut), last = flat.at(cut - 1);
    // Han text is written without spaces between words, so a cut beside a Han character needs no
    // step back.
    const bool insideWord = next.isLetterOrNumber() && last.isLetterOrNumber() && next.script() != QChar::Script_Han &&
                            last.script() != QChar::Script_Han;
    if (insideWord) {
        const int space = flat.lastIndexOf(QLatin1Char(' '), cut - 1);
        // For "hello wonderful world" and 10 characters the space at 5 is used and gives "hello…";
        // with 12 it lies below half, so the cut stays at "hello wonder…".
        if (space >= maxChars / 2)
            cut = space;
    }
    return flat.left(cut).trimmed() + QStringLiteral("…");
}

RecordHeading recordHeading(const QString &day, const QString &title, const QString &recordingWord)
{
    static const QRegularExpression clock(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d(\\s|$)"));
    // The clock fills 8 characters and the whitespace after it one, hence left(8) and mid(9). A
    // title that is only a clock time leaves the second line empty.
    if (clock.match(title).hasMatch())
        return {day + QStringLiteral("  ") + title.left(8) + QLatin1Char(' ') + recordingWord, title.mid(9).trimmed()};
    return {day + QStringLiteral("  ") + firstWords(title, 24), QString()};
}

} // namespace summaries
