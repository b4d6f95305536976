/*
 * Start-up runs as a coroutine: certificate authorities and the app id are settled first, and the
 * root widget is mounted only after windows_initialized completes.
 */
#include "main/main.h"

#include "client/build_settings.h"
#include "common/qx_other.h"
#include "main/restartwidget.h"
#include "shell/app_view.h"
#include "main/tovik.h"

#include <QDebug>
#include <QLocale>

void resetAppGlobals()
{
    serverHost = BuildSettings::initialServerHost();
    // Takes the default whatever the host; a production host gets its own id when appMain runs
    // afterwards.
    wechatAppId = BuildSettings::defaultWeChatAppId();
    debugMode = false;
    localeCode = BuildSettings::defaultLocale();
    pushToken.clear();
    pushPlatform.clear();
}

QCoro::Task<> appMain(AppView *view)
{
    QPointer<AppView> guard(view);
    // 1.
    qInfo().noquote() << "enter main ^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^";
    BuildSettings::installExtraCertificateAuthorities();
    // 2.
    if (serverHost.contains(BuildSettings::productionDomain()))
        wechatAppId = BuildSettings::productionWeChatAppId();
    // 3.
    qInfo().noquote() << "systemLocale: " + QLocale::languageToCode(QLocale::system().language());
    // 4.
    co_await windows_initialized(view);
    // The view may be destroyed while the coroutine is suspended; the guard then reads null and
    // nothing is mounted.
    if (!guard)
        co_return;
    // 5. the root under the restart wrapper
    view->setRootWidget(new RestartWidget(new Tovik));
    // 6. portrait orientations: a desktop window has no orientation to ask for
}
