#include "app/qx_chat_messages.h"

#include <QEvent>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

#include "common/qx_frame_clock.h"
#include "common/qx_theme_style.h"
#include "markdown_custom/qx_markdown_view.h"

// ---- answer view -------------------------------------------------------------------------------------------------

namespace {
bool s_paced = true;
}

void ChatAnswerView::setPaced(bool paced)
{
    s_paced = paced;
}

ChatAnswerView::ChatAnswerView(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    m_view = new QX_MarkdownView(this);
    layout->addWidget(m_view);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_nextTurn.setSingleShot(true);
    connect(&m_nextTurn, &QTimer::timeout, this, &ChatAnswerView::showQueued);
}

QString ChatAnswerView::shownPart(QStringView text)
{
    QString out;
    out.reserve(qMin(text.size(), kLongestShownLine + 16));
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype lineEnd = text.indexOf(u'\n', pos);
        const qsizetype end = lineEnd < 0 ? text.size() : lineEnd;
        const qsizetype room = qMax<qsizetype>(0, kLongestShownLine - m_lineLength);
        const qsizetype take = qMin(end - pos, room);
        out += text.mid(pos, take);
        if (end - pos > take && !m_lineCut) {
            out += kCutMark;
            m_lineCut = true;
        }
        m_lineLength += end - pos;
        if (lineEnd < 0)
            break;
        out += u'\n';
        m_lineLength = 0;
        m_lineCut = false;
        pos = lineEnd + 1;
    }
    return out;
}

void ChatAnswerView::setMarkdown(const QString &text)
{
    m_shown = text;
    m_lineLength = 0;
    m_lineCut = false;
    static_cast<QX_MarkdownView *>(m_view)->setMarkdown(shownPart(text));
    updateGeometry();
    emit contentResized();
}

void ChatAnswerView::appendMarkdown(const QString &text)
{
    if (text.isEmpty())
        return;
    m_shown += text;
    const QString part = shownPart(text);
    if (part.isEmpty())
        return; // the rest of a line already cut
    static_cast<QX_MarkdownView *>(m_view)->appendMarkdown(part);
    updateGeometry();
    emit contentResized();
}

QString ChatAnswerView::markdown() const
{
    return m_shown;
}

bool ChatAnswerView::continuesShown(const QString &whole) const
{
    if (whole.size() < m_shown.size())
        return false;
    // not the whole prefix: comparing megabytes at every frame would cost more than showing the piece
    const qsizetype n = qMin<qsizetype>(m_shown.size(), 256);
    return QStringView(whole).mid(m_shown.size() - n, n) == QStringView(m_shown).right(n);
}

void ChatAnswerView::showWhole(const QString &whole)
{
    if (continuesShown(whole))
        appendMarkdown(whole.mid(m_shown.size()));
    else
        setMarkdown(whole);
}

void ChatAnswerView::queueShow()
{
    m_hasQueued = true;
    if (!s_paced) {
        if (!m_nextTurn.isActive())
            m_nextTurn.start(0);
        return;
    }
    // On the shared frame clock: the answer and whatever else animates in the window (a spinner) are marked dirty
    // in the same turn and painted together. The first piece after a pause shows on the clock's next frame; the
    // view lets go of the clock at the first frame with nothing new.
    QX_FrameClock &clock = QX_FrameClock::instance();
    if (!clock.isHeld(this))
        clock.hold(this, [this] {
            if (m_hasQueued)
                showQueued();
            else
                QX_FrameClock::instance().release(this);
        });
}

void ChatAnswerView::showQueued()
{
    if (!std::exchange(m_hasQueued, false))
        return;
    if (m_stream)
        showWhole(m_stream->latest());
    // The new height goes up through the row's layouts to the list now, so that the answer, the rows it moves and
    // the scroll bar are laid out in this turn and drawn in one repaint of the window, not one per layout step
    // (each step posts the request of the next one, which a single delivery leaves for a later turn).
    for (int step = 0; step < kLayoutSteps; ++step)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

void ChatAnswerView::follow(ChatAnswerStream *stream)
{
    if (!stream)
        return;
    m_stream = stream;
    if (!stream->latest().isEmpty())
        showWhole(stream->latest());
    connect(stream, &ChatAnswerStream::pushed, this, &ChatAnswerView::queueShow);
}

int ChatAnswerView::heightForWidth(int width) const
{
    return layout()->totalHeightForWidth(width);
}

QSize ChatAnswerView::sizeHint() const
{
    return layout()->totalSizeHint();
}

void ChatAnswerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
}

// ---- input ---------------------------------------------------------------------------------------------------------

