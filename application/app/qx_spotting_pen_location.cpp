/*
 * Builds a page that shows one device's position on a web map hosted by the service. The
 * constructor stacks a title bar over a black ground, and the web control in that ground loads the
 * address made by mapUrl. That same address then supplies the origin the control is held to, so
 * page and limit come from one source.
 */
#include "app/qx_spotting_pen_location.h"

#include "common/qx_webbrowser.h"
#include "client/qx_api.h"
#include "common/qx_app_bar.h"
#include "common/qx_icon_button.h"
#include "common/qx_icons.h"
#include "common/qx_other.h"
#include "shell/app_localizations.h"
#include "state/root_state.h"

#include <QUrlQuery>
#include <QVBoxLayout>

Tovik_Spotting_pen_Localtion::Tovik_Spotting_pen_Localtion(Tovik_API *api, const QString &devid, const QString &name,
                                                           QWidget *parent)
    : QWidget(parent), m_api(api), m_devid(devid), m_name(name)
{
    setObjectName(QStringLiteral("Tovik_Spotting_pen_Localtion"));
    InitMapReturn();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_bar = new QX_AppBar(name + zhEn("-定位和轨迹", "-Location and Trajectory"), true, this);
    // the map page refreshes itself; the button is kept for its place in the bar
    auto *refresh = new QX_IconButton(
        40, 40, qxIcon(QStringLiteral("refresh"), qx_theme::theme().textColor, 24), [] {}, m_bar);
    refresh->setObjectName(QStringLiteral("refreshButton"));
    m_bar->addAction(refresh);
    layout->addWidget(m_bar);

    auto *ground = new QWidget(this);
    ground->setObjectName(QStringLiteral("mapGround"));
    ground->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the black on this widget; a bare background rule would also reach its
    // children.
    ground->setStyleSheet(QStringLiteral("#mapGround { background: black; }"));
    auto *groundLayout = new QVBoxLayout(ground);
    groundLayout->setContentsMargins(0, 0, 0, 0);
    const QString url = mapUrl(api, devid);
    m_web = new QX_Web(url, ground);
    // the page stays on the service: the address carries the user's token
    const QUrl address(url);
    // Removing path, query and fragment leaves scheme, host and port, which is all an origin
    // consists of.
    m_web->setAllowedOrigin(address.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment));
    groundLayout->addWidget(m_web);
    layout->addWidget(ground, 1);
}

QString Tovik_Spotting_pen_Localtion::mapUrl(const Tovik_API *api, const QString &devid)
{
    QUrl url;
    url.setScheme(api->scheme);
    // setAuthority accepts "host:port", whereas setHost would refuse a host that carries a port.
    url.setAuthority(api->host);
    url.setPath(QStringLiteral("/map.html"));
    QUrlQuery query;
    // QUrlQuery leaves a plus sign as it is and takes percent escapes as already encoded, so the
    // value is encoded first: "a+b&c" goes in as "a%2Bb%26c" and cannot split the query.
    query.addQueryItem(QStringLiteral("access_token"), QString::fromLatin1(QUrl::toPercentEncoding(api->accessToken)));
    query.addQueryItem(QStringLiteral("devid"), QString::fromLatin1(QUrl::toPercentEncoding(devid)));
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}
