/*
 * Shows the management console: an app bar, a menu, and the page of the chosen entry. A change of
 * selection, theme, language or root state, or a refresh from the client, ends in build(), which
 * makes the user menu and left bar anew, lets BuildRight swap the page if needed, and finishes
 * with layoutBody. Dragging the handle, or resizing without crossing the narrow limit, only runs
 * layoutBody. In the wide layout bar, handle and page are placed by hand inside m_body; in the
 * narrow one the bar lives in the drawer. The constructor must make the fixed widgets and the menu
 * entries before the first build().
 */
#include "backends/qx_backends.h"

#include "backends/qx_be_dashboard.h"
#include "backends/qx_be_devices.h"
#include "backends/qx_be_employee.h"
#include "backends/qx_be_odmmanager.h"
#include "backends/qx_be_orders.h"
#include "backends/qx_be_products.h"
#include "backends/qx_be_setup.h"
#include "backends/qx_be_users.h"
#include "client/qx_api.h"
#include "common/qx_app_bar.h"
#include "common/qx_drawer.h"
#include "common/qx_icons.h"
#include "shell/app_localizations.h"
#include "state/root_state.h"

#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A width of 767 gets the drawer, 768 the bar beside the page.
constexpr int kNarrowBelow = 768;
constexpr int kHandleWidth = 5;
constexpr int kRowHeight = 50;
constexpr int kNameSize = 19;
// the drag keeps both panes usable
constexpr double kMinLeft = 120;
constexpr double kMinRight = 240;

// One menu row: icon, 8 pixels, the name in one line cut with an ellipsis; red (dark: grey) while chosen.
class MenuRow : public QPushButton
{
public:
    // The chosen state is fixed for the row's life; a new selection shows because build() makes
    // all rows again. The id and state are also set as properties, readable from outside the
    // class.
    MenuRow(const ConsoleMenuEntry &entry, bool chosen, QWidget *parent)
        : QPushButton(entry.name, parent), m_icon(entry.icon), m_chosen(chosen)
    {
        setObjectName(QStringLiteral("menuEntry"));
        setProperty("menuId", entry.id);
        setProperty("chosen", chosen);
        setFixedHeight(kRowHeight);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setFlat(true);
        setToolTip(entry.name);
        QFont f = font();
        f.setPixelSize(kNameSize);
        setFont(f);
        // Ignoring the width hint lets the bar be dragged narrower than a long name; paintEvent
        // then cuts the name and the tooltip still gives it whole.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    // Asks the theme on each call, so a repaint after a theme change is enough to recolour the
    // icon and name together.
    QColor nameColor() const
    {
        const qx_theme_color &c = qx_theme::theme();
        return m_chosen ? c.progressColor : c.textColor;
    }

protected:
    // Paints the whole row itself without calling QPushButton, so no style draws a button frame or
    // a second copy of the text.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const qx_theme_color &c = qx_theme::theme();
        if (underMouse()) {
            QColor hover = c.textColor;
            hover.setAlpha(16);
            p.fillRect(rect(), hover);
        }
        const QRect inner = rect().adjusted(8, 8, -8, -8);
        const int iconSize = 24;
        // The centre of an even height is rounded down, which the added 1 makes up for. In a row
        // 50 high, inner spans 8 to 41 with its centre at 24, so the icon covers 13 to 36, with 5
        // pixels free on either side.
        const QRect iconBox(inner.left(), inner.center().y() - iconSize / 2 + 1, iconSize, iconSize);
        p.drawPixmap(iconBox, qxIconPixmap(m_icon, nameColor(), iconSize, devicePixelRatioF()));
        // QRect's right() is the last pixel inside, hence the added 1. In a row 120 wide the icon
        // ends at 31, the text starts at 40 and is 111 - 31 - 8 = 72 wide, up to 111. A row too
        // narrow for the icon gives 0, not a negative width.
        const QRect textBox(iconBox.right() + 1 + 8, inner.top(), std::max(0, inner.right() - iconBox.right() - 8),
                            inner.height());
        p.setFont(font());
        p.setPen(nameColor());
        p.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(text(), Qt::ElideRight, textBox.width()));
    }
    void enterEvent(QEnterEvent *event) override
    {
        QPushButton::enterEvent(event);
        // paintEvent reads underMouse(), so the row has to be repainted when the pointer comes or
        // goes.
        update();
    }
    void leaveEvent(QEvent *event) override
    {
        QPushButton::leaveEvent(event);
        update();
    }

