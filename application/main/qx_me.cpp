/*
 * Builds the account page as one disposable widget tree under a fixed outer layout and replaces
 * that tree whole instead of updating widgets in place. build() reads the user record, the
 * back-office flag and the debug flag afresh, and store changes, the filing-line press, the
 * back-office check and the return from the console all lead back to it. Rows are plain frames
 * whose clicks arrive in eventFilter() and are told apart by object name. Entering the console is
 * a coroutine that switches the client's token, waits until the console page closes and then
 * restores the earlier token if the session still stands.
 */
#include "main/qx_me.h"

#include "AI-FLOW/af_main.h"
#include "app/qx_help.h"
#include "app/qx_orders.h"
#include "app/qx_privacy.h"
#include "app/qx_settings.h"
#include "app/qx_unregister_user.h"
#include "backends/qx_backends.h"
#include "client/build_settings.h"
#include "client/qx_api.h"
#include "client/qx_json.h"
#include "client/saturating.h"
#include "common/qx_common.h"
#include "common/qx_elided_label.h"
#include "common/qx_font.h"
#include "common/qx_icons.h"
#include "common/qx_load_failure.h"
#include "common/qx_network_image.h"
#include "common/qx_switch.h"
#include "common/qx_theme_style.h"
#include "common/qx_toast.h"
#include "main/main.h"
#include "main/restartwidget.h"
#include "shell/app_localizations.h"
#include "shell/navigator.h"
#include "state/root_state.h"

#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int kLongPressMs = 500;

// A rule along the bottom edge of a frame.
QString ruleStyle(const QString &name, const QColor &color)
{
    // The #name selector confines the border to the frame itself; without a selector the labels
    // inside would inherit the rule too. The name passed in must therefore equal the frame's
    // object name.
    return QStringLiteral("#%1 { border: none; border-bottom: 1px solid %2; }").arg(name, color.name());
}
} // namespace

Tovik_MeContainer::Tovik_MeContainer(Tovik_API *api, QWidget *parent)
    : QWidget(parent), m_api(api), m_filingPress(new QTimer(this))
{
    setObjectName(QStringLiteral("Tovik_MeContainer"));
    m_outer = new QVBoxLayout(this);
    m_outer->setContentsMargins(0, 0, 0, 0);
    // Each press starts the timer afresh and a release stops it, so the debug row toggles only
    // when the line is held for the full 500 ms; a press of 300 ms does nothing.
    m_filingPress->setSingleShot(true);
    m_filingPress->setInterval(kLongPressMs);
    connect(m_filingPress, &QTimer::timeout, this, [this]() {
        m_showDebugRow = !m_showDebugRow;
        build();
    });
    build();
    // the page takes its colours when it builds: a theme switch (made on any tab) builds it again, so it follows
    // the switch whole; queued, so that it builds under the application palette of the new look
    connect(
        &rootStore(), &RootStore::changed, this, [this]() { build(); }, Qt::QueuedConnection);
}

bool Tovik_MeContainer::developerConsoleOffered(const Json &userRecord)
{
    const Json *appid = jFind(userRecord, "appid");
    // The type is tested before get<std::string>(), which throws on any other type. A missing
    // appid, a numeric one and an empty string all give false.
    if (!appid || !appid->is_string() || appid->get<std::string>().empty())
        return false;
    // Only charged credit counts: a record with 0 charged and 500 free tokens does not get the
    // console button.
    return jDouble(userRecord, "all_charge_token") > 0;
}

QWidget *Tovik_MeContainer::row(const QString &objectName) const
{
    // The search starts at the present content, not at this widget: a tree replaced by build()
    // lives on until its deferred deletion and holds rows with the same names.
    return m_content ? m_content->findChild<QWidget *>(objectName) : nullptr;
}

// Takes over the page the caller has just made. With no navigator above this widget nothing else
// would own it, so it is deleted here.
void Tovik_MeContainer::push(QWidget *page)
{
    if (Navigator *nav = Navigator::of(this))
        nav->pushDetached(page);
    else
        delete page;
}

