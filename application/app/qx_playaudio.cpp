/*
 * Shows one record's text in a panel with two floating overlays on top of it: a column of round
 * category buttons and a Copy button. The constructor builds the panel, then the overlays, and
 * starts init(), which loads the device type's flows into api->deviceFlows and rebuilds the
 * column. From there a click on a category leads to openMenu(), a menu entry to chooseFlow(), and
 * that pushes summary pages through the Navigator. The catalogue lives in the api object and can
 * be replaced while a coroutine waits, so the code here reads it in place and carries no reference
 * to it across a co_await.
 */
#include "app/qx_playaudio.h"

#include "app/qx_spotting_files.h"
#include "app/qx_summary.h"
#include "client/qx_api.h"
#include "common/qx_app_bar.h"
#include "common/qx_common.h"
#include "common/qx_font.h"
#include "common/qx_icons.h"
#include "shell/app_localizations.h"
#include "shell/navigator.h"
#include "state/root_state.h"

#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// The category icons by position; categories beyond the fourth share the last resort.
QString categoryIcon(int index)
{
    // The bound 4 in the next line must match the length of this array. The index is taken as
    // non-negative: the caller passes a counter that starts at 0.
    static const char *const icons[] = {"summarize", "business", "school", "home"};
    return index < 4 ? QString::fromLatin1(icons[index]) : QStringLiteral("widgets");
}

} // namespace

