/*
 * Builds a sign-in pane with a WeChat button and a password button, both of which end in the
 * callback given to the constructor. Construction registers the app with the WeChat SDK and asks
 * whether WeChat is installed. A WeChat attempt fetches a state value from the host, hands it to
 * the SDK and gets the answer later through the SDK's responses signal. The flags m_busy and
 * m_installed hold the pane's state, and build() must run after a change to them to show it.
 */
#include "app/qx_mobile_wechatlogin.h"

#include "client/build_settings.h"
#include "client/qx_api.h"
#include "common/qx_assets.h"
#include "common/qx_common.h"
#include "common/qx_icons.h"
#include "client/qx_json.h"
#include "common/qx_network_image.h"
#include "common/qx_overlay.h"
#include "common/qx_progress.h"
#include "app/qx_user_login.h"
#include "app/wechat_mobile_sdk.h"
#include "shell/app_localizations.h"

#include <QCoroNetworkReply>
#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QVBoxLayout>

QX_Mobile_login::QX_Mobile_login(LoginCallback onCode, const QString &host, Tovik_API *api, QWidget *parent)
    : QWidget(parent), m_onCode(std::move(onCode)), m_host(host), m_api(api), m_http(makePlainHttpClient(this))
{
    setObjectName(QStringLiteral("QX_Mobile_login"));
    m_label = zhEn("微信登录", "WeChat Login");
    auto *col = new QVBoxLayout(this);
    col->addStretch(1);
    auto *logo = new QLabel(this);
    logo->setPixmap(assetPicture(QStringLiteral("logo.png"), QSize(96, 96)));
    col->addWidget(logo, 0, Qt::AlignHCenter);
    auto *slogan = new QLabel(this);
    slogan->setPixmap(assetPicture(QStringLiteral("slogan_light.png"), QSize(500, 286)));
    col->addWidget(slogan, 0, Qt::AlignHCenter);
    m_wechat = new QPushButton(this);
    m_wechat->setObjectName(QStringLiteral("mobileWeChat"));
    m_wechat->setFixedSize(300, 45);
    m_wechat->setIcon(QIcon(assetPicture(QStringLiteral("wechat.png"), QSize(22, 22))));
    m_wechat->setStyleSheet(QStringLiteral("QPushButton { background: #07C160; color: white; font-size: 18px; "
                                           "border-radius: 6px; }"));
    // A child of the button, so it is hidden along with it. The top of 10 nearly centres it: (45 -
    // 24) / 2 is 10.5.
    m_spinner = new QX_CircularProgress(m_wechat, 24);
    m_spinner->setGeometry(12, 10, 24, 24);
    connect(m_wechat, &QPushButton::clicked, this, [this]() { weChatLogin(); });
    col->addWidget(m_wechat, 0, Qt::AlignHCenter);
    m_password = new QPushButton(qxIcon(QStringLiteral("person"), Qt::black), QStringLiteral("用户密码登录"), this);
    m_password->setObjectName(QStringLiteral("mobilePassword"));
    m_password->setFixedSize(300, 45);
    connect(m_password, &QPushButton::clicked, this, &QX_Mobile_login::showPasswordLogin);
    col->addWidget(m_password, 0, Qt::AlignHCenter);
    col->addStretch(1);
    m_listener = connect(&WeChatMobileSdk::instance(), &WeChatMobileSdk::responses, this,
                         [this](const WeChatResponse &r) { onResponse(r); });
    // Shows the pane at once with m_installed still false, so the WeChat button starts hidden;
    // start() builds again when the SDK has answered.
    build();
    start();
}

QX_Mobile_login::~QX_Mobile_login()
{
    disconnect(m_listener); // the pane stops listening when it closes
}

void QX_Mobile_login::changeEvent(QEvent *event)
{
    // m_label holds text already translated, so it has to be looked up again before build() puts
    // it on the button.
    if (event->type() == QEvent::LanguageChange) {
        m_label = zhEn("微信登录", "WeChat Login");
        build();
    }
    QWidget::changeEvent(event);
}

QCoro::Task<> QX_Mobile_login::start()
{
    // The pane can be destroyed during either wait below, so this pointer is checked after each
    // one before a member is touched.
    QPointer<QX_Mobile_login> self(this);
    const QString appId = BuildSettings::mobileWeChatAppId();
    const QString universalLink = BuildSettings::universalLink();
    co_await WeChatMobileSdk::instance().registerApp(appId, universalLink);
    if (!self)
        co_return;
    const bool installed = co_await WeChatMobileSdk::instance().isWeChatInstalled();
    if (!self)
        co_return;
    m_installed = installed;
    build();
}

