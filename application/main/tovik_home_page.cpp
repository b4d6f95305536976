#include "main/tovik_home_page.h"

#include "app/qx_desktop_wechatlogin.h"
#include "app/qx_mobile_wechatlogin.h"
#include "app/qx_privacy.h"
#include "client/platform_detector.h"
#include "client/qx_api.h"
#include "client/qx_json.h"
#include "client/session_end.h"
#include "common/qx_common.h"
#include "common/qx_memory.h"
#include "common/qx_progress.h"
#include "main/main.h"
#include "main/tovik_main.h"
#include "qx_widget/qx_audio_engine.h"
#include "shell/app_localizations.h"
#include "shell/navigator.h"

#include <QApplication>
#include <QDebug>
#include <QGridLayout>
#include <QStackedLayout>

TovikHomePage::TovikHomePage(Tovik_API *api, QWidget *parent) : QWidget(parent), m_api(api)
{
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_progress = new QWidget(this);
    auto *grid = new QGridLayout(m_progress);
    grid->addWidget(new QX_CircularProgress(m_progress, 80), 0, 0, Qt::AlignCenter);
    m_stack->addWidget(m_progress);
    initState();
    build();
}

TovikHomePage::~TovikHomePage() = default;

void TovikHomePage::initState()
{
    QPointer<TovikHomePage> self(this);
    m_api->onLogout = [self](bool ask) {
        if (self)
            self->logout(ask);
    };
    m_api->onInit = [self]() {
        if (self)
            self->onInit();
    };
    // a saved sign-in the credential store gives after the start check (its unlock prompt took longer) opens the tabs
    // then
    connect(m_api, &Tovik_API::savedSignInAnswered, this, [this](bool restored) {
        if (restored && m_pagesBuilt && m_pageIndex != 1)
            checkSignIn();
    });
    sessionEnd::listen(this, [self](Tovik_API *api) {
        if (self && api == self->m_api)
            self->onSessionEnded();
    });
    m_api->DoInit();
}

namespace {
// Hands a sign-in result to the home page, if it is still there.
QCoro::Task<> handOver(QPointer<TovikHomePage> home, QString code, QString state, nlohmann::ordered_json map)
{
    if (home)
        co_await home->onCode(code, state, map);
}
} // namespace

QWidget *TovikHomePage::makeSignInPane()
{
    QPointer<TovikHomePage> self(this);
    LoginCallback onCode = [self](QString code, QString state, nlohmann::ordered_json map) {
        return handOver(self, code, state, map);
    };
    if (PlatformDetector::isAllMobile()) {
        if (m_api->agreePrivacy)
            return new QX_Mobile_login(onCode, serverHost, m_api);
        return new QX_ChatPrivacy(m_api, [self](bool agree) {
            if (self)
                self->mobilePrivacyAnswer(agree);
        });
    }
    return new QX_Desktop_Wechat_login(m_api, wechatAppId, serverHost, onCode);
}

QCoro::Task<> TovikHomePage::onInit()
{
    qInfo().noquote() << "create --------------------- show privacy!";
    // the sign-in pane is made when page 0 is shown (its sign-in road starts with it) and closed on leaving it
    dropSignInPane();
    m_pagesBuilt = true;
    co_await checkSignIn();
}

QCoro::Task<> TovikHomePage::checkSignIn()
{
    QPointer<TovikHomePage> self(this);
    const quint64 check = ++m_checks;
    const bool ok = co_await m_api->checkuser();
    if (!self || check != m_checks)
        co_return;
    setState(ok ? 1 : 0, true);
}

QCoro::Task<> TovikHomePage::mobilePrivacyAnswer(bool agree)
{
    m_api->agreePrivacy = agree;
    m_api->doAgreePrivacy(agree);
    if (!agree) {
        ShowMessage(
            zhEn("信息", "Information"),
            zhEn("您拒绝了隐私条例，应用将退出！", "You rejected the privacy terms, the application will exit!"), false,
            [](int) { QApplication::exit(0); }, this);
        co_return;
    }
    dropSignInPane();
    build();
}

void TovikHomePage::dropSignInPane()
{
    if (!m_pane)
        return;
    m_stack->removeWidget(m_pane);
    m_pane->hide();
    m_pane->deleteLater();
    m_pane = nullptr;
}

void TovikHomePage::setState(int pageIndex, bool ready)
{
    ++m_checks; // a sign-in check still running is older than this
    m_pageIndex = pageIndex;
    m_ready = ready;
    build();
}

