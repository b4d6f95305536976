#include "client/qx_redact.h"

#include <QRegularExpression>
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

QString redactUrl(const QString &url)
{
    static const QRegularExpression re(QStringLiteral("([?&](?:%1)=)[^&#]*").arg(QLatin1String(kSecretNames)),
                                       QRegularExpression::CaseInsensitiveOption);
    QString out = url;
    out.replace(re, QStringLiteral("\\1***"));
    return out;
}

QString redactJsonText(const QString &json)
{
    static const QRegularExpression re(
        // a value cut off at the end of a shortened text is a value too
        QStringLiteral("(\"(?:%1)\"\\s*:\\s*)\"(?:[^\"\\\\]|\\\\.)*(?:\"|\\\\?$)").arg(QLatin1String(kSecretNames)),
        QRegularExpression::CaseInsensitiveOption);
    QString out = json;
    out.replace(re, QStringLiteral("\\1\"***\""));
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
