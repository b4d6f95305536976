#include "client/qx_address_check.h"

#include <QHostAddress>

bool isLocalOrPrivateHost(const QString &host)
{
    QString name = host.toLower();
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1); // "localhost." is the same name
    if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
        name = name.mid(1, name.size() - 2);
    if (name == QLatin1String("localhost") || name.endsWith(QLatin1String(".localhost")))
        return true;
    QHostAddress address;
    if (!address.setAddress(name))
        return false; // a name: not decided here
    // an IPv4 address written as IPv6 (::ffff:10.0.0.1) is the IPv4 address
    bool isV4 = false;
    const quint32 mapped = address.toIPv4Address(&isV4);
    if (isV4)
        address = QHostAddress(mapped);
    if (address.isLoopback() || address.isLinkLocal() || address.isSiteLocal() || address.isUniqueLocalUnicast() ||
        address.isNull())
        return true;
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        const quint32 v4 = address.toIPv4Address();
        const auto in = [v4](quint32 net, int bits) { return (v4 >> (32 - bits)) == (net >> (32 - bits)); };
        return in(0x00000000, 8) || in(0x0A000000, 8) || in(0xAC100000, 12) || in(0xC0A80000, 16) ||
               in(0xA9FE0000, 16) || in(0x7F000000, 8);
    }
    return address == QHostAddress(QHostAddress::AnyIPv6);
}

QString unreachableFrom(const QUrl &from, const QUrl &to)
{
    if (!isLocalOrPrivateHost(to.host()) || isLocalOrPrivateHost(from.host()))
        return {};
    return QStringLiteral("%1 is the machine itself or on a private network, and %2 is not")
        .arg(to.host(), from.host());
}