void QX_Mobile_login::build()
{
    m_wechat->setVisible(m_installed);
    // The leading spaces move the text away from the spinner, which lies over the button's left
    // side.
    m_wechat->setText(m_busy ? QStringLiteral("   ") + m_label : m_label);
    m_spinner->setVisible(m_busy);
}

QCoro::Task<> QX_Mobile_login::weChatLogin()
{
    QPointer<QX_Mobile_login> self(this);
    m_busy = true;
    build();
    const QUrl stateUrl(QStringLiteral("https://") + m_host + QStringLiteral("/getstate"));
    QNetworkReply *reply = m_http->get(QNetworkRequest(stateUrl));
    auto waiter = qCoro(reply);
    const std::chrono::milliseconds noTimeout(-1);
    // The wait of -1 sets no limit, so the coroutine resumes only when the reply finishes, with or
    // without an error.
    co_await waiter.waitForFinished(noTimeout);
    // Deletion waits for the event loop, so the status and body can still be read below.
    reply->deleteLater();
    if (!self)
        co_return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Without an HTTP answer the status attribute is empty and toInt() gives 0, which also falls
    // outside 200 to 299.
    if (reply->error() != QNetworkReply::NoError || status < 200 || status >= 300) {
        // no reply at all: the button stays busy and nothing else is shown
        qWarning().noquote() << "sign-in state request failed:" << status;
        co_return;
    }
    const Json body = parseJsonText(reply->readAll());
    if (Tovik_API::replyOk(body)) {
        // The outcome does not come back here: it arrives in onResponse(), and the button stays
        // busy meanwhile.
        WeChatMobileSdk::instance().sendAuth(QStringLiteral("snsapi_userinfo"), jStr(body, "state"), false);
        co_return;
    }
    qInfo().noquote() << jStr(body, "msg");
    ShowMessage(
        zhEn("错误", "Error"), zhEn("链接服务器失败，请检查网络", "Failed to connect to server, please check network"),
        false, [](int) {}, this);
}

void QX_Mobile_login::onResponse(const WeChatResponse &response)
{
    // the code is a credential: only the kind and the error are printed
    qInfo().noquote() << "WeChat response:" << (response.isAuth ? "auth" : "other") << response.errCode
                      << response.description;
    if (response.isAuth && !response.code.isEmpty() && !response.state.isEmpty()) {
        // The null map marks this as the WeChat path, since the password path sends a filled one.
        // The returned task is dropped, and m_busy stays set while the home page works.
        if (m_onCode)
            m_onCode(response.code, response.state, Json());
        return;
    }
    // any other response, and an authorization without code or state, ends the attempt
    m_busy = false;
    build();
    ShowMessage(
        QStringLiteral("信息"), QStringLiteral("登录失败"), false, [](int) {}, this);
}

void QX_Mobile_login::showPasswordLogin()
{
    auto *dialog = new QX_OverlayDialog(this, true);
    dialog->setObjectName(QStringLiteral("passwordLoginDialog"));
    // The dialog may be gone by the time the home page has finished, so the callback checks this
    // pointer before closing it.
    QPointer<QX_OverlayDialog> guard(dialog);
    // A copy, so that the card's callback does not reach through the pane to use it.
    LoginCallback onCode = m_onCode;
    auto *card = new QX_User_login(
        m_api,
        [onCode, guard](QString user, QString password, QString code, QString key) -> QCoro::Task<bool> {
            // the card that holds this callback closes with the dialog: the captures are copied before the wait
            const LoginCallback handOver = onCode;
            const QPointer<QX_OverlayDialog> dialog = guard;
            Json map = Json::object();
            // The map tells the home page that code and state carry a user name and password. With
            // key "k1" and typed text "ab3" it holds logintype "userpwd", captcha_key "k1" and
            // captcha_text "ab3".
            map["logintype"] = "userpwd";
            map["captcha_key"] = key.toStdString();
            map["captcha_text"] = code.toStdString();
            if (handOver) {
                // the call's own copies of the values end before the wait
                const QCoro::Task<> handling = handOver(user, password, map);
                co_await handling;
            }
            if (dialog)
                dialog->closeWithResult(true);
            co_return true;
        },
        dialog->panel());
    card->setFixedSize(400, 400);
    dialog->panelLayout()->addWidget(card);
    dialog->open();
}