void TovikHomePage::build()
{
    if (m_pageIndex == 0) {
        m_api->scheme = QStringLiteral("https");
        m_api->host = serverHost;
    }
    if (!m_ready || !m_pagesBuilt) {
        m_stack->setCurrentWidget(m_progress);
        return;
    }
    if (m_pageIndex == 1) {
        dropSignInPane();
        if (!m_tabs) {
            m_tabs = new Tovik_main(m_api);
            m_stack->addWidget(m_tabs);
            // what the start and the sign-in no longer need goes back to the system once the tabs have loaded
            qx_memory::trimWhenSettled();
        }
        m_stack->setCurrentWidget(m_tabs);
    } else {
        // leaving the tabs disposes them; they are built anew when the user comes back
        if (m_tabs) {
            m_stack->removeWidget(m_tabs);
            m_tabs->deleteLater();
            m_tabs = nullptr;
        }
        if (!m_pane) {
            m_pane = makeSignInPane();
            m_stack->addWidget(m_pane);
        }
        m_stack->setCurrentWidget(m_pane);
    }
}

void TovikHomePage::showLoginFailed(const QString &suffix)
{
    ShowMessage(zhEn("错误", "Error"), zhEn("登录失败", "Login failed") + suffix, false, nullptr, this);
}

QCoro::Task<> TovikHomePage::onCode(QString code, QString state, nlohmann::ordered_json map)
{
    QPointer<TovikHomePage> self(this);
    // the code itself is a credential: only its presence is printed
    qInfo().noquote() << "login code received:" << (code.isEmpty() ? "empty" : "present");
    if (map.is_object() && jStr(map, "logintype") == QLatin1String("userpwd")) {
        const QString captchaKey = jStr(map, "captcha_key");
        const QString captchaText = jStr(map, "captcha_text");
        const bool ok = co_await m_api->userlogin(code, state, captchaKey, captchaText);
        if (!self)
            co_return;
        if (!ok) {
            showLoginFailed(m_api->msg);
            co_return;
        }
        const bool checked = co_await m_api->checkuser();
        if (!self)
            co_return;
        if (checked)
            setState(1, true);
        else
            showLoginFailed(m_api->msg);
        co_return;
    }
    if (PlatformDetector::isAllMobile() && map.is_object()) {
        const bool signedIn = co_await m_api->AppleSignCall(map);
        if (!self)
            co_return;
        const bool ok = signedIn && co_await m_api->checkuser();
        if (!self)
            co_return;
        if (ok)
            setState(1, true);
        else
            showLoginFailed();
        co_return;
    }
    const QString token = co_await m_api->getAccessTokenfromCode(code, state, false);
    if (!self)
        co_return;
    if (token.isEmpty()) {
        showLoginFailed();
        co_return;
    }
    const bool checked = co_await m_api->checkuser();
    if (!self)
        co_return;
    if (checked)
        setState(1, true);
    else
        showLoginFailed();
}

void TovikHomePage::onSessionEnded()
{
    // nothing of the user who left stays to be heard, seen or tapped: every player stops, every page above this one
    // closes (the console without a switch back: its session has ended), and the sign-in pane takes the tabs' place
    for (QWidget *window : QApplication::topLevelWidgets())
        for (QX_AudioEngine *player : window->findChildren<QX_AudioEngine *>())
            player->stop();
    for (QWidget *w = parentWidget(); w; w = w->parentWidget())
        if (auto *nav = qobject_cast<Navigator *>(w)) {
            nav->popUntilRoot();
            break;
        }
    if (m_pageIndex != 0)
        setState(0, m_ready);
}

QCoro::Task<> TovikHomePage::doLogout()
{
    QPointer<TovikHomePage> self(this);
    const bool ok = co_await m_api->logout();
    if (!self || !ok)
        co_return;
    // the session's end has shown the sign-in pane already (and a next user may have signed in since): only the
    // store's failure is left to tell
    if (m_api->storedTokenRemovalFailed)
        ShowMessage(zhEn("信息", "Information"),
                    zhEn("已登出，但无法从系统钥匙串删除保存的登录信息",
                         "Logged out, but the saved sign-in could not be removed from the system keyring"),
                    false, {}, this);
}

QCoro::Task<> TovikHomePage::logout(bool ask)
{
    if (!ask) {
        co_await doLogout();
        co_return;
    }
    QPointer<TovikHomePage> self(this);
    ShowMessage(
        zhEn("信息", "Information"), zhEn("是否确认登出？", "Are you sure you want to log out?"), true,
        [self](int result) {
            if (self && result == 1)
                self->doLogout();
        },
        this);
}