ChatInputEdit::ChatInputEdit(QWidget *parent) : QPlainTextEdit(parent)
{
    setFrameShape(QFrame::NoFrame);
    setTabChangesFocus(true);
}

void ChatInputEdit::keyPressEvent(QKeyEvent *event)
{
    // only the main Enter key sends; the keypad's Enter types like any other key
    if (event->key() == Qt::Key_Return) {
        if (event->modifiers() & Qt::ShiftModifier) {
            insertPlainText(QStringLiteral("\n"));
            event->accept();
            return;
        }
        if (!(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
            event->accept();
            emit sendRequested();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

// ---- message list --------------------------------------------------------------------------------------------------

ChatMessageList::ChatMessageList(std::function<int()> rowCount, RowBuilder builder,
                                 std::function<int(int, int)> estimate, QWidget *parent)
    : QAbstractScrollArea(parent), m_rowCount(std::move(rowCount)), m_builder(std::move(builder)),
      m_estimate(std::move(estimate))
{
    setObjectName(QStringLiteral("chatMessageList"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(30);
    // the kit's thin bar in both looks (the rows are the page's widgets: the sheet goes on the bar alone)
    qx_style::applyScrollBar(verticalScrollBar());
}

int ChatMessageList::measure(QWidget *w, int width) const
{
    if (w->hasHeightForWidth())
        return qMax(1, w->heightForWidth(width));
    return qMax(1, w->sizeHint().height());
}

void ChatMessageList::syncHeights()
{
    const int count = qMax(0, m_rowCount());
    const int width = viewport()->width();
    if (width != m_width) {
        // another width: every height is estimated again and the rows on screen are measured anew
        m_width = width;
        m_heights.assign(size_t(count), -1);
        m_measured.assign(size_t(count), 0);
        m_total = 0;
    }
    if (int(m_heights.size()) > count) {
        m_heights.resize(size_t(count));
        m_measured.resize(size_t(count));
        m_total = 0;
        for (int h : m_heights)
            m_total += qMax(0, h);
    }
    while (int(m_heights.size()) < count) {
        m_heights.push_back(-1);
        m_measured.push_back(0);
    }
    for (int i = 0; i < count; ++i)
        if (m_heights[size_t(i)] < 0) {
            const int h = qMax(1, m_estimate ? m_estimate(count - 1 - i, m_width) : 60);
            m_heights[size_t(i)] = h;
            m_total += h;
        }
}

int ChatMessageList::heightOf(int index)
{
    return m_heights[size_t(index)];
}

void ChatMessageList::reset()
{
    for (QWidget *w : std::as_const(m_built)) {
        w->hide();
        w->deleteLater();
    }
    m_built.clear();
    m_heights.clear();
    m_measured.clear();
    m_total = 0;
    m_offset = 0;
    m_anchorIndex = -1;
    layoutRows();
}

void ChatMessageList::rowsAdded()
{
    // the new rows are the newest: display indices at the end; the built widgets keep their indices
    layoutRows();
}

void ChatMessageList::rowChanged(int row)
{
    const int count = int(m_heights.size());
    const int index = count - 1 - row;
    if (index < 0 || index >= count)
        return;
    m_measured[size_t(index)] = 0;
    layoutRows();
}

void ChatMessageList::rebuildRow(int row)
{
    const int index = int(m_heights.size()) - 1 - row;
    if (QWidget *w = m_built.take(index)) {
        w->hide();
        w->removeEventFilter(this);
        w->deleteLater();
    }
    if (index >= 0 && index < int(m_measured.size()))
        m_measured[size_t(index)] = 0;
    layoutRows();
}

void ChatMessageList::jumpTo(double offsetFromNewest)
{
    m_offset = qMax(0.0, offsetFromNewest);
    m_anchorIndex = -1;
    layoutRows();
}

void ChatMessageList::showRowAt(int row, int y)
{
    syncHeights();
    const int index = int(m_heights.size()) - 1 - row;
    if (index < 0 || index >= int(m_heights.size())) {
        layoutRows();
        return;
    }
    m_anchorIndex = index;
    m_anchorY = y;
    layoutRows();
}

void ChatMessageList::layoutRows()
{
    if (m_inLayout)
        return;
    if (m_anchorIndex < 0) {
        layoutPass();
        return;
    }
    // the anchored row keeps its place: the offset from the newest end is reckoned from it, and again after rows
    // measured on the way changed the heights it was reckoned from
    syncHeights();
    const int count = int(m_heights.size());
    if (m_anchorIndex >= count) {
        m_anchorIndex = -1;
        layoutPass();
        return;
    }
    for (int pass = 0; pass < 4; ++pass) {
        long long below = 0;
        for (int i = m_anchorIndex + 1; i < count; ++i)
            below += m_heights[size_t(i)];
        const double offset =
            qMax(0.0, double(m_anchorY + below + m_heights[size_t(m_anchorIndex)] - viewport()->height()));
        m_offset = offset;
        layoutPass();
        const QWidget *w = m_built.value(m_anchorIndex, nullptr);
        if (!w || w->y() == m_anchorY || m_offset != offset)
            break; // standing, or the list ends before it could
    }
}

int ChatMessageList::topRow(int *y) const
{
    int best = -1;
    int bestY = 0;
    for (auto it = m_built.cbegin(); it != m_built.cend(); ++it) {
        const QWidget *w = it.value();
        if (!w->isVisibleTo(viewport()) || w->geometry().bottom() < 0)
            continue;
        if (best < 0 || it.key() < best) {
            best = it.key();
            bestY = w->y();
        }
    }
    if (y)
        *y = bestY;
    return best < 0 ? -1 : int(m_heights.size()) - 1 - best;
}

void ChatMessageList::resetKeepingView()
{
    int y = 0;
    const int row = topRow(&y);
    reset();
    if (row >= 0)
        showRowAt(row, y);
}

QWidget *ChatMessageList::rowWidget(int row) const
{
    const int index = int(m_heights.size()) - 1 - row;
    return m_built.value(index, nullptr);
}

bool ChatMessageList::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::LayoutRequest && !m_inLayout) {
        for (auto it = m_built.cbegin(); it != m_built.cend(); ++it)
            if (it.value() == watched) {
                m_measured[size_t(it.key())] = 0;
                // at once, in the same turn as the change: the rows are placed before the window is drawn
                layoutRows();
                break;
            }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void ChatMessageList::layoutPass()
{
    if (m_inLayout)
        return;
    m_inLayout = true;
    syncHeights();
    const int count = int(m_heights.size());
    const int viewHeight = viewport()->height();
    const int width = m_width;
    QHash<int, QWidget *> keep;

    auto place = [&](int index) -> int {
        QWidget *w = m_built.take(index);
        if (!w) {
            w = m_builder ? m_builder(viewport(), count - 1 - index) : nullptr;
            if (!w)
                w = new QWidget(viewport());
            w->setParent(viewport());
            w->installEventFilter(this);
            m_measured[size_t(index)] = 0;
        }
        if (!m_measured[size_t(index)]) {
            const int h = measure(w, width);
            m_total += h - m_heights[size_t(index)];
            m_heights[size_t(index)] = h;
            m_measured[size_t(index)] = 1;
        }
        keep.insert(index, w);
        return m_heights[size_t(index)];
    };

    const long long maxOffset = qMax(0LL, m_total - viewHeight);
    m_offset = qBound(0.0, m_offset, double(maxOffset));
    if (m_total <= viewHeight) {
        // shrink-wrapped: the rows stand from the top
        int y = 0;
        for (int index = 0; index < count; ++index) {
            const int h = place(index);
            keep.value(index)->setGeometry(0, y, width, h);
            keep.value(index)->show();
            y += h;
        }
    } else {
        long long bottom = viewHeight + (long long)m_offset;
        for (int index = count - 1; index >= 0 && bottom > 0; --index) {
            const int estimate = heightOf(index);
            if (bottom - estimate >= viewHeight) {
                bottom -= estimate; // below the screen
                continue;
            }
            const int h = place(index);
            QWidget *w = keep.value(index);
            w->setGeometry(0, int(bottom - h), width, h);
            w->show();
            bottom -= h;
        }
    }
    for (QWidget *w : std::as_const(m_built)) {
        w->hide();
        w->removeEventFilter(this);
        w->deleteLater();
    }
    m_built = keep;
    updateBar();
    m_inLayout = false;
}

void ChatMessageList::updateBar()
{
    const int viewHeight = viewport()->height();
    const int max = int(qMax(0LL, m_total - viewHeight));
    m_offset = qBound(0.0, m_offset, double(max));
    m_settingBar = true;
    QScrollBar *bar = verticalScrollBar();
    bar->setRange(0, max);
    bar->setPageStep(viewHeight);
    bar->setValue(max - int(m_offset));
    m_settingBar = false;
}

void ChatMessageList::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    layoutRows();
}

void ChatMessageList::scrollContentsBy(int, int)
{
    if (m_settingBar)
        return;
    QScrollBar *bar = verticalScrollBar();
    m_offset = double(bar->maximum() - bar->value());
    m_anchorIndex = -1; // the user moved the view
    layoutRows();
}
