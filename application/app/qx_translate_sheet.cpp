/*
 * Builds the bottom sheet that shows a streamed translation, and the helpers that make, fill and
 * scroll a markdown view. Each text handed to showText is the whole translation so far; while a
 * run streams it waits in m_pendingText for the frame clock, which calls showPendingText to append
 * or replace it in the view. m_stoptranslate chooses between that path and showing at once, and
 * between the stop control and the copy button. The sheet runs no translation itself: a confirmed
 * stop goes out through the m_onStop callback.
 */
#include "app/qx_translate_sheet.h"

#include "common/qx_common.h"
#include "common/qx_font.h"
#include "common/qx_frame_clock.h"
#include "common/qx_icons.h"
#include "common/qx_overlay.h"
#include "common/qx_progress.h"
#include "common/qx_theme_style.h"
#include "markdown_custom/qx_markdown_view.h"
#include "shell/app_localizations.h"
#include "state/root_state.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
const QColor kStopRed(0xF4, 0x43, 0x36);
} // namespace

// ---- the stop control ----------------------------------------------------------------------------------------------

QX_RunStopControl::QX_RunStopControl(const QString &text, QWidget *parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto *spinner = new QX_CircularProgress(this, 16);
    spinner->setFixedSize(16, 16);
    row->addWidget(spinner, 0, Qt::AlignVCenter);
    m_label = new QLabel(text, this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setFont(qxPixelFont(14, true));
    m_label->setStyleSheet(QStringLiteral("color: %1;").arg(kStopRed.name()));
    row->addWidget(m_label, 0, Qt::AlignVCenter);
}

void QX_RunStopControl::setText(const QString &text)
{
    m_label->setText(text);
}

QString QX_RunStopControl::text() const
{
    return m_label->text();
}

// A press dragged off the control and released elsewhere emits nothing, as with an ordinary
// button.
void QX_RunStopControl::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QWidget::mouseReleaseEvent(event);
}

// Ownership runs down the tree: the parent owns the scroll area, which takes the holder in
// setWidget, and the holder owns the view handed back through *view. The stretch below the view
// takes the spare height.
QScrollArea *makeMarkdownScroll(const QString &viewName, const QMargins &margins, QX_MarkdownView **view,
                                QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    qx_style::applyScrollBar(scroll->verticalScrollBar()); // the kit's thin bar in both looks
    auto *holder = new QWidget;
    holder->setStyleSheet(QStringLiteral("background: transparent;"));
    auto *holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(margins);
    *view = new QX_MarkdownView(holder);
    (*view)->setObjectName(viewName);
    holderLayout->addWidget(*view);
    holderLayout->addStretch(1);
    scroll->setWidget(holder);
    return scroll;
}

void scrollToEndLater(QScrollArea *area)
{
    QPointer<QScrollArea> guard(area);
    // The maximum is read when the timer fires, not at the call: straight after a text change the
    // bar may still have its old range, and the scroll would stop short of the new end.
    QTimer::singleShot(0, area, [guard]() {
        if (guard)
            guard->verticalScrollBar()->setValue(guard->verticalScrollBar()->maximum());
    });
}

void followEnd(QScrollArea *area, bool *follow, QObject *context)
{
    QScrollBar *bar = area->verticalScrollBar();
    // When growing content raises the maximum from 400 to 650, say, the bar moves to 650. The
    // lambda keeps the pointer and reads *follow at each change, so the owner can switch following
    // on again later.
    QObject::connect(bar, &QScrollBar::rangeChanged, context, [bar, follow](int, int max) {
        if (*follow)
            bar->setValue(max);
    });
    // Qt emits actionTriggered for wheel, key and drag moves but not for setValue, so the jump
    // above does not switch following off.
    QObject::connect(bar, &QScrollBar::actionTriggered, context, [follow]() { *follow = false; });
}

void showGrowingMarkdown(QX_MarkdownView *view, const QString &text)
{
    const QString &shown = view->markdown();
    if (text == shown)
        return;
    // With "Hello" shown, "Hello world" appends just " world", while "Help" replaces the whole
    // text. An empty view has to be ruled out first, since every text starts with an empty one.
    if (!shown.isEmpty() && text.startsWith(shown))
        view->appendMarkdown(text.mid(shown.size()));
    else
        view->setMarkdown(text);
}

// ---- the sheet -----------------------------------------------------------------------------------------------------

