/*
 * Draws a fixed-size card and lays cards out in a sideways scrolling band. Title and body are cut
 * to the inner width once, in the constructor, so a card does not follow later text changes. The
 * frame reads the theme at each paint, but the icons carry their colour and are rebuilt when the
 * palette changes.
 */
#include "backends/qx_be_odm_card.h"

#include "common/qx_card_shadow.h"
#include "common/qx_font.h"
#include "common/qx_icon_button.h"
#include "common/qx_icons.h"
#include "common/qx_theme_style.h"
#include "state/root_state.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>

namespace {
constexpr int kPadding = 12;
constexpr int kRadius = 15;
} // namespace

// Lays out each paragraph at the given width and joins the wrapped lines with explicit line
// breaks, so the label needs no word wrap of its own. No room, in width or in lines, gives an
// empty text.
QString cutToLines(const QString &text, const QFont &font, int width, int maxLines)
{
    if (maxLines <= 0 || width <= 0)
        return {};
    const QFontMetrics fm(font);
    QStringList kept;
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    for (int p = 0; p < paragraphs.size(); ++p) {
        QTextLayout layout(paragraphs[p], font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        bool any = false;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The line's length is known only once its width is set, so this comes before
            // textLength().
            line.setLineWidth(width);
            any = true;
            const QString piece = paragraphs[p].mid(line.textStart(), line.textLength());
            // Checked when a further line turns up, so a text of exactly maxLines lines gets no
            // ellipsis. With maxLines 2, "a\nb\nc" keeps a and b, then c turns the last line into
            // "b…". If the added "…" does not fit, elidedText shortens the line and puts its own
            // at the end.
            if (kept.size() == maxLines) {
                layout.endLayout();
                kept.last() = fm.elidedText(kept.last() + QChar(0x2026), Qt::ElideRight, width);
                return kept.join(QLatin1Char('\n'));
            }
            kept << piece.trimmed();
        }
        layout.endLayout();
        // A paragraph that gave no line still counts as an empty one, which keeps blank lines
        // within the limit.
        if (!any) {
            if (kept.size() == maxLines) {
                kept.last() = fm.elidedText(kept.last() + QChar(0x2026), Qt::ElideRight, width);
                return kept.join(QLatin1Char('\n'));
            }
            kept << QString();
        }
    }
    return kept.join(QLatin1Char('\n'));
}

OdmCard::OdmCard(const QString &title, const QString &body, int maxLines, const QList<OdmCardAction> &actions,
                 QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("odmCard"));
    setFixedSize(kWidth, kHeight);
    QX_CardShadow::addGrey(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPadding, 10, kPadding, 8);
    layout->setSpacing(4);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("cardTitle"));
    m_title->setFont(qxPixelFont(18, true));
    // The inner width is 300 - 2 * 12 = 276 px. The uncut title goes into a property, from which
    // title() reads it.
    m_title->setText(QFontMetrics(m_title->font()).elidedText(title, Qt::ElideRight, kWidth - 2 * kPadding));
    m_title->setProperty("fullText", title);
    layout->addWidget(m_title);
    auto *rule = new QWidget(this);
    rule->setObjectName(QStringLiteral("cardDivider"));
    rule->setFixedHeight(1);
    rule->setAutoFillBackground(true);
    rule->setBackgroundRole(QPalette::Mid);
    layout->addWidget(rule);
    m_body = new QLabel(this);
    m_body->setObjectName(QStringLiteral("cardBody"));
    m_body->setFont(qxPixelFont(14));
    m_body->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Must use the label's own font and inner width, or the breaks would not match what is drawn.
    m_body->setText(cutToLines(body, m_body->font(), kWidth - 2 * kPadding, maxLines));
    layout->addWidget(m_body, 1);

    auto *icons = new QHBoxLayout;
    icons->setSpacing(4);
    icons->addStretch(1);
    for (const OdmCardAction &a : actions) {
        // Created without an icon; restyleIcons sets it from the name kept in m_icons, here and
        // after a palette change.
        auto *b = new QX_IconButton(24, 24, QIcon(), a.onTap, this);
        b->setObjectName(a.objectName);
        if (a.onTap)
            b->setCursor(Qt::PointingHandCursor);
        icons->addWidget(b);
        m_icons << qMakePair(b, a.icon);
    }
    layout->addLayout(icons);
    restyleIcons();
}

QString OdmCard::title() const
{
    return m_title->property("fullText").toString();
}

QString OdmCard::shownBody() const
{
    return m_body->text();
}

void OdmCard::restyleIcons()
{
    QColor color = qx_theme::theme().textColor;
    color.setAlphaF(0.6);
    for (const auto &icon : m_icons)
        icon.first->setIcon(qxIcon(icon.second, color, 20));
}

void OdmCard::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        restyleIcons();
}

void OdmCard::paintEvent(QPaintEvent *)
{
    const qx_theme_color &c = qx_theme::theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(c.borderColor, 1));
    p.setBrush(c.backgroundColor);
    // A 1 px pen is centred on its path, so the half-pixel inset keeps the outline inside the
    // widget and on whole pixels.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}

QWidget *makeCardBand(const QList<QWidget *> &cards, int height, QWidget *parent)
{
    auto *area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setFixedHeight(height);
    // Without vertical scrolling the height must hold the whole strip: a 160 px card needs 160 + 8
    // + 8 = 176 px, plus room for the horizontal bar.
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidgetResizable(true);
    area->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    qx_style::applyScrollBars(area); // the kit's thin bar in both looks
    auto *strip = new QWidget;
    strip->setObjectName(QStringLiteral("cardStrip"));
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(4, 8, 8, 8);
    row->setSpacing(16);
    // The layout moves the cards into the strip, which then owns them; the stretch after them
    // keeps a short row at the left.
    for (QWidget *card : cards)
        row->addWidget(card, 0, Qt::AlignTop);
    row->addStretch(1);
    area->setWidget(strip);
    return area;
}
