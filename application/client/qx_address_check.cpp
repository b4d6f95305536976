#include "client/qx_address_check.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QHostInfo>
#include <QNetworkProxy>
#include <QPromise>
#include <memory>
#include <optional>

namespace {

bool isInternalV4(quint32 v4)
{
    const auto in = [v4](quint32 net, int bits) { return (v4 >> (32 - bits)) == (net >> (32 - bits)); };
    return in(0x00000000, 8)     // "this network", 0.0.0.0
           || in(0x0A000000, 8)  // 10/8
           || in(0x64400000, 10) // 100.64/10, shared by carriers' NAT
           || in(0x7F000000, 8)  // loopback
           || in(0xA9FE0000, 16) // link-local, cloud metadata services
           || in(0xAC100000, 12) // 172.16/12
           || in(0xC0A80000, 16) // 192.168/16
           || in(0xC6120000, 15) // 198.18/15, network test beds
           || in(0xE0000000, 4)  // multicast
           || in(0xF0000000, 4); // reserved, 255.255.255.255 included
}

quint32 v4At(const Q_IPV6ADDR &b, int at)
{
    return (quint32(b[at]) << 24) | (quint32(b[at + 1]) << 16) | (quint32(b[at + 2]) << 8) | quint32(b[at + 3]);
}

bool zeros(const Q_IPV6ADDR &b, int from, int to)
{
    for (int i = from; i < to; ++i)
        if (b[i] != 0)
            return false;
    return true;
}

bool isInternalV6(const Q_IPV6ADDR &b)
{
    // an IPv4 address carried inside: mapped (::ffff:a.b.c.d), compatible (::a.b.c.d, also :: and ::1), NAT64's
    // well-known prefix (64:ff9b::/96) and 6to4 (2002:aabb:ccdd::/48) reach that IPv4 host
    if (zeros(b, 0, 10) && ((b[10] == 0xFF && b[11] == 0xFF) || (b[10] == 0 && b[11] == 0)))
        return isInternalV4(v4At(b, 12));
    if (b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xFF && b[3] == 0x9B) {
        if (zeros(b, 4, 12))
            return isInternalV4(v4At(b, 12));
        if (b[4] == 0x00 && b[5] == 0x01)
            return true; // 64:ff9b:1::/48 is a NAT64 prefix of the local network
    }
    if (b[0] == 0x20 && b[1] == 0x02)
        return isInternalV4(v4At(b, 2));
    return b[0] == 0xFF                                // multicast
           || (b[0] & 0xFE) == 0xFC                    // unique local fc00::/7
           || (b[0] == 0xFE && (b[1] & 0xC0) == 0x80)  // link-local fe80::/10
           || (b[0] == 0xFE && (b[1] & 0xC0) == 0xC0); // site-local fec0::/10
}

// What the host part says by itself: an address, or nothing for a name.
std::optional<QHostAddress> literalAddress(const QString &host)
{
    QString name = host;
    if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
        name = name.mid(1, name.size() - 2);
    QHostAddress address;
    if (!address.setAddress(name))
        return std::nullopt;
    return address;
}

bool isLocalName(const QString &host)
{
    QString name = host.toLower();
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1); // "localhost." is the same name
    return name == QLatin1String("localhost") || name.endsWith(QLatin1String(".localhost"));
}

// A name the request reaches through a proxy: the proxy looks it up, not this machine.
bool throughProxy(const QUrl &url)
{
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
    if (proxies.isEmpty())
        return false;
    const QNetworkProxy::ProxyType type = proxies.first().type();
    return type != QNetworkProxy::NoProxy && type != QNetworkProxy::DefaultProxy;
}

QString refusal(const QString &target, const QUrl &from)
{
    return QStringLiteral("%1 is the machine itself or on a private network, and %2 is not").arg(target, from.host());
}

HostLookup &hostLookup()
{
    static HostLookup lookup;
    return lookup;
}

// Looks a name up; `done` gets its addresses, none when the lookup failed.
void lookUp(const QString &name, QObject *context, std::function<void(const QList<QHostAddress> &)> done)
{
    if (hostLookup()) {
        hostLookup()(name, context, std::move(done));
        return;
    }
    QHostInfo::lookupHost(name, context, [done = std::move(done)](const QHostInfo &info) {
        done(info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>());
    });
}

} // namespace

bool isInternalAddress(const QHostAddress &address)
{
    if (address.isNull())
        return true;
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return isInternalV4(address.toIPv4Address());
    return isInternalV6(address.toIPv6Address());
}

bool isLocalOrPrivateHost(const QString &host)
{
    if (isLocalName(host))
        return true;
    const std::optional<QHostAddress> address = literalAddress(host.toLower());
    return address && isInternalAddress(*address);
}

QString unreachableFrom(const QUrl &from, const QUrl &to)
{
    if (!isLocalOrPrivateHost(to.host()) || isLocalOrPrivateHost(from.host()))
        return {};
    return refusal(to.host(), from);
}

void judgeAddress(const QUrl &from, const QUrl &to, QObject *context, std::function<void(const AddressVerdict &)> done)
{
    // what the hosts say by themselves: an internal host may name any host, a literal address or a local name is
    // known without a lookup
    if (isLocalOrPrivateHost(from.host()) || literalAddress(to.host()) || isLocalName(to.host())) {
        done({unreachableFrom(from, to), {}});
        return;
    }
    if (throughProxy(to)) {
        done({});
        return;
    }
    // a name, its own host's too: every address it gives must be public, and the request goes to one of them
    const QString target = to.host();
    lookUp(target, context, [from, target, done](const QList<QHostAddress> &addresses) {
        if (addresses.isEmpty()) {
            done({QStringLiteral("%1 cannot be looked up").arg(target), {}});
            return;
        }
        for (const QHostAddress &address : addresses)
            if (isInternalAddress(address)) {
                done({refusal(QStringLiteral("%1 (%2)").arg(target, address.toString()), from), {}});
                return;
            }
        done({{}, addresses.first()});
    });
}

QCoro::Task<AddressVerdict> judgeAddress(QUrl from, QUrl to)
{
    auto promise = std::make_shared<QPromise<AddressVerdict>>();
    promise->start();
    QFuture<AddressVerdict> verdict = promise->future();
    judgeAddress(from, to, QCoreApplication::instance(), [promise](const AddressVerdict &v) {
        promise->addResult(v);
        promise->finish();
    });
    co_return co_await verdict;
}

QCoro::Task<QString> whyUnreachable(QUrl from, QUrl to)
{
    co_return (co_await judgeAddress(std::move(from), std::move(to))).why;
}

QNetworkRequest requestTo(const QUrl &url, const QHostAddress &address)
{
    if (address.isNull())
        return QNetworkRequest(url);
    QUrl direct = url;
    direct.setHost(address.toString());
    QNetworkRequest request(direct);
    QByteArray host = QUrl::toAce(url.host());
    if (url.port() != -1)
        host += ':' + QByteArray::number(url.port());
    request.setRawHeader("Host", host);
    request.setPeerVerifyName(url.host());
    return request;
}

void setHostLookup(HostLookup lookup)
{
    hostLookup() = std::move(lookup);
}