// The order of steps matters: BuildPlayer() makes the panel before it goes into the layout, and
// m_flows and m_copy both exist before buildFlowButtons() runs, because that ends in
// placeFloating(), which does nothing while either is missing.
Tovik_AudioPlayer::Tovik_AudioPlayer(Tovik_API *api_, const QString &devtype_, TreeNodePtr node, QWidget *parent)
    : QWidget(parent), api(api_), devtype(devtype_), m_node(std::move(node))
{
    setObjectName(QStringLiteral("Tovik_AudioPlayer"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new QX_AppBar(zhEn("学习记录", "Study Record"), true, this));
    BuildPlayer();
    auto *margins = new QVBoxLayout;
    margins->setContentsMargins(16, 8, 16, 16);
    margins->addWidget(m_panel);
    column->addLayout(margins, 1);

    // The button column and the Copy button are children of the page but not part of its layout,
    // so they can lie over the panel; placeFloating() gives them their position.
    m_flows = new QWidget(this);
    m_flows->setObjectName(QStringLiteral("flowButtons"));
    m_flowColumn = new QVBoxLayout(m_flows);
    m_flowColumn->setContentsMargins(0, 0, 0, 0);
    m_flowColumn->setSpacing(0);
    m_copy = floatingIconButton(QStringLiteral("copy"), zhEn("复制", "Copy"), 56, this);
    m_copy->setObjectName(QStringLiteral("copyButton"));
    connect(m_copy, &QToolButton::clicked, this, [this]() { copymsg(copyText(), this); });
    // The buttons take their colours from the theme at the moment they are made, so a change in
    // the root store makes them anew.
    connect(&rootStore(), &RootStore::changed, this, &Tovik_AudioPlayer::buildFlowButtons);
    // the record's text may arrive after the page has opened: the panel follows the record
    connect(&TreeNodeEvents::instance(), &TreeNodeEvents::nodeChanged, this, [this](const TreeNodeData *changed) {
        // The signal comes from one shared object, so the pointer is compared to pick out this
        // page's own record.
        if (m_node && changed == m_node.get())
            m_panel->setText(copyText());
    });
    // Flows already in the api object show at once; init() replaces these buttons when its load
    // ends.
    buildFlowButtons();
    init(); // not awaited
}

void Tovik_AudioPlayer::BuildPlayer()
{
    // The panel gets its text from copyText(), so that what is shown and what Copy puts on the
    // clipboard stay the same.
    m_panel = new StudyRecordPanel(QString(), copyText(), 22, 180, this);
    // room at the right for the flow buttons
    m_panel->setRightInset(100);
}

// The title is the first line and the record's text follows it. While the text is still null, a
// record titled "A" gives "A" and a line break.
QString Tovik_AudioPlayer::copyText() const
{
    if (!m_node)
        return QStringLiteral("");
    return m_node->title + QLatin1Char('\n') + (m_node->record().text.isNull() ? QString() : m_node->record().text);
}

QCoro::Task<> Tovik_AudioPlayer::init()
{
    // The page can be closed while the request runs, so its members may be touched after the wait
    // only if self still points to it.
    QPointer<Tovik_AudioPlayer> self(this);
    // This copy lives in the coroutine's frame and stays valid even if the page and its devtype
    // are gone before the request ends.
    const QString type = devtype;
    co_await api->getDeviceFlow(type);
    if (!self)
        co_return;
    // The outcome of the load is not looked at: the buttons are made from whatever the catalogue
    // now holds, and flowsLoaded marks the end of the load rather than its success.
    buildFlowButtons();
    emit flowsLoaded();
}

QList<QToolButton *> Tovik_AudioPlayer::flowButtons() const
{
    // The layout also holds labels and spacers. A spacer has no widget and a label fails the cast,
    // so both drop out and the buttons keep their catalogue order.
    QList<QToolButton *> out;
    for (int i = 0; i < m_flowColumn->count(); ++i)
        if (auto *b = qobject_cast<QToolButton *>(m_flowColumn->itemAt(i)->widget()))
            out << b;
    return out;
}

void Tovik_AudioPlayer::buildFlowButtons()
{
    // takeAt() hands over the layout item, which is deleted here, but the widget belongs to
    // m_flows and has to be removed separately. deleteLater() keeps it alive until control is back
    // in the event loop, in case the rebuild was reached from one of its own signals.
    while (QLayoutItem *item = m_flowColumn->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    const qx_theme_color &t = qx_theme::theme();
    const Json &categories = api->deviceFlows; // read where it stands: nothing here waits
    if (categories.is_array()) {
        int index = 0;
        for (const Json &category : categories) {
            const QString name = jStr(category, "name");
            auto *button = new QToolButton(m_flows);
            button->setObjectName(QStringLiteral("flowCategory"));
            button->setProperty("category", index);
            button->setProperty("iconName", categoryIcon(index));
            button->setIcon(qxIcon(categoryIcon(index), Qt::white, 32));
            button->setIconSize(QSize(32, 32));
            button->setFixedSize(60, 60);
            button->setCursor(Qt::PointingHandCursor);
            button->setToolTip(QStringLiteral("更多") + name + QStringLiteral("选项"));
            // A side of 60 with a radius of 30 makes the button a circle.
            button->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 30px; }"
                                                 "QToolButton:hover { background: %2; }")
                                      .arg(t.accentColor.name(), t.accentColor.darker(115).name()));
            // The index is captured, not the category, because the catalogue may have been
            // replaced by the time of the click; openMenu() checks the index against the one then
            // in place.
            connect(button, &QToolButton::clicked, this, [this, index, button]() { openMenu(index, button); });
            // shown now: the column is measured before the layout would show them
            button->show();
            m_flowColumn->addWidget(button, 0, Qt::AlignHCenter);
            auto *label = new QLabel(name, m_flows);
            label->setObjectName(QStringLiteral("flowCategoryName"));
            // The name comes from the service, and plain text keeps markup in it from being
            // rendered.
            label->setTextFormat(Qt::PlainText);
            label->setFont(qxPixelFont(16, true));
            label->setAlignment(Qt::AlignHCenter);
            label->setStyleSheet(QStringLiteral("color: %1;").arg(t.textColor.name()));
            label->show();
            m_flowColumn->addWidget(label, 0, Qt::AlignHCenter);
            m_flowColumn->addSpacing(32);
            // Categories without flows are counted too, so the index stays equal to the position
            // in the array that openMenu() reads.
            ++index;
        }
    }
    m_flows->adjustSize();
    placeFloating();
}

