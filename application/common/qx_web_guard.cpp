#include "common/qx_web_guard.h"

namespace {
bool isWebScheme(const QString &scheme)
{
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

int defaultPort(const QString &scheme)
{
    if (scheme == QLatin1String("http") || scheme == QLatin1String("ws"))
        return 80;
    if (scheme == QLatin1String("https") || scheme == QLatin1String("wss"))
        return 443;
    return -1;
}
} // namespace

QUrl webOrigin(const QUrl &url)
{
    // a blob address belongs to the origin that made it: blob:https://host/uuid
    if (url.scheme().compare(QLatin1String("blob"), Qt::CaseInsensitive) == 0)
        return webOrigin(QUrl(url.path()));
    if (!url.isValid() || url.host().isEmpty())
        return {};
    QUrl origin;
    // QUrl keeps scheme and host in lower case (an internationalised host in its ACE form when compared)
    origin.setScheme(url.scheme().toLower());
    origin.setHost(url.host(QUrl::FullyEncoded).toLower());
    origin.setPort(url.port(defaultPort(origin.scheme())));
    return origin;
}

WebNavigation webNavigationDecision(const QUrl &target, const QUrl &allowedOrigin)
{
    if (allowedOrigin.isEmpty())
        return WebNavigation::load;
    const QUrl allowed = webOrigin(allowedOrigin);
    const QUrl origin = webOrigin(target);
    if (!allowed.isEmpty() && origin == allowed)
        return WebNavigation::load;
    // only a web address itself goes to the system browser (not a blob: of another origin, say)
    if (!origin.isEmpty() && isWebScheme(target.scheme().toLower()))
        return WebNavigation::openExternally;
    return WebNavigation::drop;
}
