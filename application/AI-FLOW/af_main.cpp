#include "AI-FLOW/af_main.h"

#include "AI-FLOW/af_bots.h"
#include "AI-FLOW/af_dashboard.h"
#include "AI-FLOW/af_devinfo.h"
#include "AI-FLOW/af_flow.h"
#include "AI-FLOW/af_plugins.h"
#include "AI-FLOW/af_qa.h"
#include "AI-FLOW/af_qa_search.h"
#include "client/qx_api.h"
#include "common/qx_app_bar.h"
#include "common/qx_drawer.h"
#include "common/qx_icons.h"
#include "common/qx_load_failure.h"
#include "common/qx_theme_style.h"
#include "shell/app_localizations.h"
#include "shell/theme_palette.h"
#include "state/root_state.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QUuid>
#include <QVBoxLayout>

namespace {
constexpr int kRowHeight = 50;
constexpr int kMenuWidth = AIFlowHomepage::kMenuWidth;
constexpr int kIndent = 32;
constexpr int kRowPadding = 16;
constexpr int kIconSize = 24;
constexpr int kLabelSize = 19;
constexpr int kHeadingIndex = 3;
const QString kDivider = QStringLiteral("-");
} // namespace

// ---- AIFlowMenuRow ---------------------------------------------------------------------------------------------

AIFlowMenuRow::AIFlowMenuRow(int index, const QString &label, const QString &iconName, bool tappable, bool chosen,
                             QWidget *parent)
    : QPushButton(label, parent), m_index(index), m_iconName(iconName), m_tappable(tappable), m_chosen(chosen)
{
    setObjectName(tappable ? QStringLiteral("menuEntry") : QStringLiteral("menuHeading"));
    setFixedHeight(kRowHeight);
    setFlat(true);
    setFocusPolicy(tappable ? Qt::TabFocus : Qt::NoFocus);
    setCursor(tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setToolTip(label);
    QFont f = font();
    f.setPixelSize(kLabelSize);
    setFont(f);
}

QSize AIFlowMenuRow::sizeHint() const
{
    // the label is cut to the column, not the column widened to the label
    return {kMenuWidth, kRowHeight};
}

QSize AIFlowMenuRow::minimumSizeHint() const
{
    return {0, kRowHeight};
}

QColor AIFlowMenuRow::labelColor() const
{
    const qx_theme_color &c = qx_theme::theme();
    // the palette's accent for a chosen row (its eleventh colour: red in the light look, light grey in the dark)
    return m_chosen ? c.progressColor : c.textColor;
}

void AIFlowMenuRow::paintEvent(QPaintEvent *)
{
    const qx_theme_color &c = qx_theme::theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_tappable && (underMouse() || isDown()))
        p.fillRect(rect(), isDown() ? c.selectorColor
                                    : QColor(c.selectorColor.red(), c.selectorColor.green(), c.selectorColor.blue(),
                                             c.selectorColor.alpha() / 2));
    int x = kRowPadding + (m_index > kHeadingIndex ? kIndent : 0);
    const QPixmap icon = qxIconPixmap(m_iconName, c.menuIconColor, kIconSize, devicePixelRatioF());
    p.drawPixmap(QRectF(x, (height() - kIconSize) / 2.0, kIconSize, kIconSize), icon, QRectF(icon.rect()));
    x += kIconSize + 8;
    const QRect textRect(x, 0, qMax(0, width() - x - 8), height());
    p.setFont(font());
    p.setPen(labelColor());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
               fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
}

void AIFlowMenuRow::mousePressEvent(QMouseEvent *event)
{
    // the heading is not a button: a tap on it changes nothing
    if (!m_tappable) {
        event->ignore();
        return;
    }
    QPushButton::mousePressEvent(event);
}

void AIFlowMenuRow::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_tappable) {
        event->ignore();
        return;
    }
    QPushButton::mouseReleaseEvent(event);
}

// ---- AIFlowHomepage --------------------------------------------------------------------------------------------

