/*
 * Runs a QR code sign-in as one coroutine, _getData(), which fetches the state, then the QR page,
 * then polls in a loop until a final status arrives. It writes its progress into members such as
 * m_imageUrl, m_statusText and m_refresh, and build() turns these into what is shown, so a change
 * becomes visible only after build(). Each start raises m_road, which makes an earlier run stop
 * after its current wait. The agreement to the privacy terms lives in the Tovik_API object and is
 * changed by the check box or by the dialog of ShowPrivacy().
 */
#include "app/qx_desktop_wechatlogin.h"

#include "app/qx_privacy.h"
#include "client/build_settings.h"
#include "client/precise_sleep.h"
#include "client/qx_api.h"
#include "client/qx_json.h"
#include "client/qx_redact.h"
#include "common/qx_app_bar.h"
#include "common/qx_assets.h"
#include "common/qx_icons.h"
#include "common/qx_network_image.h"
#include "common/qx_overlay.h"
#include "common/qx_plain_text.h"
#include "common/qx_progress.h"
#include "common/qx_theme_style.h"
#include "shell/app_localizations.h"
#include "state/root_state.h"

#include <QCheckBox>
#include <QCoroNetworkReply>
#include <QCoroSignal>
#include <QDateTime>
#include <QDebug>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <stdexcept>

// The pane's own HTTP client. It outlives the pane while a request is in flight, so that closing the pane only
// aborts that request and the road ends at its next check.
struct QX_Desktop_Wechat_login::Http
{
    std::unique_ptr<QNetworkAccessManager> nam{makePlainHttpClient()};
    // Becomes null by itself once the reply is deleted, so the destructor never aborts a dead one.
    QPointer<QNetworkReply> inflight;
};

namespace {

const QColor kLime(0xCD, 0xDC, 0x39);
const QColor kRed(0xF4, 0x43, 0x36);

// GET with the pane's client; the body as text. Throws on a failed request.
QCoro::Task<QByteArray> fetchText(std::shared_ptr<QX_Desktop_Wechat_login::Http> http, QString url)
{
    QNetworkRequest request{QUrl(url)};
    QNetworkReply *reply = http->nam->get(request);
    http->inflight = reply;
    // Frees the reply on every way out, the throw included. It uses deleteLater because the
    // coroutine may be resumed from the reply's own finished signal, where deleting it at once
    // would pull it from under its caller.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owner(reply, [](QNetworkReply *r) { r->deleteLater(); });
    if (!reply->isFinished()) {
        auto waiter = qCoro(reply);
        // A negative value means no time limit: a long poll may stay open for as long as the
        // server holds it.
        const std::chrono::milliseconds noTimeout(-1);
        co_await waiter.waitForFinished(noTimeout);
    }
    // Becomes 0 when no HTTP answer came, as after an abort or a failed connection, and so falls
    // outside 200 to 299 as well.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status < 200 || status >= 300)
        throw std::runtime_error(
            QStringLiteral("request failed (%1): %2").arg(status).arg(redactUrl(reply->errorString())).toStdString());
    co_return reply->readAll();
}

// The pause between two polls once the code has been scanned (a minimum).
constexpr std::chrono::milliseconds kScannedPollPause{3000};

// The source of the first img element of an HTML page, or the empty text.
QString firstImageSource(const QString &html)
{
    static const QRegularExpression img(QStringLiteral("<img\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression src(QStringLiteral("\\bsrc\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))"),
                                        QRegularExpression::CaseInsensitiveOption);
    const auto tag = img.match(html);
    if (!tag.hasMatch())
        return {};
    // Searched inside the first img tag alone. If that tag has no src, the result is empty even
    // when a later image has one.
    const auto attr = src.match(tag.captured(0));
    if (!attr.hasMatch())
        return {};
    // One of the three quoting forms matches and the other two captures are empty, so joining them
    // yields the value whichever form was used.
    QString value = attr.captured(1) + attr.captured(2) + attr.captured(3);
    value.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return value;
}

} // namespace