private:
    QString m_icon;
    bool m_chosen;
};

// Takes a widget built before out of the window at once and frees it once the event in hand is done (a tap on one
// of its rows may be what rebuilds it).
void retire(QWidget *widget)
{
    widget->hide();
    // Leaving the parent also removes the widget from that parent's layout, so its replacement
    // does not share the space with it.
    widget->setParent(nullptr);
    widget->deleteLater();
}

} // namespace

Tovik_BackendAdmin::Tovik_BackendAdmin(Tovik_API *api, const QString &title, QWidget *parent)
    : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("Tovik_BackendAdmin"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_bar = new QX_AppBar(title.isEmpty() ? zhEn("后台管理", "Background Management") : title, true, this);
    m_bar->setOnDrawer([this]() { openDrawer(); });
    m_menuHost = new QWidget(m_bar);
    m_menuHost->setObjectName(QStringLiteral("consoleMenuHost"));
    m_menuHostLayout = new QHBoxLayout(m_menuHost);
    m_menuHostLayout->setContentsMargins(0, 0, 0, 0);
    m_bar->addAction(m_menuHost);
    layout->addWidget(m_bar);

    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("consoleBody"));
    layout->addWidget(m_body, 1);
    // The layout gives m_body its size apart from this window's own resize, and bar, handle and
    // page are placed from that size; eventFilter catches the change.
    m_body->installEventFilter(this);
    m_handle = new ChatSplitterBar(m_body, [this](double x) { dragTo(x); });
    m_handle->setObjectName(QStringLiteral("consoleDragHandle"));
    m_paneBox = new QWidget(m_body);
    m_paneBox->setObjectName(QStringLiteral("consolePane"));
    auto *paneLayout = new QVBoxLayout(m_paneBox);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    m_drawer = new ChatDrawer(this, [this]() { closeDrawer(); });
    m_drawer->setObjectName(QStringLiteral("consoleDrawer"));
    m_drawer->hide();

    init();
    // Fills m_menuEntries, which BuildLeftbar reads during the first build() below.
    didChangeDependencies();
    connect(&rootStore(), &RootStore::changed, this, [this]() { build(); });
    build();
}

void Tovik_BackendAdmin::init()
{
    // the client keeps this slot for good; a call after the window has gone does nothing
    QPointer<Tovik_BackendAdmin> self(this);
    m_api->onOdmRefresh = [self]() {
        if (self)
            self->onOdmRefresh();
    };
}

// Makes the entries again with their names in the current language. The ids stay the same, so
// m_selectedId remains valid; BuildRight picks the page by them, not by position, so a new entry
// needs a case there.
void Tovik_BackendAdmin::didChangeDependencies()
{
    const auto sep = []() { return ConsoleMenuEntry{QStringLiteral("-"), QString(), 0}; };
    m_menuEntries = {
        {zhEn("首页", "Home"), QStringLiteral("home"), 1},
        sep(),
        {zhEn("用户管理", "User Management"), QStringLiteral("supervised_user_circle"), 2},
        {zhEn("设备管理", "Device Management"), QStringLiteral("device_hub"), 3},
        {zhEn("员工账户管理", "Employee Account Management"), QStringLiteral("verified_user"), 4},
        {zhEn("商品管理", "Product Management"), QStringLiteral("production_quantity_limits"), 5},
        sep(),
        {zhEn("订单管理", "Order Management"), QStringLiteral("reorder"), 6},
        {zhEn("下级分成管理", "Subordinate Commission Management"), QStringLiteral("move_down"), 7},
        sep(),
        {zhEn("经销商管理", "Dealer Management"), QStringLiteral("dashboard_customize"), 9},
        sep(),
        {zhEn("系统设置", "System Settings"), QStringLiteral("settings"), 10},
    };
}

bool Tovik_BackendAdmin::isNarrow() const
{
    return width() < kNarrowBelow;
}

QWidget *Tovik_BackendAdmin::dragHandle() const
{
    return m_handle;
}

void Tovik_BackendAdmin::select(int id)
{
    // Choosing the current entry again changes nothing, and its page keeps its state.
    if (id == m_selectedId)
        return;
    m_selectedId = id;
    build();
}

void Tovik_BackendAdmin::onOdmRefresh()
{
    build();
}