// Returns a frame without a parent; the layout it is added to adopts it. The name serves twice, as
// the style selector and as the key that eventFilter() dispatches on, so renaming a row means
// changing both places. A null icon or an empty trailing text leaves its label out.
QWidget *Tovik_MeContainer::makeRow(const QString &name, const QString &label, const QIcon &icon,
                                    const QString &trailing)
{
    const auto &c = qx_theme::theme();
    auto *rowFrame = new QFrame;
    rowFrame->setObjectName(name);
    rowFrame->setFixedHeight(50);
    rowFrame->setCursor(Qt::PointingHandCursor);
    rowFrame->setStyleSheet(ruleStyle(name, c.borderColor));
    // A QFrame has no clicked signal, so this page watches its mouse events. Presses on the plain
    // labels inside are ignored by them and propagate to the frame, which makes the whole row
    // clickable.
    rowFrame->installEventFilter(this);
    auto *h = new QHBoxLayout(rowFrame);
    h->setContentsMargins(8, 8, 8, 8);
    h->setSpacing(8);
    if (!icon.isNull()) {
        auto *iconLabel = new QLabel(rowFrame);
        iconLabel->setPixmap(icon.pixmap(24, 24));
        h->addWidget(iconLabel);
    }
    auto *text = new QLabel(label, rowFrame);
    text->setStyleSheet(QStringLiteral("color: %1; font-size: 15px;").arg(c.textColor.name()));
    h->addWidget(text);
    h->addStretch(1);
    if (!trailing.isEmpty()) {
        auto *tail = new QLabel(trailing, rowFrame);
        tail->setStyleSheet(QStringLiteral("color: %1;").arg(c.textColor.name()));
        h->addWidget(tail);
    }
    return rowFrame;
}

