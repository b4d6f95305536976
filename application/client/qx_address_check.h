#pragma once
// Where the audio cache may be sent by what it downloads. A playlist names its segments and variants, a server its
// redirect's target: none of these may lead a download from a public host into the machine itself or the networks
// behind it (loopback, link-local such as 169.254.169.254, private and shared ranges, multicast, reserved space),
// where services answer that were never meant to be reached from outside. An address reached from such a host may go
// there (a service on the LAN, the stand-in on 127.0.0.1 in tests).
//
// A literal address is judged by what it says, in any form the URL parser reads (127.1 or 0x7f000001 included), an
// IPv4 address inside an IPv6 one too (::ffff:a.b.c.d, ::a.b.c.d, NAT64 64:ff9b::/96, 6to4 2002::/16). A name is
// looked up before the request (judgeAddress, without blocking) and judged by every address it gives: one internal
// address is enough to refuse it, and a name that cannot be looked up is refused too (the connection would have no
// other answer). A name is judged so even when it is the host that named it (a playlist's own segments): the answer
// may have changed since. The request then goes to the address that was judged (requestTo: the name kept for the Host
// header and the TLS check), never to a second look-up of the name, whose answer could be another one (a short-lived
// answer that turns from a public address to 127.0.0.1). What named the address counts as inside only by what its
// own host says (a literal internal address, a local name); an internal host may name anything, and the request goes
// by its name. A name the request reaches through a proxy is not looked up here: the proxy resolves it with its own
// view of the network, where this machine may have no answer at all or another one, so keeping the proxy from the
// inside is the proxy's part.
#include <QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>

// Whether an address is the machine itself, link-local, on a private or shared network, multicast or reserved: not
// a public host.
bool isInternalAddress(const QHostAddress &address);

// Whether a host (a URL's host part) says by itself that it is internal: a literal internal address, or a name of
// the machine (localhost, *.localhost).
bool isLocalOrPrivateHost(const QString &host);

// The rule on what the host says by itself: "" when an address named by what came from `from` may be fetched so
// far, else why not (the target's host named). A name still has to be looked up (whyUnreachable).
QString unreachableFrom(const QUrl &from, const QUrl &to);

// What the whole rule decided for an address: why it is refused ("" when allowed), and, when a name was judged by
// its look-up, the address judged, which the request must be sent to (requestTo); null when the request goes by the
// URL as it is (a literal address, a host inside naming it, a proxy).
struct AddressVerdict
{
    QString why;
    QHostAddress connectTo;
};

// The whole rule, names looked up without blocking: `done` gets the verdict on `to`, named by what came from
// `from`. It is called at once when nothing needs looking up, else later, and never once `context` is gone.
void judgeAddress(const QUrl &from, const QUrl &to, QObject *context, std::function<void(const AddressVerdict &)> done);
// As above, awaited.
QCoro::Task<AddressVerdict> judgeAddress(QUrl from, QUrl to);
// The verdict's reason alone ("" when `to` may be fetched).
QCoro::Task<QString> whyUnreachable(QUrl from, QUrl to);

// A request for `url` that connects to `address` (a verdict's connectTo) whatever the name resolves to by then: the
// URL's host is the address, the name stays the Host header and the name the server's certificate must carry (and
// the one told in the TLS handshake). A null address gives the plain request for `url`.
QNetworkRequest requestTo(const QUrl &url, const QHostAddress &address);

// How names are looked up: `done` gets the addresses, none when the look-up failed, and is never called once
// `context` is gone. The system's resolver (QHostInfo) unless a test sets its own (a resolver whose answers change);
// an empty function restores the system's.
using HostLookup =
    std::function<void(const QString &name, QObject *context, std::function<void(const QList<QHostAddress> &)> done)>;
void setHostLookup(HostLookup lookup);