// The long-poll reply for the console. The reader takes the code from the second assignment whatever its name and
// quoting ('x', "x" or bare), so every assignment after the status is left out, in any of those forms.
QString QX_Desktop_Wechat_login::redactPollReply(const QString &reply)
{
    // Splits at the same character as getResultCode, so both see the same pieces. "a=405;b='x1'"
    // becomes "a=405;b='<redacted>'": piece 0, the status, stays readable, and a piece without an
    // equals sign is kept as it is.
    QStringList pieces = reply.split(QLatin1Char(';'));
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        const qsizetype eq = pieces[i].indexOf(QLatin1Char('='));
        if (eq >= 0)
            pieces[i] = pieces[i].left(eq + 1) + QStringLiteral("'<redacted>'");
    }
    return pieces.join(QLatin1Char(';'));
}

namespace {

} // namespace

QX_Desktop_Wechat_login::QX_Desktop_Wechat_login(Tovik_API *api, const QString &appId, const QString &host,
                                                 LoginCallback onCode, const QString &redirectPath, QWidget *parent)
    : QWidget(parent), m_api(api), m_appId(appId), m_host(host), m_onCode(std::move(onCode)),
      m_redirectPath(redirectPath), m_http(std::make_shared<Http>())
{
    setObjectName(QStringLiteral("QX_Desktop_Wechat_login"));
    const auto &c = qx_theme::theme();
    // Has to be set before the first build(), which writes this colour into the status label's
    // style.
    m_statusColor = c.textColor;

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new QX_AppBar(zhEn("登录", "Login"), false, this));
    auto *body = new QWidget(this);
    outer->addWidget(body, 1);
    m_stack = new QStackedLayout(body);

    m_spinnerPage = new QWidget(body);
    auto *spinnerGrid = new QGridLayout(m_spinnerPage);
    spinnerGrid->addWidget(new QX_CircularProgress(m_spinnerPage, 80), 0, 0, Qt::AlignCenter);
    m_stack->addWidget(m_spinnerPage);

    m_cardPage = new QWidget(body);
    auto *cardGrid = new QGridLayout(m_cardPage);
    auto *card = new QFrame(m_cardPage);
    card->setObjectName(QStringLiteral("wechatCard"));
    card->setFixedSize(330, 450);
    // The id selector confines background and rounding to the card; a bare rule would also reach
    // the labels and buttons inside it.
    card->setStyleSheet(QStringLiteral("#wechatCard { background: %1; border-radius: 20px; }")
                            .arg(c.backgroundColor.name(QColor::HexArgb)));
    cardGrid->addWidget(card, 0, 0, Qt::AlignCenter);
    m_stack->addWidget(m_cardPage);

    auto *col = new QVBoxLayout(card);
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(10);
    auto *title = new QLabel(zhEn("微信登录", "WeChat Login"), card);
    title->setObjectName(QStringLiteral("wechatTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-size: 24px; font-weight: bold; color: %1;").arg(c.textColor.name()));
    col->addWidget(title);

    m_qr = new QX_NetworkImage(QSize(280, 280), card);
    // the failure form: a large grey refresh icon in place of the code; a tap starts the road again
    m_qr->setFailureIcon(qxIcon(QStringLiteral("refresh"), QColor(0xFF9E9E9E), 240), 240);
    m_qr->setCursor(Qt::PointingHandCursor);
    connect(m_qr, &QX_NetworkImage::tappedOnFailure, this, [this]() {
        // An empty address makes build() go back to the spinner. _getData() then takes a new road
        // number, which ends a loop still running from before.
        m_imageUrl.clear();
        build();
        _getData();
    });
    col->addWidget(m_qr, 0, Qt::AlignCenter);
    m_privacyPicture = new QLabel(card);
    m_privacyPicture->setObjectName(QStringLiteral("agreePrivacyPicture"));
    m_privacyPicture->setPixmap(assetPicture(QStringLiteral("agreeprivacy.png"), QSize(280, 280)));
    m_privacyPicture->setFixedSize(280, 280);
    col->addWidget(m_privacyPicture, 0, Qt::AlignCenter);

    auto *statusRow = new QHBoxLayout;
    m_status = new QLabel(card);
    m_status->setObjectName(QStringLiteral("wechatStatus"));
    m_status->setMinimumWidth(10);
    // The text's width is ignored by the layout, so a long status cannot push the refresh button
    // out of the fixed-width card.
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusRow->addWidget(m_status, 1);
    m_refreshButton = new QPushButton(zhEn("刷新", "Refresh"), card);
    m_refreshButton->setObjectName(QStringLiteral("wechatRefresh"));
    m_refreshButton->setFlat(true);
    m_refreshButton->setCursor(Qt::PointingHandCursor);
    connect(m_refreshButton, &QPushButton::clicked, this, [this]() {
        // Hides the button again and restores the prompt before the new road starts. m_imageUrl is
        // kept, so the card stays up until the new code's address replaces the old one.
        m_refresh = false;
        m_statusText = scanPrompt();
        m_statusColor = qx_theme::theme().textColor;
        build();
        _getData();
    });
    statusRow->addWidget(m_refreshButton);
    col->addLayout(statusRow);

    auto *consent = new QHBoxLayout;
    consent->setSpacing(4);
    m_agree = new QCheckBox(zhEn("同意", "Agree"), card);
    m_agree->setObjectName(QStringLiteral("agreePrivacy"));
    m_agree->setStyleSheet(qx_style::checkBox()); // the box's outline shows in dark too
    // Uses clicked, not toggled: build() calls setChecked, which emits toggled on a change but not
    // clicked, so this handler is not entered again from its own build().
    connect(m_agree, &QCheckBox::clicked, this, [this](bool checked) {
        m_api->agreePrivacy = checked;
        m_api->doAgreePrivacy(checked);
        build();
    });
    consent->addWidget(m_agree);
    m_link = new QLabel(card);
    // the palette's link green is too dark to read on the dark card: its light green there (the card's style sheet
    // gives the label its palette, so the colour goes with the link itself)
    const QColor linkColor = isDark() ? QColor(0x69, 0xF0, 0xAE) : c.accentColor;
    qx::setOwnRichText(m_link, QStringLiteral("<a href=\"#privacy\" style=\"color: %1;\">%2</a>")
                                   .arg(linkColor.name(), zhEn("隐私条例", "Privacy Terms")));
    m_link->setObjectName(QStringLiteral("privacyLink"));
    m_link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(m_link, &QLabel::linkActivated, this, [this]() { openPrivacy(); });
    consent->addWidget(m_link);
    consent->addStretch(1);
    col->addLayout(consent);

    // started: the road's first step runs before the first frame
    _getData();
    // The task starts at once and runs up to its first wait, so the API's scheme and host are
    // already set here. The first build() comes last because it touches widgets from the whole
    // constructor; with m_imageUrl still empty it shows the spinner.
    m_statusText = scanPrompt();
    build();
}

