/*
 * Covers a window with a dimming layer, places a panel on it and reports a single outcome. open()
 * fits the layer to its parent and shows it; resizes and layout requests then place the panel
 * again. A tap outside, Escape or a direct call ends in finishWith(), which marks the dialog done,
 * hides it, emits finished() and closes it, and closing also deletes it. A coroutine waiting in
 * result() is resumed later from the event loop, so it must not count on the dialog still
 * existing. Live dialogs are kept in one list shared by the process.
 */
#include "common/qx_overlay.h"

#include "common/qx_shadow.h"
#include "state/root_state.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QVBoxLayout>
#include <coroutine>
#include <memory>

namespace {
QList<QPointer<QX_OverlayDialog>> &registry()
{
    static QList<QPointer<QX_OverlayDialog>> list;
    return list;
}
} // namespace

// The parent is the context's top-level window, not the context itself, so the layer covers the
// whole window. With a null context the dialog is a window of its own.
QX_OverlayDialog::QX_OverlayDialog(QWidget *context, bool dismissible)
    : QWidget(context ? context->window() : nullptr), m_dismissible(dismissible)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    m_panel = new QFrame(this);
    m_panel->setObjectName(QStringLiteral("overlayPanel"));
    const auto &c = qx_theme::theme();
    m_panel->setStyleSheet(QStringLiteral("#overlayPanel { background: %1; border-radius: 8px; }")
                               .arg(c.backgroundColor.name(QColor::HexArgb)));
    m_layout = new QVBoxLayout(m_panel);
    m_layout->setContentsMargins(kPanelMargins);
    m_layout->setSpacing(12);
    // The layer is not in any layout, so it watches its parent to follow the window's size.
    if (parentWidget())
        parentWidget()->installEventFilter(this);
    m_panel->installEventFilter(this);
    registry() << this;
}

// A dialog can be destroyed without being closed, for example along with its parent window. It
// then reports a dismissal here, without which a coroutine in result() would wait forever.
QX_OverlayDialog::~QX_OverlayDialog()
{
    registry().removeAll(this);
    registry().removeAll(QPointer<QX_OverlayDialog>());
    if (!m_done)
        emit finished(QVariant(), true);
}

QList<QX_OverlayDialog *> QX_OverlayDialog::openDialogs()
{
    QList<QX_OverlayDialog *> out;
    // A finished dialog can stay in the list until its deferred deletion, so it is skipped.
    for (const auto &d : registry())
        if (d && !d->m_done)
            out << d.data();
    return out;
}

void QX_OverlayDialog::setPlacement(Placement placement, double heightFactor)
{
    m_placement = placement;
    // The share is held between a tenth and the whole height: 0 becomes 0.1 and 2 becomes 1.
    m_heightFactor = qBound(0.1, heightFactor, 1.0);
    if (placement == Placement::Bottom) {
        const auto &c = qx_theme::theme();
        m_panel->setStyleSheet(QStringLiteral("#overlayPanel { background: %1; border-top-left-radius: 12px; "
                                              "border-top-right-radius: 12px; }")
                                   .arg(c.backgroundColor.name(QColor::HexArgb)));
    }
    layoutPanel();
}

// A 400 x 300 window leaves 320 x 232: 32 goes to the edges in each direction, then 48 and 36 to
// the margins. A window too small for these gives 0 instead of a negative size.
QSize QX_OverlayDialog::contentRoom(QSize window)
{
    const QSize edges = 2 * QSize(kWindowEdge, kWindowEdge);
    const QSize margins(kPanelMargins.left() + kPanelMargins.right(), kPanelMargins.top() + kPanelMargins.bottom());
    return (window - edges - margins).expandedTo(QSize(0, 0));
}

void QX_OverlayDialog::layoutPanel()
{
    update(); // the shadow reaches beyond the panel: the layer is painted again around its old and new place
    const QRect area = rect();
    if (m_placement == Placement::Bottom) {
        const int h = qRound(area.height() * m_heightFactor);
        // QRect::bottom() is one less than top plus height, hence the + 1. With a height of 600
        // and a share of 0.85 the panel is 510 high and starts at y = 90.
        m_panel->setGeometry(area.x(), area.bottom() + 1 - h, area.width(), h);
        return;
    }
    // Wrapped text needs more height the narrower it is, so the layout is also asked for its
    // height at the hinted width; the plain hint could cut off lines.
    QSize hint = m_panel->sizeHint().expandedTo(m_panel->minimumSizeHint());
    if (m_panel->layout() && m_panel->layout()->hasHeightForWidth())
        hint.setHeight(qMax(hint.height(), m_panel->layout()->totalHeightForWidth(hint.width())));
    hint = hint.boundedTo(area.size() - 2 * QSize(kWindowEdge, kWindowEdge)).expandedTo(QSize(0, 0));
    m_panel->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, hint, area));
}