void Tovik_AudioPlayer::openMenu(int category, QToolButton *anchor)
{
    const Json &categories = api->deviceFlows; // read where it stands: nothing here waits
    if (!categories.is_array() || category >= int(categories.size()))
        return;
    const Json flows = jArray(categories[size_t(category)], "flows");
    if (flows.empty())
        return; // a category without flows opens no menu
    const qx_theme_color &t = qx_theme::theme();
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("flowMenu"));
    // popup() returns at once, so the menu has to live on the heap and delete itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setFont(qxPixelFont(14));
    menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: 48px; padding: 0 16px 0 18px; }"
                                       "QMenu::icon { padding-left: 24px; }"));
    for (const Json &flow : flows) {
        QAction *item = menu->addAction(qxIcon(QStringLiteral("clock"), t.textColor, 16), jStr(flow, "title"));
        // The entry shows the title but carries the flow's id, which is what chooseFlow() searches
        // for.
        item->setData(jStr(flow, "flow"));
    }
    QPointer<Tovik_AudioPlayer> self(this);
    connect(menu, &QMenu::triggered, this, [self](QAction *item) {
        if (self)
            self->chooseFlow(item->data().toString()); // not awaited
    });
    // under its button, and inside the window: the buttons stand at the window's right edge, where a menu wider than
    // the room to their right would run past it
    const QSize size = menu->sizeHint();
    const QRect inWindow(window()->mapToGlobal(QPoint(0, 0)), window()->size());
    QPoint at = anchor->mapToGlobal(QPoint(0, anchor->height()));
    // In global coordinates, a window from 0 with a width of 1000 has right() = 999, so a menu 200
    // wide may start at 800 at the latest, and a button at 900 gives 800. The outer qMax puts a
    // menu wider than the window at its left edge.
    at.setX(qMax(inWindow.left(), qMin(at.x(), inWindow.right() + 1 - size.width())));
    menu->popup(at);
}

// flowId is taken by value because the coroutine may outlive the caller's string. The loop awaits
// one push before it starts the next, so the pages do not open at the same time.
QCoro::Task<> Tovik_AudioPlayer::chooseFlow(QString flowId)
{
    QPointer<Tovik_AudioPlayer> self(this);
    // the title of the flow's first entry in each category, taken before the first wait: the catalogue is replaced
    // when another page loads flows meanwhile (a copy of a long catalogue would cost as much as the catalogue)
    QStringList titles;
    if (!api->deviceFlows.is_array())
        co_return;
    for (const Json &category : api->deviceFlows) {
        const Json *flows = jFind(category, "flows");
        if (!flows || !flows->is_array())
            continue;
        for (const Json &flow : *flows)
            if (jStr(flow, "flow") == flowId) {
                // A flow listed twice in one category and once in another gives two titles, and so
                // two pages.
                titles << jStr(flow, "title");
                break; // the rest of this category
            }
    }
    for (const QString &title : titles) {
        Navigator *navigator = Navigator::of(this);
        if (!navigator)
            co_return;
        Json chosen = Json::object();
        chosen["flow"] = toStd(flowId);
        chosen["title"] = toStd(title);
        auto *page = new Tovik_Summary(api, m_node, chosen);
        // m_opened is a QPointer, so openedPage() falls back to nullptr once the page is deleted.
        m_opened = page;
        co_await navigator->push(page);
        if (!self)
            co_return;
    }
}

void Tovik_AudioPlayer::placeFloating()
{
    if (!m_flows || !m_copy)
        return;
    m_flows->adjustSize();
    // On a page 800 wide, a column 60 wide starts at 800 - 60 - 40 = 700, which leaves 40 free at
    // its right. raise() then keeps it above the panel, which is a sibling.
    m_flows->move(width() - m_flows->width() - 40, 56 + 40);
    m_flows->raise();
    m_copy->move(width() - m_copy->width() - 40, height() - m_copy->height() - 40);
    m_copy->raise();
}

void Tovik_AudioPlayer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeFloating();
}