QX_Desktop_Wechat_login::~QX_Desktop_Wechat_login()
{
    // closed: the request in flight ends now and the loop stops at its next check
    ++m_road;
    // The road number has to change before this call. abort() emits finished and may resume the
    // coroutine right here, while its QPointer to the pane is not yet null; the changed number is
    // then what tells it to stop.
    if (m_http->inflight)
        m_http->inflight->abort();
}

QString QX_Desktop_Wechat_login::scanPrompt() const
{
    return zhEn("请使用手机微信扫扫一扫登录", "Please use WeChat on your phone to scan the QR code to log in");
}

void QX_Desktop_Wechat_login::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        // The status is stored as translated text, so it has to be fetched anew; build() alone
        // would show the old language again.
        m_statusText = scanPrompt();
        build();
    }
    QWidget::changeEvent(event);
}

QString QX_Desktop_Wechat_login::getResultCode(const QString &text, int index)
{
    // For "a=405;b='x1'", index 0 gives 405 and index 1 gives x1. The name is not looked at, and a
    // value ends at the next equals sign.
    const QStringList pieces = text.split(QLatin1Char(';'));
    if (index < 0 || index >= pieces.size())
        throw std::out_of_range("no such assignment");
    const QStringList parts = pieces.at(index).split(QLatin1Char('='));
    // A closing semicolon leaves an empty last piece, which passes the range check above: "a=1;"
    // with index 1 is caught here.
    if (parts.size() < 2)
        throw std::out_of_range("the assignment has no value");
    QString value = parts.at(1);
    value.remove(QLatin1Char('\''));
    return value;
}