AIFlowHomepage::AIFlowHomepage(Tovik_API *api, bool, const QString &, QWidget *parent)
    : QWidget(parent), m_api(api), m_uniqueKey(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    setObjectName(QStringLiteral("AIFlowHomepage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_appBar = new QX_AppBar(zhEn("GPTs应用", "GPTs App"), true, this);
    m_appBar->setOnDrawer([this]() { openDrawer(); });
    layout->addWidget(m_appBar);

    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("workspaceBody"));
    m_body->installEventFilter(this);
    layout->addWidget(m_body, 1);

    // the menu column: rows in a scroll area, so that a short window still reaches every row
    m_leftbar = new QWidget(m_body);
    m_leftbar->setObjectName(QStringLiteral("workspaceMenu"));
    m_leftbar->setAutoFillBackground(true);
    auto *menuLayout = new QVBoxLayout(m_leftbar);
    menuLayout->setContentsMargins(0, 0, 0, 0);
    m_menuScroll = new QScrollArea(m_leftbar);
    m_menuScroll->setFrameShape(QFrame::NoFrame);
    m_menuScroll->setWidgetResizable(true);
    m_menuScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // transparent, with the kit's thin bar
    qx_style::applyScrollArea(m_menuScroll);
    menuLayout->addWidget(m_menuScroll);

    m_drawer = new ChatDrawer(this, [this]() { m_drawer->hide(); });
    m_drawer->hide();

    connect(&rootStore(), &RootStore::changed, this, &AIFlowHomepage::applyTheme);
    buildMenuTable();
    redraw();
    applyTheme();

    // started, not awaited: the page is usable at once
    init();
}

void AIFlowHomepage::buildMenuTable()
{
    m_menu = {
        {zhEn("信息统计", "Information Statistics"), QStringLiteral("calculator")},
        {zhEn("GPTs应用", "GPTs App"), QStringLiteral("list")},
        {kDivider, QString()},
        {zhEn("个人空间", "Personal Space"), QStringLiteral("home")},
        {zhEn("GPTs应用管理", "GPTs App Management"), QStringLiteral("person_outline")},
        {zhEn("API插件", "API Plugin"), QStringLiteral("widgets")},
        {zhEn("FLOW管理", "FLOW Management"), QStringLiteral("line_chart")},
        {kDivider, QString()},
        {zhEn("向量知识库管理", "Vector Knowledge Base Management"), QStringLiteral("book")},
        {zhEn("向量知识库查询", "Vector Knowledge Base Query"), QStringLiteral("magnifier")},
        {kDivider, QString()},
        {zhEn("开发者基础信息", "Developer Basic Information"), QStringLiteral("info")},
    };
}

bool AIFlowHomepage::isTappable(int index, const QList<MenuEntry> &menu)
{
    return index >= 0 && index < menu.size() && index != kHeadingIndex && menu.at(index).name != kDivider;
}

QWidget *AIFlowHomepage::BuildLeftbar()
{
    const qx_theme_color &c = qx_theme::theme();
    auto *column = new QWidget;
    column->setObjectName(QStringLiteral("workspaceMenuRows"));
    auto *rows = new QVBoxLayout(column);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (int i = 0; i < m_menu.size(); ++i) {
        const MenuEntry &entry = m_menu.at(i);
        if (entry.name == kDivider) {
            // a line in the palette's line colour, then 8 pixels of space
            auto *divider = new QWidget(column);
            divider->setObjectName(QStringLiteral("menuDivider"));
            divider->setFixedHeight(1 + 8);
            auto *dividerLayout = new QVBoxLayout(divider);
            dividerLayout->setContentsMargins(0, 0, 0, 8);
            auto *line = new QFrame(divider);
            line->setObjectName(QStringLiteral("menuDividerLine"));
            line->setFixedHeight(1);
            line->setStyleSheet(QStringLiteral("background: %1;").arg(c.borderColor.name(QColor::HexArgb)));
            dividerLayout->addWidget(line);
            rows->addWidget(divider);
            continue;
        }
        const bool tappable = isTappable(i, m_menu);
        auto *row = new AIFlowMenuRow(i, entry.name, entry.icon, tappable, i == m_selectedIndex, column);
        if (tappable)
            connect(row, &QPushButton::clicked, this, [this, i]() { tapRow(i); });
        rows->addWidget(row);
    }
    rows->addStretch(1);
    return column;
}

QWidget *AIFlowHomepage::BuildRight()
{
    switch (m_selectedIndex) {
    case 0:
        return new AIFlow_Dashboard(m_api);
    case 1: {
        // the public list has an identity of its own, so it never shares a state with the own list
        auto *bots = new AIFlow_Botsmanager(m_api, QStringLiteral("SHARED"));
        bots->setProperty("identityKey", m_uniqueKey);
        return bots;
    }
    case 4:
        return new AIFlow_Botsmanager(m_api, QString());
    case 5:
        return new AIFlow_Pluginmanager(m_api);
    case 6:
        return new AIFlow_Flowmanager(m_api);
    case 8: {
        auto *qa = new AIFlow_QA(m_api);
        connect(qa, &AIFlow_QA::reloadRequested, this, [this]() { loadQaList(); }); // not awaited
        if (m_qaLoading || !m_qaFailure.isEmpty())
            qa->setListState(m_qaLoading, m_qaFailure);
        return qa;
    }
    case 9:
        return new AIFlow_QASearch(m_api);
    case 11:
        return new AIFlow_DevInfo(m_api);
    default: {
        auto *empty = new QWidget;
        empty->setObjectName(QStringLiteral("emptyPane"));
        return empty;
    }
    }
}

void AIFlowHomepage::tapRow(int index)
{
    if (!isTappable(index, m_menu))
        return;
    m_selectedIndex = index;
    redraw();
}

void AIFlowHomepage::rebuildMenus()
{
    // The menu: a fresh column of rows. The old one goes later, since the tapped row is still handling its click.
    if (QWidget *old = m_menuScroll->takeWidget())
        old->deleteLater();
    m_menuScroll->setWidget(BuildLeftbar());

    // The user menu in the app bar, built for the present look (its light/dark button is the sender of a switch).
    if (m_userMenu)
        m_userMenu->deleteLater();
    QPointer<AIFlowHomepage> self(this);
    m_userMenu = m_api->getUserMenu(
        [self]() {
            if (self)
                self->SwitchDarkLight();
        },
        false, m_appBar);
    m_appBar->addAction(m_userMenu);
}

void AIFlowHomepage::redraw()
{
    rebuildMenus();
    // The pane keeps its state while its row stays chosen; another row gets a pane of its own.
    if (m_paneIndex != m_selectedIndex || !m_pane) {
        if (m_pane)
            m_pane->deleteLater();
        m_pane = BuildRight();
        m_pane->setParent(m_body);
        m_paneIndex = m_selectedIndex;
        m_pane->show();
    }
    m_laidOut = false;
    layoutBody();
}

void AIFlowHomepage::layoutBody()
{
    const double bodyWidth = m_body->width();
    const double bodyHeight = m_body->height();
    // the width test goes by the window; the sizes by the body
    const QWidget *win = window();
    const bool wide = (win ? win->width() : width()) >= kWideFrom;
    if (!m_laidOut || wide != m_wide) {
        m_wide = wide;
        if (wide) {
            m_drawer->hide();
            m_leftbar->setParent(m_body);
        } else {
            m_drawer->panel()->layout()->addWidget(m_leftbar);
        }
        m_leftbar->show();
        m_appBar->setDrawerButtonVisible(!wide);
    }
    // the pane is the body less the menu and a 5-pixel margin at the right edge
    m_paneWidth = wide ? qMax(0.0, bodyWidth - (kMenuWidth + kRightGap)) : bodyWidth;
    if (wide)
        m_leftbar->setGeometry(0, 0, kMenuWidth, int(bodyHeight));
    if (m_pane)
        m_pane->setGeometry(wide ? kMenuWidth : 0, 0, int(m_paneWidth), int(bodyHeight));
    m_bodyWidth = bodyWidth;
    m_bodyHeight = bodyHeight;
    m_laidOut = true;
}

void AIFlowHomepage::openDrawer()
{
    if (m_wide)
        return;
    m_drawer->open();
}

bool AIFlowHomepage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_body && event->type() == QEvent::Resize)
        layoutBody();
    else if (watched == window() && event->type() == QEvent::Resize)
        layoutBody();
    return QWidget::eventFilter(watched, event);
}

