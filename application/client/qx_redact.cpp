#include "client/qx_redact.h"

#include <QRegularExpression>

namespace {
const char *const kSecretNames = "access_token|accesstoken|token|password|passwd|pwd|newpassword|oldpassword|code|"
                                 "sign|signature|appsecretkey|secret|captcha_text|backend_accessToken|pushtoken|key|"
                                 "ossaccesskeyid|security-token|x-oss-signature|x-oss-credential|"
                                 "x-oss-security-token|x-amz-signature|x-amz-credential|x-amz-security-token";
}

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
        QStringLiteral("(\"(?:%1)\"\\s*:\\s*)\"(?:[^\"\\\\]|\\\\.)*\"").arg(QLatin1String(kSecretNames)),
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