QString QX_Desktop_Wechat_login::qrPageUrl(const QString &appId, const QString &loginHost, const QString &redirectPath,
                                           const QString &state)
{
    // A substring test, so a subdomain of the production domain also selects the production host;
    // any other login host gets the debug host.
    const QString redirectHost = loginHost.contains(BuildSettings::productionDomain()) ? BuildSettings::productionHost()
                                                                                       : BuildSettings::debugHost();
    // the scheme's colon and slashes and the slash after the host are encoded; the host and the path stay
    const QString redirectUri = QStringLiteral("https%3A%2F%2F") + redirectHost + QStringLiteral("%2F") + redirectPath;
    // redirectUri is already encoded and goes in as it stands: encoding it again would turn each %
    // into %25. The app id and the state are encoded, so an ampersand in them cannot start a new
    // parameter. The fragment has to come last, since whatever follows the # is not part of the
    // query.
    return QStringLiteral("https://") + BuildSettings::wechatOpenHost() + QStringLiteral("/connect/qrconnect?appid=") +
           Tovik_API::encodeComponent(appId) + QStringLiteral("&redirect_uri=") + redirectUri +
           QStringLiteral("&response_type=code&scope=snsapi_login&state=") + Tovik_API::encodeComponent(state) +
           QStringLiteral("#wechat_redirect");
}

void QX_Desktop_Wechat_login::build()
{
    // Reads the members and updates the widgets without changing the sign-in state, so it can be
    // called after any change. Empty means no address yet; any other text, even blanks, brings up
    // the card.
    if (m_imageUrl.isEmpty()) {
        m_stack->setCurrentWidget(m_spinnerPage);
    } else {
        m_stack->setCurrentWidget(m_cardPage);
        m_qr->setUrl(m_imageUrl);
    }
    // Read afresh from the API object each time, as both the check box and the dialog change it
    // there. The code and the placeholder picture take turns: one is visible, the other hidden.
    const bool agreed = m_api->agreePrivacy;
    m_qr->setVisible(agreed);
    m_privacyPicture->setVisible(!agreed);
    m_agree->setChecked(agreed);
    m_status->setStyleSheet(QStringLiteral("font-size: 16px; color: %1;").arg(m_statusColor.name()));
    // The text gets 290 pixels, or 230 while the refresh button takes its share of the row. The
    // cut is made from these fixed numbers, not from the label's real width; the tooltip carries
    // the full text.
    m_status->setText(m_status->fontMetrics().elidedText(m_statusText, Qt::ElideRight, 290 - (m_refresh ? 60 : 0)));
    qx::setPlainToolTip(m_status, m_statusText);
    m_refreshButton->setVisible(m_refresh);
}