void AIFlowHomepage::showEvent(QShowEvent *event)
{
    // the width test follows the window, which may be resized without the body changing size
    if (QWidget *win = window(); win && win != this)
        win->installEventFilter(this);
    m_laidOut = false;
    layoutBody();
    QWidget::showEvent(event);
}

void AIFlowHomepage::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        buildMenuTable();
        m_appBar->setTitle(zhEn("GPTs应用", "GPTs App"));
        redraw();
    }
    QWidget::changeEvent(event);
}

void AIFlowHomepage::applyTheme()
{
    const qx_theme_color &c = qx_theme::theme();
    setPalette(appThemePalette());
    setAutoFillBackground(true);
    QPalette side = m_leftbar->palette();
    side.setColor(QPalette::Window, c.backgroundColor);
    m_leftbar->setPalette(side);
    m_drawer->panel()->setPalette(side);
    // the menu labels and the app bar's light/dark button take their colours and icon when built: a switch made on
    // another page (the bot designer) reaches them here
    if (m_userMenu)
        rebuildMenus();
    update();
}

void AIFlowHomepage::SwitchDarkLight()
{
    rootStore().dispatch(ChangeThemeEvent());
    redraw();
}

QCoro::Task<> AIFlowHomepage::init()
{
    QPointer<AIFlowHomepage> self(this);
    Tovik_API *api = m_api;
    QCoro::Task<> qaList = loadQaList();
    co_await qaList;
    if (!self)
        co_return;
    QCoro::Task<> backend = api->checkbackenduser();
    co_await backend;
}

QCoro::Task<> AIFlowHomepage::loadQaList()
{
    QPointer<AIFlowHomepage> self(this);
    if (m_qaLoading)
        co_return; // one load at a time
    m_qaLoading = true;
    m_qaFailure.clear();
    showQaState();
    Tovik_API *api = m_api;
    QCoro::Task<Loaded> qaList = api->getqalist();
    const Loaded loaded = co_await qaList;
    if (loaded)
        qInfo().noquote() << "get qalist successfully";
    if (!self)
        co_return;
    m_qaLoading = false;
    m_qaFailure = loaded ? QString() : QX_LoadFailure::reasonOf(loaded.failure);
    showQaState();
}

void AIFlowHomepage::showQaState()
{
    if (auto *qa = qobject_cast<AIFlow_QA *>(m_pane))
        qa->setListState(m_qaLoading, m_qaFailure);
}
