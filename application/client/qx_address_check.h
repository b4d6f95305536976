#pragma once
// Where the audio cache may be sent by what it downloads. A playlist names its segments and variants, a server its
// redirect's target: none of these may lead a download from a public host into the machine itself or the networks
// behind it (loopback, link-local such as 169.254.169.254, private ranges), where services answer that were never
// meant to be reached from outside. An address reached from such a host may go there (a service on the LAN, the
// stand-in on 127.0.0.1 in tests).
//
// Only what the address says is checked: a literal address (in any form the URL parser reads, 127.1 or
// 0x7f000001 included) or a name that is the machine itself (localhost, *.localhost). A public name that a DNS
// server resolves to an internal address is not caught here.
#include <QString>
#include <QUrl>

// Whether a host (a URL's host part) is the machine itself, link-local or on a private network.
bool isLocalOrPrivateHost(const QString &host);

// "" when an address named by what came from `from` may be fetched, else why not (the target's host named).
QString unreachableFrom(const QUrl &from, const QUrl &to);
