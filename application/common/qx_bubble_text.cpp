// The chat bubble and its painter.
#include "common/qx_bubble_text.h"
#include "common/qx_safe_text_document.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QTextDocument>
#include <cmath>

QPainterPath SpecialChatBubbleThree::path(const QSizeF &size) const
{
    const qreal w = size.width();
    const qreal h = size.height();
    QPainterPath p;
    if (isSender()) {
        p.moveTo(20, 0);
        p.quadTo(0, 0, 0, 15);
        p.lineTo(0, h - 15);
        p.quadTo(0, h, 20, h);
        if (tail) {
            p.lineTo(w - 30, h);
            p.quadTo(w - 15, h, w - 15, h - 6);
            p.quadTo(w - 10, h, w, h);
            p.quadTo(w - 8, h, w - 10, h - 15);
        } else {
            p.lineTo(w - 30, h);
            p.quadTo(w - 10, h, w - 10, h - 15);
        }
        p.lineTo(w - 10, 15);
        p.quadTo(w - 10, 0, w - 30, 0);
    } else {
        p.moveTo(30, 0);
        p.quadTo(10, 0, 10, 15);
        if (tail) {
            p.lineTo(10, h - 15);
            p.quadTo(8, h, 0, h);
            p.quadTo(10, h, 15, h - 6);
            p.quadTo(15, h, 30, h);
        } else {
            p.lineTo(10, h - 15);
            p.quadTo(10, h, 30, h);
        }
        p.lineTo(w - 20, h);
        p.quadTo(w, h, w, h - 15);
        p.lineTo(w, 15);
        p.quadTo(w, 0, w - 20, 0);
    }
    p.closeSubpath();
    return p;
}

void SpecialChatBubbleThree::paint(QPainter &painter, const QSizeF &size) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // a filled path is the anti-aliased form of "clip to the outline, fill the rectangle"
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(path(size));
    painter.restore();
}

QX_Text_Bubble::QX_Text_Bubble(bool isSender_, QWidget *child_, const QColor &color_, bool tail_, QWidget *parent)
    : QWidget(parent), isSender(isSender_), child(child_), color(color_), tail(tail_)
{
    setObjectName(QStringLiteral("QX_Text_Bubble"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    if (child) {
        child->setParent(this);
        child->installEventFilter(this);
        child->show();
    }
}

int QX_Text_Bubble::maxContentWidth() const
{
    const QWidget *w = m_window ? m_window.data() : window();
    return qMax(1, int(std::floor(0.7 * (w && w != this ? w->width() : 800))));
}

int QX_Text_Bubble::naturalChildWidth() const
{
    if (!child)
        return 0;
    // a wrapping label asks for less than its text needs: measure the text on one line per paragraph
    if (auto *label = qobject_cast<QLabel *>(child); label && label->wordWrap()) {
        // only our own rich text (Qt::RichText, set through qx::setOwnRichText) is measured as HTML; a label still
        // in AutoText may hold outside text that is shown plain once the label is polished
        qx::SafeTextDocument doc;
        doc.setDefaultFont(label->font());
        doc.setDocumentMargin(0);
        if (label->textFormat() == Qt::RichText)
            doc.setHtml(label->text());
        else
            doc.setPlainText(label->text());
        const QMargins m = label->contentsMargins();
        return int(std::ceil(doc.idealWidth())) + m.left() + m.right() + 2 * label->margin() + 1;
    }
    return qMax(child->sizeHint().width(), child->minimumWidth());
}

int QX_Text_Bubble::childHeight(int childWidth) const
{
    if (!child)
        return 0;
    int h = child->hasHeightForWidth() ? child->heightForWidth(childWidth) : -1;
    if (h < 0)
        h = child->sizeHint().height();
    return qMax(h, child->minimumHeight());
}

QX_Text_Bubble::Geometry QX_Text_Bubble::layoutFor(int width) const
{
    const int padding = 2 * kChildPadding;
    int content = qMin(naturalChildWidth() + padding, maxContentWidth());
    if (width >= 0)
        content = qMin(content, width - 2 * kOuterX - kMargin - kTailMargin);
    content = qMax(content, padding + 1);
    const int childW = content - padding;
    const int childH = childHeight(childW);
    const int bubbleW = content + kMargin + kTailMargin;
    const int bubbleH = childH + 2 * kMargin;
    const int total = width >= 0 ? width : bubbleW + 2 * kOuterX;
    Geometry g;
    const int x = isSender ? total - kOuterX - bubbleW : kOuterX;
    g.bubble = QRect(x, kOuterY, bubbleW, bubbleH);
    const int left = isSender ? kMargin : kTailMargin;
    g.child = QRect(x + left + kChildPadding, kOuterY + kMargin, childW, childH);
    return g;
}

QRect QX_Text_Bubble::bubbleRect() const
{
    return m_geometry.bubble;
}

QRect QX_Text_Bubble::childRect() const
{
    return m_geometry.child;
}

void QX_Text_Bubble::relayout()
{
    // measuring asks the child for its height at a width; a word-wrapping label lays its text out again for that and
    // asks for a repaint, so measuring in paintEvent would paint for ever: the geometry is measured here only
    const Geometry g = layoutFor(width());
    if (g.bubble != m_geometry.bubble)
        update();
    m_geometry = g;
    if (child && child->geometry() != g.child)
        child->setGeometry(g.child);
}

QSize QX_Text_Bubble::sizeHint() const
{
    const Geometry g = layoutFor(-1);
    return QSize(g.bubble.width() + 2 * kOuterX, g.bubble.height() + 2 * kOuterY);
}

QSize QX_Text_Bubble::minimumSizeHint() const
{
    return QSize(2 * kOuterX + kMargin + kTailMargin + 2 * kChildPadding + 1, 2 * kOuterY + 2 * kMargin);
}

int QX_Text_Bubble::heightForWidth(int width) const
{
    return layoutFor(width).bubble.height() + 2 * kOuterY;
}

void QX_Text_Bubble::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect r = bubbleRect();
    p.translate(r.topLeft());
    SpecialChatBubbleThree(color, Qt::AlignTop | (isSender ? Qt::AlignRight : Qt::AlignLeft), tail).paint(p, r.size());
}

void QX_Text_Bubble::resizeEvent(QResizeEvent *)
{
    relayout();
}

bool QX_Text_Bubble::event(QEvent *event)
{
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        watchWindow();
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        relayout();
    }
    return QWidget::event(event);
}

bool QX_Text_Bubble::eventFilter(QObject *watched, QEvent *event)
{
    // the window's width sets the widest bubble; the child's own size changes move it
    if ((watched == m_window && event->type() == QEvent::Resize) ||
        (watched == child && event->type() == QEvent::LayoutRequest)) {
        updateGeometry();
        relayout();
    }
    return QWidget::eventFilter(watched, event);
}

void QX_Text_Bubble::watchWindow()
{
    QWidget *w = window();
    if (w == m_window || w == this)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = w;
    m_window->installEventFilter(this);
    updateGeometry();
}
