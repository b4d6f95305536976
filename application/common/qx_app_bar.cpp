/*
 * Lays out a page's bar as one row and decides whether the page may leave its navigator. What the
 * leading end shows is worked out afresh from the drawer flag and the page's place on the
 * navigator. Leaving runs as coroutines: the back arrow and the window-wide question both end in
 * the same per-bar question, which a flag keeps to one at a time. Since the bar or its page can be
 * deleted while a hook is awaited, guarded pointers are tested after each wait before members are
 * used.
 */
#include "common/qx_app_bar.h"

#include "common/qx_elided_label.h"
#include "common/qx_icons.h"
#include "shell/navigator.h"
#include "state/root_state.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <algorithm>
#include <functional>

namespace {
QToolButton *leadingButton(QWidget *parent, const QString &objectName)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(QSize(24, 24));
    button->setFixedSize(40, 40);
    return button;
}
} // namespace

QX_AppBar::QX_AppBar(const QString &title, bool withBack, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("appBar"));
    setFixedHeight(56);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(8, 0, 8, 0);
    m_row->setSpacing(8);
    if (withBack) {
        m_back = leadingButton(this, QStringLiteral("appBarBack"));
        m_back->hide();
        // The returned task is dropped on purpose: a QCoro task starts at once and runs on without
        // being awaited.
        connect(m_back, &QToolButton::clicked, this, [this]() { goBack(); });
        m_row->addWidget(m_back);
    }
    m_title = new QX_ElidedLabel(title, this); // titles may be the service's (a chat, a flow): cut, never widening
    m_title->setObjectName(QStringLiteral("appBarTitle"));
    // The stretch of 1 gives the title all spare width, which pushes the actions to the right end.
    m_row->addWidget(m_title, 1);
    m_actions = new QHBoxLayout;
    m_actions->setSpacing(8);
    m_row->addLayout(m_actions);
    connect(&rootStore(), &RootStore::changed, this, &QX_AppBar::applyTheme);
    applyTheme();
}

// Either leading button may be missing: the arrow when the bar was made without one, the drawer
// button until its first use.
void QX_AppBar::applyTheme()
{
    const auto &c = qx_theme::theme();
    m_title->setStyleSheet(QStringLiteral("font-size: 20px; color: %1;").arg(c.textColor.name()));
    if (m_back)
        m_back->setIcon(qxIcon(QStringLiteral("arrow_back"), c.textColor));
    if (m_drawer)
        m_drawer->setIcon(qxIcon(QStringLiteral("menu"), c.textColor));
}

QWidget *QX_AppBar::routePage() const
{
    // the page of the navigator that holds this bar, when it lies above the navigator's home
    for (const QWidget *w = this; w; w = w->parentWidget()) {
        // Index 0 is the home page, which has nothing below it to go back to, so only a higher
        // index counts. The nearest navigator decides, even when it is nested in another one.
        if (auto *nav = qobject_cast<Navigator *>(w->parentWidget()))
            return nav->indexOf(const_cast<QWidget *>(w)) > 0 ? const_cast<QWidget *>(w) : nullptr;
    }
    return nullptr;
}

void QX_AppBar::updateLeading()
{
    if (m_drawer)
        m_drawer->setVisible(m_drawerShown);
    if (m_back)
        m_back->setVisible(!m_drawerShown && routePage() != nullptr);
}

void QX_AppBar::showEvent(QShowEvent *event)
{
    // The place on the navigator can change after construction, so the arrow is decided again at
    // each show.
    updateLeading();
    QWidget::showEvent(event);
}

void QX_AppBar::setTitle(const QString &title)
{
    m_title->setFullText(title);
}

QString QX_AppBar::title() const
{
    return m_title->fullText();
}

void QX_AppBar::addAction(QWidget *action)
{
    // The bar becomes the owner of the control and deletes it with itself.
    action->setParent(this);
    m_actions->addWidget(action);
}

void QX_AppBar::setLeaveHook(LeaveHook hook)
{
    m_leaveHook = std::move(hook);
}

