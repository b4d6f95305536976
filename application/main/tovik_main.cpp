/*
 * Builds the main window's tab frame: a stack of page holders above a bar of tool buttons, where
 * one index ties together holder, page factory and button. A tap goes through _onItemTapped, which
 * makes the page if needed, switches the stack and recolours the bar; a switch made on the stack
 * itself arrives through currentChanged and does the same work. The constructor also starts the
 * push registration, a coroutine that carries on after the constructor has returned. The
 * process-wide flag pushInitialized keeps a later instance from registering again once a run has
 * finished.
 */
#include "main/tovik_main.h"

#include "app/qx_chat.h"
#include "app/qx_new_filelist.h"
#include "client/platform_detector.h"
#include "client/push_service.h"
#include "client/qx_api.h"
#include "common/qx_icons.h"
#include "main/main.h"
#include "main/qx_me.h"
#include "shell/app_localizations.h"
#include "state/root_state.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QSettings>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

bool pushInitialized = false;

Tovik_main::Tovik_main(Tovik_API *api, QWidget *parent) : QWidget(parent), m_api(api)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_pages = new QStackedWidget(this);
    // A tab's page is made when the tab is first shown, then lives as long as the tabs page: a start builds (and
    // loads the data of) the recordings only.
    m_makePage = {
        [api] { return new Tovik_FileList(api, QStringLiteral("APP"), QStringLiteral("APP")); },
        [api] { return new Tovik_Chat(api); },
        [api] { return new Tovik_MeContainer(api); },
    };
    // Each tab gets an empty holder up front, so the stack's indexes are fixed from the start
    // although the pages come later.
    for (int i = 0; i < int(m_makePage.size()); ++i) {
        auto *holder = new QWidget;
        auto *holderLayout = new QVBoxLayout(holder);
        holderLayout->setContentsMargins(0, 0, 0, 0);
        m_pages->addWidget(holder);
    }
    makePage(0);
    m_pages->setCurrentIndex(0);
    // Connected only after the holders are in: adding the first widget to a QStackedWidget already
    // emits currentChanged, and updateItems() would then use m_bar while it is still null.
    connect(m_pages, &QStackedWidget::currentChanged, this, [this](int index) {
        makePage(index);
        m_selectedIndex = index;
        updateItems();
    });
    layout->addWidget(m_pages, 1);

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("bottomNavigationBar"));
    bar->setFixedHeight(60);
    m_bar = bar;
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->setSpacing(0);
    // The order must match m_makePage, because button i opens page i.
    const QList<std::pair<QString, QString>> items = {
        {QStringLiteral("audiotrack"), zhEn("智能录音", "Intelligent Recording")},
        {QStringLiteral("chat"), zhEn("智能聊天", "Intelligent Chat")},
        {QStringLiteral("person"), zhEn("我的", "My")},
    };
    for (int i = 0; i < items.size(); ++i) {
        auto *button = new QToolButton(bar);
        button->setText(items[i].second);
        // updateItems() reads this name back whenever it draws the icon in a new colour.
        button->setProperty("iconName", items[i].first);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setAutoRaise(true);
        button->setIconSize(QSize(24, 24));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QToolButton::clicked, this, [this, i]() { _onItemTapped(i); });
        barLayout->addWidget(button);
        m_items << button;
    }
    layout->addWidget(bar);
    updateItems();
    // the bar belongs to the frame: it takes a new look at once
    connect(&rootStore(), &RootStore::changed, this, &Tovik_main::updateItems);
    // A QCoro task starts running at the call, so this goes on to its first suspension and the
    // constructor doesn't wait for the rest.
    initpush();
}

Tovik_main::~Tovik_main() = default;

QWidget *Tovik_main::page(int index) const
{
    QWidget *holder = m_pages->widget(index);
    return holder && holder->layout()->count() ? holder->layout()->itemAt(0)->widget() : nullptr;
}

