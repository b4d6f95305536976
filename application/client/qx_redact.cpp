#include "client/qx_redact.h"

#include <QList>
#include <QStringView>
#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace {
const char *const kSecretNames = "access_token|accesstoken|token|password|passwd|pwd|newpassword|oldpassword|code|"
                                 "sign|signature|appsecretkey|secret|captcha_text|backend_accessToken|pushtoken|key|"
                                 "ossaccesskeyid|security-token|x-oss-signature|x-oss-credential|"
                                 "x-oss-security-token|x-amz-signature|x-amz-credential|x-amz-security-token";

// Keeps the first characters written to it and counts them all.
class BoundedOutput : public nlohmann::detail::output_adapter_protocol<char>
{
public:
    explicit BoundedOutput(size_t keep) : m_keep(keep) {}
    void write_character(char c) override
    {
        if (m_text.size() < m_keep)
            m_text.push_back(c);
        ++m_total;
    }
    void write_characters(const char *s, std::size_t length) override
    {
        if (m_text.size() < m_keep)
            m_text.append(s, std::min(length, m_keep - m_text.size()));
        m_total += length;
    }
    const std::string &text() const { return m_text; }
    size_t total() const { return m_total; }

private:
    size_t m_keep;
    std::string m_text;
    size_t m_total = 0;
};
} // namespace

namespace {
// The secret names, lower case, read once from kSecretNames.
const QList<QString> &secretNames()
{
    static const QList<QString> names = QString::fromLatin1(kSecretNames).toLower().split(QLatin1Char('|'));
    return names;
}

bool isSecretName(QStringView name)
{
    for (const QString &secret : secretNames())
        if (name.compare(secret, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool isSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r') ||
           c == QLatin1Char('\f') || c == QLatin1Char('\v');
}
} // namespace

// Plain scans rather than regular expressions: every request's console line passes here, and the expression engine
// (with its compiled patterns) would otherwise be brought in by the first request of every start.
QString redactUrl(const QString &url)
{
    // every parameter "?name=value" or "&name=value" of a secret name keeps its name, its value becomes "***" (up to
    // the next parameter or the fragment)
    QString out;
    out.reserve(url.size());
    const qsizetype n = url.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = url.at(i++);
        out += c;
        if (c != QLatin1Char('?') && c != QLatin1Char('&'))
            continue;
        qsizetype eq = i;
        while (eq < n && url.at(eq) != QLatin1Char('=') && url.at(eq) != QLatin1Char('&') &&
               url.at(eq) != QLatin1Char('#') && url.at(eq) != QLatin1Char('?'))
            ++eq;
        if (eq >= n || url.at(eq) != QLatin1Char('=') || !isSecretName(QStringView(url).mid(i, eq - i)))
            continue;
        out += QStringView(url).mid(i, eq - i + 1);
        out += QLatin1String("***");
        i = eq + 1;
        while (i < n && url.at(i) != QLatin1Char('&') && url.at(i) != QLatin1Char('#'))
            ++i;
    }
    return out;
}

QString redactJsonText(const QString &json)
{
    // every member "name": "text" of a secret name keeps its name, its text becomes "***"; a text cut off at the end of
    // a shortened line is a text too
    QString out;
    out.reserve(json.size());
    const qsizetype n = json.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = json.at(i);
        if (c != QLatin1Char('"')) {
            out += c;
            ++i;
            continue;
        }
        qsizetype close = i + 1;
        while (close < n && json.at(close) != QLatin1Char('"'))
            ++close;
        qsizetype value = close + 1;
        bool member = close < n && isSecretName(QStringView(json).mid(i + 1, close - i - 1));
        if (member) {
            while (value < n && isSpace(json.at(value)))
                ++value;
            member = value < n && json.at(value) == QLatin1Char(':');
            ++value;
            while (member && value < n && isSpace(json.at(value)))
                ++value;
            member = member && value < n && json.at(value) == QLatin1Char('"');
        }
        if (!member) {
            out += c;
            ++i;
            continue;
        }
        out += QStringView(json).mid(i, value - i);
        out += QLatin1String("\"***\"");
        qsizetype end = value + 1;
        while (end < n && json.at(end) != QLatin1Char('"'))
            end += json.at(end) == QLatin1Char('\\') ? 2 : 1;
        i = qMin(end + 1, n);
    }
    return out;
}

QString consoleLine(const QString &text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    return text.left(limit) + QStringLiteral(" … (cut: %1 characters in all)").arg(text.size());
}

QString consoleJson(const nlohmann::ordered_json &value, qsizetype limit)
{
    // a little more than is shown, so that a secret member across the cut is still seen whole by the redaction
    const size_t keep = size_t(std::max<qsizetype>(limit, 0)) * 4 + 1024;
    auto out = std::make_shared<BoundedOutput>(keep);
    nlohmann::detail::serializer<nlohmann::ordered_json> writer(out, ' ', nlohmann::detail::error_handler_t::replace);
    writer.dump(value, false, false, 0);
    const QString shown = redactJsonText(QString::fromUtf8(out->text()));
    if (out->total() <= keep && shown.size() <= limit)
        return shown;
    return shown.left(limit) + QStringLiteral(" … (cut: %1 bytes in all)").arg(out->total());
}