QCoro::Task<> QX_Desktop_Wechat_login::_getData()
{
    // The pane may be destroyed during any co_await below, so after each one ended() has to be
    // asked before a member is touched.
    QPointer<QX_Desktop_Wechat_login> self(this);
    // Raising the shared number and keeping a copy makes this the current run: if an older one
    // holds 1 and this one takes 2, the older sees the difference and returns.
    const int road = ++m_road;
    // This copy keeps the HTTP client alive for the request in flight after the pane has released
    // its own.
    auto http = m_http;
    // the road and its loop stop once the pane has closed or a newer road has started
    auto ended = [&self, road]() { return !self || self->m_road != road; };
    try {
        m_api->scheme = QStringLiteral("https");
        m_api->host = m_host;
        const QString stateUrl = QStringLiteral("https://") + m_host + QStringLiteral("/getstate");
        const QByteArray stateReply = co_await fetchText(http, stateUrl);
        if (ended())
            co_return;
        const Json stateJson = parseJsonText(stateReply);
        // Thrown errors end in the handler below, which shows the failure text; so do failed
        // requests and unreadable replies.
        if (!stateJson.is_object())
            throw std::runtime_error("the sign-in state is not a JSON object");
        if (!Tovik_API::replyOk(stateJson)) {
            qInfo().noquote() << jStr(stateJson, "msg");
            co_return;
        }
        // The same state goes into the QR page's address and later to the callback along with the
        // code, so the two belong together.
        const QString state = jStr(stateJson, "state");

        const QString pageUrl = qrPageUrl(m_appId, m_host, m_redirectPath, state);
        const QByteArray page = co_await fetchText(http, pageUrl);
        if (ended())
            co_return;
        const QString source = firstImageSource(QString::fromUtf8(page));
        m_imageUrl = QStringLiteral("https://") + BuildSettings::wechatOpenHost() + source;
        m_statusText = scanPrompt();
        build();
        // Without an image there is no uuid to poll for. The road ends, but only after build() has
        // replaced the spinner with the card.
        if (source.isEmpty())
            co_return;
        // The leading slash makes the first part empty: "/a/b/xyz" gives "", "a", "b" and "xyz",
        // so the uuid is part 3 and at least four parts are needed.
        const QStringList parts = source.split(QLatin1Char('/'));
        if (parts.size() < 4)
            throw std::out_of_range("the QR code's address carries no uuid");
        const QString uuid = parts.at(3);

        // Turns true once and stays so for this road. From then on the polls drop the last
        // parameter and are spaced out by a pause.
        bool scanned = false;
        for (;;) {
            // The current time makes each poll's address different, so a cached reply cannot
            // answer it.
            QString pollUrl = QStringLiteral("https://") + BuildSettings::wechatLongPollHost() +
                              QStringLiteral("/connect/l/qrconnect?uuid=") + Tovik_API::encodeComponent(uuid) +
                              QStringLiteral("&_=") + QString::number(QDateTime::currentMSecsSinceEpoch());
            if (!scanned)
                pollUrl += QStringLiteral("&last=404");
            const QByteArray replyBytes = co_await fetchText(http, pollUrl);
            const QString reply = QString::fromUtf8(replyBytes);
            if (ended())
                co_return;
            qInfo().noquote() << redactPollReply(reply);
            // A reply without a readable first assignment throws, which ends the polling with the
            // failure text instead of looping on it.
            const QString status = getResultCode(reply, 0);
            if (status == QLatin1String("404")) {
                // The same status may come again while the user has yet to confirm; the text and
                // colour change on the first one alone.
                if (!scanned) {
                    m_statusText = QStringLiteral("微信扫码成功，请点击确认");
                    m_statusColor = kLime;
                    build();
                    scanned = true;
                }
            } else if (status == QLatin1String("405")) {
                m_statusText = zhEn("登录", "Login") + QStringLiteral("成功");
                // A confirmed reply that lacks its second assignment throws here, before the
                // callback, and the success text set above is replaced by the failure text.
                const QString code = getResultCode(reply, 1);
                if (m_onCode)
                    m_onCode(code, state, Json()); // handed over without waiting for the home page
                // The callback may have closed the pane or started another road, so this check has
                // to stand between it and build().
                if (ended())
                    co_return;
                build();
                co_return;
            } else if (status == QLatin1String("403")) {
                m_statusText = zhEn("登录", "Login") + QStringLiteral("拒绝");
                m_statusColor = kRed;
                build();
                co_return;
            } else if (status == QLatin1String("402")) {
                m_statusText = QStringLiteral("等待超时");
                m_statusColor = kRed;
                // Offers the button, which starts a new road with a fresh state and a fresh code.
                // This loop is over and does not poll the old uuid again.
                m_refresh = true;
                build();
                co_return;
            }
            // Reached for status 404 and for those not named above. Before the scan the next
            // request goes out at once, paced by how long the server holds each poll; after it, at
            // least three seconds pass.
            if (scanned) {
                co_await preciseSleep(kScannedPollPause);
                if (ended())
                    co_return;
            }
        }
    } catch (const std::exception &e) {
        // Closing the pane aborts the request, and fetchText then throws, so an ordinary close
        // arrives here too. It has to leave without a warning and without touching the members.
        if (ended())
            co_return;
        qWarning().noquote() << "WeChat sign-in failed:" << e.what();
        m_statusText = QStringLiteral("初始化") + zhEn("微信登录", "WeChat Login") + QStringLiteral("失败");
        // Blanks instead of an empty text, so that build() leaves the spinner and shows the card,
        // where the failure message can be read.
        m_imageUrl = QStringLiteral("   ");
        build();
    }
}