void Tovik_BackendAdmin::SwitchDarkLight()
{
    rootStore().dispatch(ChangeThemeEvent());
    build(); // the store's change notice redraws too; the window does not rely on it
}

void Tovik_BackendAdmin::openDrawer()
{
    if (!isNarrow())
        return;
    m_drawer->open();
}

void Tovik_BackendAdmin::closeDrawer()
{
    m_drawer->hide();
}

void Tovik_BackendAdmin::build()
{
    const qx_theme_color &c = qx_theme::theme();
    const bool narrow = isNarrow();
    // Records which layout is on screen, so that resizeEvent and eventFilter can tell when the
    // width calls for the other one.
    m_narrowBuilt = narrow;

    // the app bar: the user menu is made anew (its drop-down shows the current dealer)
    if (m_userMenu)
        retire(m_userMenu);
    QPointer<Tovik_BackendAdmin> self(this);
    m_userMenu = m_api->getUserMenu(
        [self]() {
            if (self)
                self->SwitchDarkLight();
        },
        true, m_menuHost);
    m_menuHostLayout->addWidget(m_userMenu);
    m_bar->setDrawerButtonVisible(narrow);

    // the left bar, beside the page or in the drawer
    if (m_leftBar)
        retire(m_leftBar);
    if (narrow) {
        m_leftBar = BuildLeftbar(m_drawer->panel());
        m_drawer->panel()->layout()->addWidget(m_leftBar);
        m_drawer->panel()->setStyleSheet(
            QStringLiteral("QWidget#chatDrawerPanel { background: %1; }").arg(c.backgroundColor.name()));
    } else {
        // The bar moves back beside the page, so a drawer left open by the narrow layout must go.
        closeDrawer();
        m_leftBar = BuildLeftbar(m_body);
    }
    // A child made under a parent that is already visible starts hidden, so it has to be shown.
    m_leftBar->show();
    m_handle->setColor(c.splitterColor);
    m_body->setStyleSheet(QStringLiteral("QWidget#consoleBody { background: %1; }").arg(c.backgroundColor.name()));
    m_body->setAttribute(Qt::WA_StyledBackground, true);
    BuildRight();
    // Comes last because it places the bar just made and needs it in its final parent.
    layoutBody();
}

QWidget *Tovik_BackendAdmin::BuildLeftbar(QWidget *parent)
{
    const qx_theme_color &c = qx_theme::theme();
    auto *bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("consoleLeftBar"));
    bar->setAttribute(Qt::WA_StyledBackground, true);
    bar->setStyleSheet(QStringLiteral("QWidget#consoleLeftBar { background: %1; }").arg(c.backgroundColor.name()));
    auto *column = new QVBoxLayout(bar);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(0);
    // These two flags drop a separator that would stand first or follow another. When the client
    // is not a backend user no row is added, so any stays false and the bar has no lines either.
    bool any = false;
    bool lastWasSeparator = false;
    for (const ConsoleMenuEntry &entry : m_menuEntries) {
        if (entry.isSeparator()) {
            if (!any || lastWasSeparator)
                continue;
            auto *line = new QWidget(bar);
            line->setObjectName(QStringLiteral("menuDivider"));
            line->setFixedHeight(1);
            line->setAttribute(Qt::WA_StyledBackground, true);
            line->setStyleSheet(QStringLiteral("background: %1;").arg(c.borderColor.name()));
            column->addWidget(line);
            column->addSpacing(8);
            lastWasSeparator = true;
            continue;
        }
        if (!m_api->isBackendUser)
            continue;
        auto *row = new MenuRow(entry, entry.id == m_selectedId, bar);
        // Copied because the click comes after the loop, when entry no longer exists and the list
        // may have been replaced.
        const int id = entry.id;
        QPointer<Tovik_BackendAdmin> self(this);
        connect(row, &QPushButton::clicked, this, [self, id]() {
            if (self)
                self->select(id);
        });
        column->addWidget(row);
        any = true;
        lastWasSeparator = false;
    }
    column->addStretch(1);
    return bar;
}

