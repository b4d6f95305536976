#pragma once
// Where the audio cache may be sent by what it downloads. A playlist names its segments and variants, a server its
// redirect's target: none of these may lead a download from a public host into the machine itself or the networks
// behind it (loopback, link-local such as 169.254.169.254, private and shared ranges, multicast, reserved space),
// where services answer that were never meant to be reached from outside. An address reached from such a host may go
// there (a service on the LAN, the stand-in on 127.0.0.1 in tests).
//
// A literal address is judged by what it says, in any form the URL parser reads (127.1 or 0x7f000001 included), an
// IPv4 address inside an IPv6 one too (::ffff:a.b.c.d, ::a.b.c.d, NAT64 64:ff9b::/96, 6to4 2002::/16). A name is
// looked up before the request (whyUnreachable, without blocking) and judged by every address it gives: one internal
// address is enough to refuse it, and a name that cannot be looked up is refused too (the connection would have no
// other answer). What named the address counts as inside only by what its own host says (a literal internal address,
// a local name); a host may always name itself (a playlist's own segments). A name the request reaches through a
// proxy is not looked up here: the proxy resolves it with its own view of the network, where this machine may have
// no answer at all or another one, so keeping the proxy from the inside is the proxy's part.
#include <QCoroTask>
#include <QHostAddress>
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

// The whole rule, names looked up without blocking: `done` gets "" when `to`, named by what came from `from`, may
// be fetched, else why not. It is called at once when nothing needs looking up, else later, and never once
// `context` is gone.
void whyUnreachable(const QUrl &from, const QUrl &to, QObject *context, std::function<void(const QString &why)> done);
// As above, awaited.
QCoro::Task<QString> whyUnreachable(QUrl from, QUrl to);