// Fills the holder once: a page that exists, or an index outside the stack, leaves everything as
// it is, so callers may call this freely before each switch.
void Tovik_main::makePage(int index)
{
    if (index < 0 || index >= m_pages->count() || page(index))
        return;
    QWidget *holder = m_pages->widget(index);
    QWidget *made = m_makePage[size_t(index)]();
    holder->layout()->addWidget(made);
    // Matters when the switch came from the stack itself, since the holder is then already on
    // screen; after a tap the page is made while its holder is still hidden.
    if (holder->isVisible())
        made->show(); // at once (a layout shows a child added to a shown widget only later)
}

// Tapping the current tab makes the stack emit nothing, so the index and the bar are updated here
// as well as in the currentChanged handler.
void Tovik_main::_onItemTapped(int index)
{
    if (index < 0 || index >= m_pages->count())
        return;
    m_selectedIndex = index;
    makePage(index);
    m_pages->setCurrentIndex(index); // a jump, no animation
    updateItems();
}

// Needs m_bar and reads m_selectedIndex, so that index has to be set before the call. The icons
// are drawn again each time because their colour is part of the picture.
void Tovik_main::updateItems()
{
    const auto &c = qx_theme::theme();
    m_bar->setStyleSheet(QStringLiteral("#bottomNavigationBar { background: %1; border-top: 1px solid %2; }")
                             .arg(c.backgroundColor.name(), c.borderColor.name()));
    const QColor active(0xFF2196F3);
    // unselected items in a neutral grey of the look (the menu-icon colour is green in dark)
    const QColor inactive = isDark() ? QColor(0xFFAAAAAA) : QColor(0xFF888888);
    for (int i = 0; i < m_items.size(); ++i) {
        const QColor color = i == m_selectedIndex ? active : inactive;
        m_items[i]->setIcon(qxIcon(m_items[i]->property("iconName").toString(), color));
        m_items[i]->setStyleSheet(
            QStringLiteral("QToolButton { color: %1; border: none; font-size: 12px; }").arg(color.name()));
        m_items[i]->setChecked(i == m_selectedIndex);
    }
}

QCoro::Task<> Tovik_main::grantPushPermission()
{
    const QString answer = co_await PushService::requestPermission();
    qInfo().noquote() << "Push permission granted: " + answer;
}

QCoro::Task<> Tovik_main::initpush()
{
    if (pushInitialized)
        co_return;
    // Not awaited: the permission request runs alongside, and the token is asked for without
    // waiting for its answer.
    grantPushPermission();
    if (PlatformDetector::isAllMobile()) {
        // The widget may be destroyed while the coroutine is suspended; the pointer then turns
        // null and m_api is left alone.
        QPointer<Tovik_main> self(this);
        const QVariantMap answer = co_await PushService::getToken();
        qInfo().noquote() << "----------------------getToken----------------------"
                          << (answer.isEmpty() ? QStringLiteral("{}") : QStringLiteral("{regID, platformID}"));
        if (answer.isEmpty())
            co_return; // the push block ends before it is marked as done
        const QString regId = answer.value(QStringLiteral("regID")).toString();
        const QString platformId = answer.value(QStringLiteral("platformID")).toString();
        // Uploads only a token that differs from the known one: with pushToken "a", an answer "a"
        // does nothing and "b" is sent with isNew false, while an empty pushToken sends isNew
        // true.
        if (answer.contains(QStringLiteral("regID")) && answer.contains(QStringLiteral("platformID")) &&
            (pushToken.isEmpty() || pushToken != regId)) {
            const bool isNew = pushToken.isEmpty();
            if (self)
                co_await m_api->updatePushToken(regId, platformId, isNew);
            QSettings prefs(QStringLiteral("Lumora"), QStringLiteral("Lumora"));
            prefs.setValue(QStringLiteral("pushtoken"), regId);
            prefs.setValue(QStringLiteral("pushplatform"), platformId);
        }
    }
    // Other platforms come here directly. After an empty token answer this line isn't reached, so
    // the next Tovik_main tries again.
    pushInitialized = true;
}

// Answers an empty string for the one method it knows, which it only logs, and "notImplemented"
// for any other name.
QString Tovik_main::_pushhandleMethod(const QString &method, const QVariant &arguments)
{
    if (method == QLatin1String("MessageArrived")) {
        qInfo().noquote() << "MessageArrived----: " + arguments.toString();
        return {};
    }
    return QStringLiteral("notImplemented");
}
