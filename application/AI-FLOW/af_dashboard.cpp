#include "AI-FLOW/af_dashboard.h"

#include "client/build_settings.h"
#include "client/qx_api.h"
#include "common/qx_webbrowser.h"

#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

AIFlow_Dashboard::AIFlow_Dashboard(Tovik_API *api, QWidget *parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("AIFlow_Dashboard"));
    // the page draws on black until (and where) the web page covers it
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#AIFlow_Dashboard { background: black; }"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const QString url = monitorUrl();
    m_web = new QX_Web(url, this);
    // black also where the page has not drawn yet, in both looks: no white flash while the engine starts
    m_web->setGround(Qt::black);
    // an outside page: it stays on its own origin, other addresses open in the system browser
    m_web->setAllowedOrigin(QUrl(url).adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment));
    layout->addWidget(m_web);
    takeOdmSlot();
}

QString AIFlow_Dashboard::monitorUrl()
{
    return QStringLiteral("https://") + BuildSettings::value("MONITOR_HOST") + QStringLiteral("/bigdata-v2/#/monitor");
}

void AIFlow_Dashboard::takeOdmSlot()
{
    QPointer<AIFlow_Dashboard> self(this);
    m_api->onODMChange = [self]() {
        if (self)
            self->onODMChange();
    };
}

void AIFlow_Dashboard::showEvent(QShowEvent *event)
{
    // each draw puts the pane's routine into the slot again, replacing another page's
    takeOdmSlot();
    QWidget::showEvent(event);
}