void Tovik_BackendAdmin::BuildRight()
{
    qInfo().noquote() << QString(35, QLatin1Char('-')) + QString::number(m_selectedId);
    const bool narrow = isNarrow();
    // the same page kind in the same place keeps its state; another entry, or the other layout, starts afresh
    if (m_page && m_pageId == m_selectedId && m_pageNarrow == narrow)
        return;
    if (m_page)
        retire(m_page);
    QWidget *page = nullptr;
    switch (m_selectedId) {
    case 1:
        page = new Tovik_Backend_Dashboard(m_api);
        break;
    case 2:
        page = new Tovik_Backend_Users(m_api);
        break;
    case 3:
        page = new Tovik_Backend_Devices(m_api);
        break;
    case 4:
        page = new Tovik_Backend_Employee(m_api);
        break;
    case 5:
        page = new Tovik_Backend_Products(m_api);
        break;
    case 6:
        page = new Tovik_Backend_Orders(m_api);
        break;
    case 9:
        page = new Tovik_ODMManager(m_api);
        break;
    case 10:
        page = new Tovik_Backend_Setup(m_api);
        break;
    default:
        page = new QWidget;
        page->setObjectName(QStringLiteral("emptyPane"));
        break;
    }
    // These three are compared at the next call; the page is kept only if both the entry and the
    // layout are unchanged.
    m_page = page;
    m_pageId = m_selectedId;
    m_pageNarrow = narrow;
    // The page was made without a parent; adding it to the layout makes m_paneBox its parent and
    // owner.
    m_paneBox->layout()->addWidget(page);
    page->show();
}

void Tovik_BackendAdmin::layoutBody()
{
    const int bodyW = m_body->width();
    const int bodyH = m_body->height();
    if (isNarrow()) {
        m_bodyWidth = bodyW;
        m_handle->hide();
        m_paneBox->setGeometry(0, 0, bodyW, bodyH);
        return;
    }
    if (m_bodyWidth == 0 || m_bodyWidth != bodyW - kHandleWidth) {
        m_bodyWidth = bodyW - kHandleWidth;
        m_rightWidth = m_bodyWidth - m_leftWidth;
    }
    if (m_rightWidth == 0)
        m_rightWidth = m_bodyWidth - m_leftWidth;
    // a window narrowed after a wide drag keeps leftWidth (widening shows it again) but draws the bar narrower, so
    // that the page keeps its minimum width while there is room for it
    const int left = int(std::clamp(m_leftWidth, 0.0, std::max(0.0, m_bodyWidth - kMinRight)));
    // With a body 805 wide m_bodyWidth is 800. A wanted left width of 700 is cut to 800 - 240 =
    // 560, the handle takes 560 to 564, and the page gets 240 from 565 on.
    const int right = std::max(0, int(m_bodyWidth) - left);
    m_leftBar->setGeometry(0, 0, left, bodyH);
    m_handle->setGeometry(left, 0, kHandleWidth, bodyH);
    m_handle->show();
    // Each build() makes a new left bar, which is stacked above its older siblings, so the handle
    // is brought back to the top.
    m_handle->raise();
    m_paneBox->setGeometry(left + kHandleWidth, 0, right, bodyH);
}

void Tovik_BackendAdmin::dragTo(double x)
{
    // both panes keep a usable width while there is room for them
    const double high = std::max(kMinLeft, m_bodyWidth - kMinRight);
    // The upper bound is never below kMinLeft, as std::clamp requires. At a body width of 1000 the
    // bar can be 120 to 760 wide; at 300 the bound of 60 is raised to 120, and 120 is the only
    // result.
    m_leftWidth = std::clamp(x, kMinLeft, high);
    m_rightWidth = m_bodyWidth - m_leftWidth;
    layoutBody();
}

void Tovik_BackendAdmin::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (isNarrow() != m_narrowBuilt)
        build(); // the layout changes: bar or drawer, and the page starts afresh
    else
        layoutBody();
}

bool Tovik_BackendAdmin::eventFilter(QObject *watched, QEvent *event)
{
    // While the built layout no longer fits the width this is skipped, since the bar may still be
    // in the other parent; build(), called from resizeEvent, does the placing then. The event
    // still goes on to m_body.
    if (watched == m_body && event->type() == QEvent::Resize && isNarrow() == m_narrowBuilt)
        layoutBody();
    return QWidget::eventFilter(watched, event);
}

void Tovik_BackendAdmin::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        m_bar->setTitle(zhEn("后台管理", "Background Management"));
        // The entries hold translated names, so they have to be renewed before build() makes rows
        // from them.
        didChangeDependencies();
        build();
    }
    QWidget::changeEvent(event);
}