QCoro::Task<> QX_Desktop_Wechat_login::openPrivacy()
{
    // The pane can be closed while the dialog is open, so it is checked before the answer is
    // stored.
    QPointer<QX_Desktop_Wechat_login> self(this);
    const bool agreed = co_await ShowPrivacy(m_api, this);
    if (!self)
        co_return;
    // Follows the same steps as the check box. The answer replaces the former one, so rejecting or
    // dismissing the dialog also withdraws an earlier agreement.
    m_api->agreePrivacy = agreed;
    m_api->doAgreePrivacy(agreed);
    build();
}

QCoro::Task<bool> ShowPrivacy(Tovik_API *api, QWidget *context)
{
    auto *dialog = new QX_OverlayDialog(context, true);
    dialog->setObjectName(QStringLiteral("ShowPrivacy"));
    QPointer<QX_OverlayDialog> guard(dialog);
    const QWidget *window = context ? context->window() : nullptr;
    // Leaves 50 pixels on each side if the panel is centred: a window of 1000 by 700 gives a box
    // of 900 by 600. Without a context the size is 600 by 400.
    const QSize box = window ? QSize(window->width() - 100, window->height() - 100) : QSize(600, 400);
    dialog->panelLayout()->setContentsMargins(0, 32, 0, 32);
    auto *content = new QX_ChatPrivacy(api, {}, dialog->panel());
    // Takes off the two 32-pixel margins and 48 for the button row: a box 600 high leaves 488 for
    // the terms. In a very low window the result would turn negative, so it stops at 0.
    content->setFixedSize(box.width(), qMax(0, box.height() - 64 - 48));
    dialog->panelLayout()->addWidget(content);
    auto *actions = new QHBoxLayout;
    actions->setContentsMargins(16, 0, 16, 0);
    actions->addStretch(1);
    for (const auto &[text, value] :
         {std::pair{zhEn("同意", "Agree"), true}, std::pair{zhEn("拒绝", "Reject"), false}}) {
        auto *button = new QPushButton(text, dialog->panel());
        button->setObjectName(value ? QStringLiteral("privacyAgree") : QStringLiteral("privacyReject"));
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        // The value is copied under its own name because a structured binding cannot be captured
        // directly in C++17. It is also what the dialog returns as its result.
        QObject::connect(button, &QPushButton::clicked, dialog,
                         [dialog, value = value]() { dialog->closeWithResult(value); });
        actions->addWidget(button);
    }
    dialog->panelLayout()->addLayout(actions);
    dialog->panel()->setFixedSize(box);
    dialog->open();
    const QVariant result = co_await dialog->result();
    // Closing the dialog without a button may leave no value at all; that counts as a refusal.
    co_return result.isValid() && result.toBool();
}