void Tovik_MeContainer::build()
{
    // build() can be running inside a signal from a widget of the old tree, such as the debug
    // switch, so that tree is deleted only once control is back in the event loop. Hiding it first
    // takes it out of the layout's space at once, so the two trees never share the page.
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    const auto &c = qx_theme::theme();
    const Json &user = m_api->userRecord;
    m_content = new QWidget(this);
    m_outer->addWidget(m_content);
    auto *col = new QVBoxLayout(m_content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    // header band
    auto *header = new QFrame(m_content);
    header->setObjectName(QStringLiteral("meHeader"));
    header->setFixedHeight(170);
    header->setStyleSheet(ruleStyle(QStringLiteral("meHeader"), c.borderColor));
    auto *hv = new QVBoxLayout(header);
    hv->setContentsMargins(24, 24, 24, 24);
    hv->setSpacing(8);
    auto *first = new QHBoxLayout;
    first->setSpacing(0);
    m_avatar = new QX_NetworkImage(QSize(48, 48), header);
    m_avatar->setCircular(true);
    m_avatar->setFailureIcon(qxIcon(QStringLiteral("person"), c.textColor, 48), 48);
    m_avatar->setUrl(m_api->avatarUrl);
    // The coroutine is started and not awaited; it rebuilds the page itself when the answer is in.
    connect(m_avatar, &QX_NetworkImage::longPressed, this, [this]() { checkBackend(); });
    first->addWidget(m_avatar);
    first->addSpacing(10);
    auto *name = new QX_ElidedLabel(jStr(user, "username"), header);
    name->setObjectName(QStringLiteral("meUserName"));
    name->setFont(qxPixelFont(32, true));
    name->setStyleSheet(QStringLiteral("color: %1;").arg(c.textColor.name()));
    first->addWidget(name);
    first->addStretch(1);
    // The previous button goes away with the old content, so the pointer is cleared before the
    // condition decides whether this build has one.
    m_devButton = nullptr;
    if (developerConsoleOffered(user)) {
        m_devButton = new QPushButton(zhEn("进入开发者控制台", "Enter Developer Console"), header);
        m_devButton->setObjectName(QStringLiteral("developerConsole"));
        m_devButton->setFlat(true);
        m_devButton->setCursor(Qt::PointingHandCursor);
        m_devButton->setStyleSheet(QStringLiteral("color: #2196F3; font-size: 15px;"));
        connect(m_devButton, &QPushButton::clicked, this,
                [this]() { push(new AIFlowHomepage(m_api, false, QStringLiteral("AI Flow"))); });
        first->addWidget(m_devButton);
    }
    hv->addLayout(first);
    // Total and used are separate sums, and usage is not subtracted from the total: 300 charged
    // and 200 free with 120 used show as 500 and 120.
    const qint64 total = saturatingSum({jInt(user, "all_charge_token"), jInt(user, "all_free_token")});
    const qint64 used = saturatingSum({jInt(user, "free_token_usage"), jInt(user, "charge_token_usage")});
    m_credits = new QLabel(zhEn("总可用AI豆：", "Total Available AI Beans:") + QString::number(total) +
                               QLatin1Char('\n') + zhEn("已用AI豆：", "Used AI Beans:") + QString::number(used),
                           header);
    m_credits->setObjectName(QStringLiteral("meCredits"));
    m_credits->setStyleSheet(QStringLiteral("color: %1; font-size: 15px;").arg(c.textColor.name()));
    hv->addWidget(m_credits);
    hv->addStretch(1);
    col->addWidget(header);

    // the box of rows, reaching the bottom of the page, with the filing line pinned over it
    auto *boxHolder = new QWidget(m_content);
    auto *boxMargin = new QVBoxLayout(boxHolder);
    boxMargin->setContentsMargins(16, 16, 16, 16);
    auto *box = new QWidget(boxHolder);
    auto *grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(box);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    qx_style::applyScrollBars(scroll);
    auto *rows = new QWidget;
    rows->setObjectName(QStringLiteral("meRows"));
    auto *rv = new QVBoxLayout(rows);
    // The 40 pixels at the bottom give the last widget room to scroll up from under the filing
    // line, which lies over the same area.
    rv->setContentsMargins(0, 0, 0, 40);
    rv->setSpacing(0);
    const QColor ic = c.textColor;
    rv->addWidget(makeRow(QStringLiteral("rowSettings"), zhEn("设置", "Settings"), qxIcon("settings", ic), ">"));
    rv->addWidget(
        makeRow(QStringLiteral("rowOrders"), zhEn("订单和充值", "Orders and Recharge"), qxIcon("money", ic), ">"));
    rv->addWidget(makeRow(QStringLiteral("rowHelp"), zhEn("帮助和客服", "Help and Customer Service"),
                          qxIcon("question", ic), ">"));
    rv->addWidget(makeRow(QStringLiteral("rowPrivacy"), zhEn("隐私政策", "Privacy Policy"), qxIcon("info", ic), ">"));
    rv->addWidget(
        makeRow(QStringLiteral("rowUnregister"), zhEn("注销账户", "Cancel Account"), qxIcon("delete", ic), ">"));
    rv->addWidget(
        makeRow(QStringLiteral("rowVersion"), zhEn("版本", "Version"), qxIcon("success", ic), QStringLiteral("1.2.1")));
    // Records the flag this build was made with. showEvent() compares it with the client's present
    // flag and rebuilds only when they differ.
    m_backendRowBuilt = m_api->isBackendUser;
    if (m_api->isBackendUser)
        rv->addWidget(makeRow(QStringLiteral("rowBackend"), zhEn("后台管理", "Background Management"),
                              qxIcon("person", ic), ">"));
    // Cleared for the same reason as the developer button: a build without the debug row must not
    // leave a pointer to the old switch.
    m_debugSwitch = nullptr;
    if (m_showDebugRow) {
        auto *debugRow = makeRow(QStringLiteral("rowDebug"), QString(), QIcon(), QString());
        debugRow->setCursor(Qt::ArrowCursor);
        auto *h = static_cast<QHBoxLayout *>(debugRow->layout());
        // makeRow() is used here only for its frame and rule, so its contents are emptied again.
        // takeAt() gives up the layout item but not the widget it manages, so both are deleted;
        // for the stretch widget() is null and that delete does nothing.
        while (QLayoutItem *item = h->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        h->addStretch(1);
        // a switch followed by its label
        m_debugSwitch = new QX_Switch(debugMode, debugRow);
        m_debugSwitch->setObjectName(QStringLiteral("debugSwitch"));
        // Connected after the switch has received its starting state, so only a later change
        // reaches setDebug() and building the row does not itself cause a restart.
        connect(m_debugSwitch, &QAbstractButton::toggled, this, [this](bool on) { setDebug(on); });
        h->addWidget(m_debugSwitch);
        h->addSpacing(8);
        auto *debugLabel = new QLabel(zhEn("调试模式", "Debug Mode"), debugRow);
        debugLabel->setStyleSheet(QStringLiteral("color: %1;").arg(c.textColor.name()));
        h->addWidget(debugLabel);
        rv->addWidget(debugRow);
    }
    rv->addSpacing(20);
    auto *logout = new QPushButton(qxIcon(QStringLiteral("person"), Qt::white, 20),
                                   QStringLiteral(" ") + zhEn("退出登录", "Log Out"), rows);
    logout->setObjectName(QStringLiteral("logoutButton"));
    logout->setFixedSize(300, 45);
    logout->setCursor(Qt::PointingHandCursor);
    logout->setStyleSheet(QStringLiteral("QPushButton { background: #F44336; color: white; border: none; "
                                         "border-radius: 8px; font-size: 18px; }"));
    connect(logout, &QPushButton::clicked, this, [this]() {
        // The handler is installed by the home page; true makes it ask for confirmation before it
        // logs out.
        if (m_api->onLogout)
            m_api->onLogout(true);
    });
    rv->addWidget(logout, 0, Qt::AlignHCenter);
    rv->addStretch(1);
    scroll->setWidget(rows);
    grid->addWidget(scroll, 0, 0);
    m_filing = new QLabel(zhEn(BuildSettings::value("FILING_TEXT_ZH"), BuildSettings::value("FILING_TEXT_EN")), box);
    m_filing->setObjectName(QStringLiteral("filingLine"));
    m_filing->setStyleSheet(QStringLiteral("color: %1; margin-bottom: 10px;").arg(c.textColor.name()));
    m_filing->installEventFilter(this);
    // Scroll area and label share grid cell 0,0 and so overlap. The label is created later as a
    // child of the same box, which stacks it on top while the rows scroll beneath.
    grid->addWidget(m_filing, 0, 0, Qt::AlignHCenter | Qt::AlignBottom);
    boxMargin->addWidget(box);
    col->addWidget(boxHolder, 1);
}

bool Tovik_MeContainer::eventFilter(QObject *watched, QEvent *event)
{
    // The filing line is only observed for its press timer: returning false lets the label handle
    // the event as usual.
    if (watched == m_filing) {
        if (event->type() == QEvent::MouseButtonPress)
            m_filingPress->start();
        else if (event->type() == QEvent::MouseButtonRelease)
            m_filingPress->stop();
        return false;
    }
    // Rows act on the release of the left button, and a handled release is consumed. Names that
    // are not listed, the debug row's among them, fall through to the base class, so a new row
    // needs its own branch here.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        const QString name = watched->objectName();
        if (name == QLatin1String("rowSettings"))
            push(new QX_ChatSettings(m_api));
        else if (name == QLatin1String("rowOrders"))
            push(new QX_ChatOrders(m_api, false));
        else if (name == QLatin1String("rowHelp"))
            push(new QX_Chathelp(m_api));
        else if (name == QLatin1String("rowPrivacy"))
            push(new QX_ChatPrivacy(m_api));
        else if (name == QLatin1String("rowUnregister"))
            push(new Tovik_Unregister_User(m_api));
        else if (name == QLatin1String("rowVersion"))
            qInfo().noquote() << "hello,world";
        else if (name == QLatin1String("rowBackend"))
            enterBackend();
        else
            return QWidget::eventFilter(watched, event);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void Tovik_MeContainer::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // the workspace runs the back-office check when it opens: back from it, the row follows the answer
    if (m_backendRowBuilt != m_api->isBackendUser)
        build();
}

QCoro::Task<> Tovik_MeContainer::checkBackend()
{
    // The page may be destroyed while the request is under way, and the guard keeps build() from
    // running on a dead object. The answer is not passed on: build() reads the flag from the
    // client and adds or drops the back-office row.
    QPointer<Tovik_MeContainer> self(this);
    co_await m_api->checkbackenduser();
    if (self)
        build();
}

// One call spans the console's whole visit: switch the token, load the top-level list, push the
// console, resume when it closes and switch back. Page and client can each go away during a wait,
// so after every co_await the guards are tested before either is used again.
QCoro::Task<> Tovik_MeContainer::enterBackend()
{
    QPointer<Tovik_MeContainer> self(this);
    QPointer<Tovik_API> api(m_api);
    // Copied before the switch, since the client's token may be another one afterwards. This copy
    // is what the end of the coroutine compares with and switches back to.
    const QString kept = m_api->accessToken;
    // the session the kept token belongs to: after a log-out (from the console's own menu) it is not switched back
    const quint64 session = m_api->session();
    if (m_entering)
        co_return; // one switch at a time
    m_entering = true;
    // the wait shows; the client's receive time-out ends it
    QPointer<QX_Toast> waiting = ShowPersistentToast(zhEn("正在进入后台管理...", "Entering the console..."), this);
    const Loaded entered = co_await m_api->switchtobackend();
    // Released before the outcome is looked at, so a failed attempt leaves the row ready for
    // another try.
    if (self)
        m_entering = false;
    if (!entered) {
        if (waiting)
            waiting->close();
        if (self && api) {
            // "token refused": the client would not carry the console's token (too long or malformed)
            const QString reason = entered.failure.message == QLatin1String("token refused")
                                       ? zhEn("后台令牌无效，已拒绝", "The console token is not valid and was refused")
                                       : zhEn("进入后台管理失败：", "Could not enter the console: ") +
                                             QX_LoadFailure::reasonOf(entered.failure);
            ShowFailureToast(reason, this);
        }
        co_return;
    }
    if (!self || !api) {
        if (waiting)
            waiting->close();
        co_return;
    }
    // Awaited before the console is made, with the waiting toast still up; the result itself is
    // not examined here.
    co_await m_api->gettoplevelodmlist();
    if (waiting)
        waiting->close();
    if (!self || !api)
        co_return;
    m_api->isBackendMode = true;
    Navigator *nav = Navigator::of(this);
    if (!nav)
        co_return;
    const QString title = zhEn("后台管理", "Background Management");
    auto *console = new Tovik_BackendAdmin(m_api, title);
    // Resumes when the console closes. The page may be gone by then while the client lives on, so
    // the way back goes through the local api pointer and needs self only for the final rebuild.
    co_await nav->push(console);
    if (!api)
        co_return;
    if (!api->isCurrentSession(session)) {
        // the user logged out inside the console: the kept token is of a session that has ended, and switching back
        // with it would sign that user in again beneath the sign-in pane
        qInfo().noquote() << "console closed after a log-out: no switch back";
        co_return;
    }
    if (api->accessToken == kept)
        co_return; // the console left the token as it was: nothing to switch back
    const bool switchedBack = co_await api->swithtonormaluser(kept);
    if (switchedBack) {
        if (!api)
            co_return;
        api->isBackendMode = false;
        if (self)
            build();
        qInfo().noquote() << "--------------------------switch back token-------------------";
    }
}

QCoro::Task<> Tovik_MeContainer::setDebug(bool on)
{
    QSettings prefs(QStringLiteral("Lumora"), QStringLiteral("Lumora"));
    // Only the stored value changes here; debugMode itself is updated when the restart runs
    // Tovik::buildWithPreferences(), which reads this same key from the same store. The two must
    // stay in step, and the write has to come before the restart.
    prefs.setValue(QStringLiteral("tovikDebug"), on);
    prefs.sync();
    build();
    // the whole tree is rebuilt from the root once this handler has returned
    QTimer::singleShot(0, this, [this]() { RestartWidget::restartApp(this); });
    co_return;
}
