/*
 * Produces a new widget tree for each restart while carrying the service client over. build()
 * returns at once with a progress widget on a stack; from the event loop buildWithPreferences()
 * then reads the settings, fills shared globals such as serverHost and debugMode, and returns the
 * frame that takes its place. The host must be settled before the client is made, because the
 * client receives it on construction.
 */
#include "main/tovik.h"

#include "client/build_settings.h"
#include "client/qx_api.h"
#include "main/app_frame.h"
#include "main/main.h"

#include <QDebug>
#include <QPointer>
#include <QSettings>
#include <QStackedLayout>
#include <QTimer>

#include "common/qx_progress.h"

Tovik::Tovik(QObject *parent) : QObject(parent) {}

Tovik::~Tovik()
{
    delete m_client;
}

static void printBuilderLine()
{
    qInfo().noquote() << "------------------------ffffffffffffffffff---------------------------------";
}

QWidget *Tovik::build()
{
    // a future builder over the opening of the preferences store: while it opens, a progress frame
    auto *host = new QWidget;
    auto *stack = new QStackedLayout(host);
    stack->setContentsMargins(0, 0, 0, 0);
    auto *waiting = new QWidget;
    auto *waitingLayout = new QGridLayout(waiting);
    waitingLayout->addWidget(new QX_CircularProgress(waiting), 0, 0, Qt::AlignCenter);
    waiting->setLayoutDirection(Qt::LeftToRight);
    stack->addWidget(waiting);
    printBuilderLine();
    QPointer<QWidget> guard(host);
    // The host is also the timer's context object, so a tree discarded before the timer fires
    // never builds a frame.
    QTimer::singleShot(0, host, [this, guard, stack]() {
        if (!guard)
            return;
        QWidget *frame = buildWithPreferences();
        stack->addWidget(frame);
        stack->setCurrentWidget(frame);
    });
    return host;
}

QWidget *Tovik::buildWithPreferences()
{
    printBuilderLine();
    QSettings prefs(QStringLiteral("Lumora"), QStringLiteral("Lumora"));
    // 3.
    serverHost = BuildSettings::debugHost();
    // 4.
    const bool flag = prefs.value(QStringLiteral("tovikDebug"), false).toBool();
    if (prefs.contains(QStringLiteral("local")))
        localeCode = prefs.value(QStringLiteral("local")).toString();
    pushToken = prefs.value(QStringLiteral("pushtoken"), QString()).toString();
    pushPlatform = prefs.value(QStringLiteral("pushplatform"), QString()).toString();
    // 5.
    if (flag != debugMode) {
        debugMode = flag;
        // A changed flag can mean another host, so the client is dropped and the null pointer
        // makes step 8 create a new one. Deletion is deferred because widgets of the previous tree
        // may still hold the old pointer.
        if (m_client) {
            m_client->deleteLater();
            m_client = nullptr;
        }
    }
    // 6.
    if (!flag) {
        serverHost = BuildSettings::productionHost();
        wechatAppId = BuildSettings::productionWeChatAppId();
    }
    // 7.
    qInfo().noquote() << "start main.........................%%%%%%%%%%%%%%%%%%%%%%%%%%%^^^^^^^^^^^^^^^^^^^^^^^^^^"
                             + serverHost;
    // 8. the only place where a client is made
    if (!m_client)
        m_client = new Tovik_API(serverHost, this);
    // 9.
    return new AppFrame(m_client);
}