void QX_OverlayDialog::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutPanel();
}

void QX_OverlayDialog::open()
{
    // Without a parent, a size the caller has set is kept; otherwise the panel's hint plus 64 px
    // each way is used.
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    else if (size().isEmpty() || !testAttribute(Qt::WA_Resized))
        resize(m_panel->sizeHint() + QSize(64, 64));
    // A hidden widget gets its resize event only when shown, so the panel is placed here directly.
    // Raising puts the layer above its siblings, and the focus lets Escape reach it.
    layoutPanel();
    show();
    raise();
    setFocus();
}

// A filter sees the event before the panel does. The new placement is therefore queued, so that
// the panel's own layout has handled the request by the time its size hint is read. No event is
// swallowed.
bool QX_OverlayDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    else if (watched == m_panel && event->type() == QEvent::LayoutRequest)
        QMetaObject::invokeMethod(this, &QX_OverlayDialog::layoutPanel, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void QX_OverlayDialog::mousePressEvent(QMouseEvent *event)
{
    if (!m_panel->geometry().contains(event->position().toPoint()) && m_dismissible)
        dismiss();
    // Presses are accepted even when they dismiss nothing, which keeps them from reaching the
    // window underneath.
    event->accept();
}

void QX_OverlayDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && m_dismissible) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

void QX_OverlayDialog::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 0x8A));
    // The panel's shadow, painted here under it from a tile made once (a blur effect on the panel would blur the
    // whole panel again whenever any of its children repaints, e.g. every frame of a streamed answer).
    const int radius = m_placement == Placement::Bottom ? 12 : 8;
    // The radius must match the corners in the panel's style sheet, 12 for a bottom sheet and 8
    // for a centred panel, or the shadow would not follow its outline.
    qx_drawBoxShadow(p, m_panel->geometry(), radius, 24, QPoint(0, 4), QColor(63, 63, 63, 180));
}

void QX_OverlayDialog::closeWithResult(const QVariant &result)
{
    finishWith(result, false);
}

void QX_OverlayDialog::dismiss()
{
    finishWith(QVariant(), true);
}

// m_done is set before the signal, so a slot that calls dismiss() or closeWithResult() again
// returns at once and the destructor stays silent. close() comes last because it schedules the
// deletion.
void QX_OverlayDialog::finishWith(const QVariant &result, bool dismissed)
{
    if (m_done)
        return;
    m_done = true;
    hide();
    emit finished(result, dismissed);
    close();
}

namespace {
// Shared by the waiting coroutine and the signal connection, so it outlives the dialog.
struct OverlayOutcome
{
    QVariant value;
    bool dismissed = true;
    bool delivered = false; // the waiter is resumed once, whatever else fires
};

// Waits for finished(). The connection has no context object, so it also fires when the dialog is destroyed
// instead of closed (the destructor reports a dismissal); the waiter resumes on the next turn of the event loop,
// never inside the dialog's own destructor.
struct OverlayFinished
{
    QX_OverlayDialog *dialog;
    std::shared_ptr<OverlayOutcome> outcome;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter)
    {
        // The lambda has to cut its own connection, whose handle does not exist yet when the
        // lambda is built; shared storage lets it be filled in afterwards.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(dialog, &QX_OverlayDialog::finished,
                                       [waiter, outcome = outcome, connection](const QVariant &value, bool dismissed) {
                                           // local copies: disconnecting may free this functor's own captures
                                           const std::shared_ptr<OverlayOutcome> kept = outcome;
                                           const std::shared_ptr<QMetaObject::Connection> link = connection;
                                           const std::coroutine_handle<> resumeMe = waiter;
                                           QObject::disconnect(*link);
                                           if (kept->delivered)
                                               return;
                                           kept->delivered = true;
                                           kept->value = value;
                                           kept->dismissed = dismissed;
                                           // The resume is posted to the application object
                                           // because calls queued on the dialog would be lost if
                                           // it is being destroyed.
                                           QMetaObject::invokeMethod(
                                               QCoreApplication::instance(), [resumeMe]() { resumeMe.resume(); },
                                               Qt::QueuedConnection);
                                       });
    }
    void await_resume() const noexcept {}
};
} // namespace

// A dialog that has already finished keeps no result, so a late call gets an invalid QVariant;
// call this before it can close.
QCoro::Task<QVariant> QX_OverlayDialog::result()
{
    if (m_done)
        co_return QVariant();
    auto outcome = std::make_shared<OverlayOutcome>();
    // a named awaiter: GCC 12 mishandles the lifetime of a temporary awaiter that owns a shared_ptr
    OverlayFinished finishedAwaiter{this, outcome};
    co_await finishedAwaiter;
    // Only the shared outcome is read after the wait, since the dialog may be gone by then.
    co_return outcome->dismissed ? QVariant() : outcome->value;
}
