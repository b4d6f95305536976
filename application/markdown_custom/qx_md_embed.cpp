#include "markdown_custom/qx_md_embed_p.h"

#include <QFontMetrics>
#include <QTextDocument>

namespace qx_md_blocks {

EmbedGeometry embedGeometry(const MdEmbed &embed, const QTextFormat &format, qreal availableWidth)
{
    EmbedGeometry g;
    g.content = embed.size(availableWidth);
    const qreal d = embed.descent();
    if (d <= 0) {
        g.box = g.content;
        return g;
    }
    const QFontMetrics fm(format.toCharFormat().font());
    if (format.toCharFormat().verticalAlignment() != QTextCharFormat::AlignMiddle) {
        // the descent fits in the line's own: reserve the part above the baseline, draw the rest below it
        g.box = QSizeF(g.content.width(), g.content.height() - d);
        return g;
    }
    // centred on half the x-height by the layout: pad so that the baseline falls where the formula's does
    const qreal halfX = fm.xHeight() / 2.0;
    const qreal above = g.content.height() - d;
    const qreal below = qMax(d, above - halfX);
    g.box = QSizeF(g.content.width(), 2 * below + halfX);
    g.contentTop = below + halfX - above;
    return g;
}

MdEmbedHandler::MdEmbedHandler(const std::vector<std::shared_ptr<MdEmbed>> *embeds, QObject *parent)
    : QObject(parent), m_embeds(embeds)
{
}

const MdEmbed *MdEmbedHandler::embed(const QTextFormat &format) const
{
    const int index = format.intProperty(kEmbedIndex);
    if (index < 0 || index >= int(m_embeds->size()))
        return nullptr;
    return (*m_embeds)[index].get();
}

QSizeF MdEmbedHandler::intrinsicSize(QTextDocument *doc, int, const QTextFormat &format)
{
    const MdEmbed *e = embed(format);
    return e ? embedGeometry(*e, format, doc->textWidth()).box : QSizeF();
}

void MdEmbedHandler::drawObject(QPainter *painter, const QRectF &rect, QTextDocument *doc, int,
                                const QTextFormat &format)
{
    const MdEmbed *e = embed(format);
    if (!e)
        return;
    const EmbedGeometry g = embedGeometry(*e, format, doc->textWidth());
    e->paint(painter, QRectF(QPointF(rect.left(), rect.top() + g.contentTop), g.content));
}

} // namespace qx_md_blocks
