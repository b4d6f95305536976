/*
 * Looks settings up by name, the environment first and the compiled-in table second, and adds
 * extra certificate authorities to Qt's default TLS configuration.
 */
#include "client/build_settings.h"

#include "lumora_settings_table.h"

#include <QDebug>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <cstring>

namespace BuildSettings {

QString value(const char *name)
{
    const QByteArray envName = QByteArray("LUMORA_") + name;
    // A variable that is set but empty still wins, so a default can be overridden with an empty
    // text.
    if (qEnvironmentVariableIsSet(envName.constData()))
        return qEnvironmentVariable(envName.constData());
    for (const auto &entry : kLumoraSettingDefaults) {
        if (std::strcmp(entry.name, name) == 0)
            return QString::fromUtf8(entry.value);
    }
    qWarning() << "unknown build setting" << name;
    return {};
}

void installExtraCertificateAuthorities()
{
    const QString file = extraCaFile();
    if (file.isEmpty())
        return;
    const auto certificates = QSslCertificate::fromPath(file, QSsl::Pem);
    if (certificates.isEmpty()) {
        qWarning() << "no certificate could be read from" << file;
        return;
    }
    // Extends a copy of the current default, so the authorities already in it are kept.
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificates(certificates);
    QSslConfiguration::setDefaultConfiguration(config);
}

} // namespace BuildSettings
