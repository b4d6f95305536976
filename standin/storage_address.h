#pragma once
// Addresses of stored files as a storage host hands them out: the file's own path under a route prefix (each part
// percent-encoded, the "/" between parts kept) and a signed query that changes with every listing. Players keep
// one copy per address without its query, so two files never share an address path.
#include <QCryptographicHash>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>

inline QString storageAddress(const QString &base, const QString &prefix, const QString &path)
{
    QStringList parts;
    for (const QString &part : path.split(QLatin1Char('/')))
        parts << QString::fromLatin1(QUrl::toPercentEncoding(part));
    const QString encoded = parts.join(QLatin1Char('/'));
    const qint64 expires = QDateTime::currentSecsSinceEpoch() + 3600;
    static qint64 serial = 0;
    const QByteArray signature =
        QCryptographicHash::hash((encoded + QString::number(expires) + QString::number(++serial)).toUtf8(),
                                 QCryptographicHash::Sha1)
            .toHex();
    return base + prefix + encoded +
           QStringLiteral("?Expires=%1&Signature=%2").arg(expires).arg(QLatin1String(signature));
}

// The stored path of a request for a storage address (the request's decoded path after the prefix); "" when the
// path is not under the prefix.
inline QString storagePath(const QString &requestPath, const QString &prefix)
{
    return requestPath.startsWith(prefix) ? requestPath.mid(prefix.size()) : QString();
}