TranslateBootomSheet::TranslateBootomSheet(bool stoptranslate, std::function<void()> onStop,
                                           std::function<void()> onCopy, QWidget *parent)
    : QWidget(parent), m_stoptranslate(stoptranslate), m_onStop(std::move(onStop)), m_onCopy(std::move(onCopy))
{
    setObjectName(QStringLiteral("TranslateBootomSheet"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // the title row
    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 0);
    m_title = new QLabel(zhEn("译文", "Translation:"), this);
    m_title->setObjectName(QStringLiteral("translateTitle"));
    m_title->setFont(qxPixelFont(22, true));
    titleRow->addWidget(m_title, 1);
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("sheetClose"));
    m_close->setAutoRaise(true);
    m_close->setIconSize(QSize(24, 24));
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setToolTip(zhEn("关闭", "Close"));
    connect(m_close, &QToolButton::clicked, this, &TranslateBootomSheet::closeSheet);
    titleRow->addWidget(m_close);
    column->addLayout(titleRow);

    // the action row: the stop control while the run streams, else the copy button at the right end
    auto *actions = new QHBoxLayout;
    actions->setContentsMargins(0, 0, 0, 0);
    m_stop = new QX_RunStopControl(zhEn("停止翻译", "Stop translate"), this);
    m_stop->setObjectName(QStringLiteral("stopTranslate"));
    // QCoro starts a task when it is called, so askStop gets to its question though the returned
    // task is dropped.
    connect(m_stop, &QX_RunStopControl::clicked, this, [this]() { askStop(); }); // not awaited
    actions->addWidget(m_stop);
    actions->addStretch(1);
    m_copy = new QToolButton(this);
    m_copy->setObjectName(QStringLiteral("copyTranslation"));
    m_copy->setAutoRaise(true);
    m_copy->setIconSize(QSize(24, 24));
    m_copy->setCursor(Qt::PointingHandCursor);
    m_copy->setToolTip(zhEn("复制", "Copy"));
    connect(m_copy, &QToolButton::clicked, this, [this]() {
        if (m_onCopy)
            m_onCopy();
    });
    actions->addWidget(m_copy);
    auto *actionBox = new QWidget(this);
    actionBox->setFixedHeight(32);
    actionBox->setLayout(actions);
    column->addWidget(actionBox);

    // the framed text
    m_frame = new QWidget(this);
    m_frame->setObjectName(QStringLiteral("translateFrame"));
    // applyTheme sets the border by stylesheet, and this attribute has the widget paint it; the
    // 1-pixel layout margins keep the scroll area from covering it.
    m_frame->setAttribute(Qt::WA_StyledBackground);
    auto *frameLayout = new QVBoxLayout(m_frame);
    frameLayout->setContentsMargins(1, 1, 1, 1);
    m_scroll = makeMarkdownScroll(QStringLiteral("translateView"), QMargins(16, 12, 16, 12), &m_view, m_frame);
    // a translation may stream up to the client's bound: built a slice per frame, followed while it streams
    m_view->setBuildSlice(kMarkdownSliceChars);
    followEnd(m_scroll, &m_followEnd, this);
    frameLayout->addWidget(m_scroll);
    column->addWidget(m_frame, 1);

    setStoptranslate(stoptranslate);
    applyTheme();
    connect(&rootStore(), &RootStore::changed, this, &TranslateBootomSheet::applyTheme);
}

TranslateBootomSheet *TranslateBootomSheet::showSheet(bool stoptranslate, std::function<void()> onStop,
                                                      std::function<void()> onCopy, const QString &text,
                                                      QWidget *context)
{
    auto *sheet = new TranslateBootomSheet(stoptranslate, std::move(onStop), std::move(onCopy));
    showBottomSheet(sheet, context, 0.85);
    sheet->showText(text);
    return sheet;
}

void TranslateBootomSheet::applyTheme()
{
    const qx_theme_color &t = qx_theme::theme();
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(t.textColor.name()));
    m_close->setIcon(qxIcon(QStringLiteral("close"), t.textColor, 24));
    m_copy->setIcon(qxIcon(QStringLiteral("copy"), QColor(0x1E, 0x88, 0xE5), 24));
    // The id selector keeps the border on the frame; without it the rule would reach the widgets
    // inside as well.
    m_frame->setStyleSheet(
        QStringLiteral("#translateFrame { border: 1px solid %1; border-radius: 8px; }").arg(t.borderColor.name()));
}

void TranslateBootomSheet::showText(const QString &text)
{
    // while a run streams, what came in a frame reaches the view as one piece: however many pieces arrive, the view
    // lays out at most once a frame
    m_pendingText = text;
    if (!m_stoptranslate) {
        showPendingText();
        return;
    }
    QPointer<TranslateBootomSheet> self(this);
    QX_FrameClock::instance().hold(this, [self]() {
        if (self)
            self->showPendingText();
    });
}

// Called by the frame clock, and directly by showText and setStoptranslate. The hold is released
// first, even with nothing pending, so a direct call also drops a hold taken earlier.
void TranslateBootomSheet::showPendingText()
{
    QX_FrameClock::instance().release(this);
    if (!m_pendingText)
        return;
    // The exchange empties m_pendingText as it hands the text over, so a later call does not show
    // the same text again.
    showGrowingMarkdown(m_view, *std::exchange(m_pendingText, std::nullopt));
    if (m_stoptranslate)
        scrollToEndLater(m_scroll);
}

void TranslateBootomSheet::setStoptranslate(bool on)
{
    // This must come before the flag changes: showPendingText scrolls to the end only while
    // m_stoptranslate is still true, so the run's last text gets that scroll too.
    if (!on)
        showPendingText(); // the run's last text, at once
    m_stoptranslate = on;
    if (on)
        m_followEnd = true; // a run that starts follows its end (what is built after it ends too)
    m_stop->setVisible(on);
    m_copy->setVisible(!on);
}

QCoro::Task<> TranslateBootomSheet::askStop()
{
    QPointer<TranslateBootomSheet> self(this);
    const QString title = zhEn("确认", "Confirm");
    const QString question = zhEn("是否停止生成？", "Stop generation?");
    const std::optional<MessageResult> answer = co_await showMessageAsync(title, question, true, this);
    // While the question is open the sheet may be closed or the run may end by itself, and then
    // onStop must not be called. An empty answer also differs from 1 and so counts as a no.
    if (!self || answer != 1 || !m_stoptranslate)
        co_return;
    if (m_onStop)
        m_onStop();
    // The callback may have led to the sheet being closed, so self is checked once more before a
    // member is touched.
    if (self)
        setStoptranslate(false);
}

void TranslateBootomSheet::closeSheet()
{
    // The sheet keeps no pointer to its dialog, so it climbs its parents to the nearest overlay;
    // under none it does nothing. Returning right after dismiss means w is not read again once the
    // overlay may be going away.
    for (QWidget *w = parentWidget(); w; w = w->parentWidget())
        if (auto *overlay = qobject_cast<QX_OverlayDialog *>(w)) {
            overlay->dismiss();
            return;
        }
}