QCoro::Task<bool> QX_AppBar::askToLeave()
{
    // A second question while one is waiting is answered with false, so the hook never runs twice
    // at once for a bar.
    if (m_asking)
        co_return false;
    if (!m_leaveHook)
        co_return true;
    QPointer<QX_AppBar> self(this);
    m_asking = true;
    // a copy: the hook may replace itself, or the bar may go away, while it runs
    const LeaveHook hook = m_leaveHook;
    // A hook written as a coroutine lambda reads its captures from the function object, so the
    // copy has to live in this frame until the wait ends.
    QCoro::Task<bool> asked = hook();
    const bool mayLeave = co_await asked;
    // The flag may be touched only after this test, because the bar can be gone by now.
    if (!self)
        co_return false;
    m_asking = false;
    if (!mayLeave)
        emit leaveRefused();
    co_return mayLeave;
}

QCoro::Task<bool> QX_AppBar::askPagesToLeave(QWidget *window)
{
    // the pages on the window's navigators that ask before they go, the top page of each first
    QList<QPointer<QX_AppBar>> bars;
    QList<int> depths;
    // Without a window the list is empty, and the answer is true.
    for (QX_AppBar *bar : window ? window->findChildren<QX_AppBar *>() : QList<QX_AppBar *>()) {
        QWidget *page = bar->hasLeaveHook() ? bar->routePage() : nullptr;
        if (!page)
            continue;
        // The cast holds because routePage() returns only direct children of a Navigator.
        const int depth = static_cast<Navigator *>(page->parentWidget())->indexOf(page);
        // Depths stay in descending order, in step with the bars: with 3 and 1 stored, a depth of
        // 2 goes between them. An equal depth goes after those already there.
        const auto at = std::upper_bound(depths.begin(), depths.end(), depth, std::greater<int>());
        bars.insert(at - depths.begin(), bar);
        depths.insert(at, depth);
    }
    for (const QPointer<QX_AppBar> &bar : bars) {
        if (!bar)
            continue; // closed while another page asked
        // A bar whose question is already waiting answers false here, which ends the whole round
        // with a refusal.
        QCoro::Task<bool> asked = bar->askToLeave();
        if (!co_await asked)
            co_return false;
    }
    co_return true;
}

QCoro::Task<bool> QX_AppBar::goBack()
{
    if (m_asking)
        co_return false;
    QPointer<QX_AppBar> self(this);
    // Guarded apart from the bar, since either can be deleted while the hook runs.
    QPointer<QWidget> page = routePage();
    if (!page)
        co_return false;
    QCoro::Task<bool> asked = askToLeave();
    const bool mayLeave = co_await asked;
    if (!self || !page || !mayLeave)
        co_return false; // refused, or the page closed meanwhile
    Navigator *nav = Navigator::of(this);
    // The position is looked up again, because the navigator may have changed during the wait and
    // the home page must not be popped.
    if (!nav || nav->indexOf(page) <= 0)
        co_return false;
    // Read only after the hook has answered, so that a result set by the hook is the one handed
    // over.
    const QVariant result = m_backResult;
    nav->pop(result, page);
    co_return true;
}

QToolButton *QX_AppBar::drawerButton()
{
    if (!m_drawer) {
        m_drawer = leadingButton(this, QStringLiteral("appBarDrawer"));
        m_drawer->setToolTip(QStringLiteral("Menu"));
        m_drawer->setIcon(qxIcon(QStringLiteral("menu"), qx_theme::theme().textColor));
        // Asking for the button does not reveal it; the flag alone decides.
        m_drawer->setVisible(m_drawerShown);
        connect(m_drawer, &QToolButton::clicked, this, [this]() {
            // a copy: a receiver of the signal may rebuild the page and so delete this bar
            const auto onDrawer = m_onDrawer;
            emit drawerRequested();
            if (onDrawer)
                onDrawer();
        });
        // Position 0 puts it ahead of the back arrow, although it is made later.
        m_row->insertWidget(0, m_drawer);
    }
    return m_drawer;
}

void QX_AppBar::setDrawerButtonVisible(bool visible)
{
    // The flag is set first because drawerButton() reads it when it makes the button. Hiding makes
    // no button that was never needed.
    m_drawerShown = visible;
    if (visible)
        drawerButton();
    updateLeading();
}

bool QX_AppBar::isDrawerButtonVisible() const
{
    return m_drawerShown;
}

void QX_AppBar::setOnDrawer(std::function<void()> onDrawer)
{
    m_onDrawer = std::move(onDrawer);
}
