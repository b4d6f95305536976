#pragma once
// Private to the answer view: how a text block's document draws and sizes the embeds (formulas, pictures, controls)
// that stand in its text as object characters.
#include "markdown_custom/qx_markdown_nodes.h"

#include <QObject>
#include <QSizeF>
#include <QTextFormat>
#include <QTextObjectInterface>
#include <memory>
#include <vector>

namespace qx_md_blocks {

// The object type of an embed's character, and the property that holds its index in the block's embeds.
constexpr int kEmbedType = QTextFormat::UserObject + 7;
constexpr int kEmbedIndex = QTextFormat::UserProperty + 11;

// Where an embed stands: the box reserved in the line and where its content is drawn inside that box.
struct EmbedGeometry
{
    QSizeF box;
    qreal contentTop = 0;
    QSizeF content;
};

EmbedGeometry embedGeometry(const MdEmbed &embed, const QTextFormat &format, qreal availableWidth);

// Sizes and draws the embeds of one text block's document (the block keeps the embeds, in text order).
class MdEmbedHandler : public QObject, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    MdEmbedHandler(const std::vector<std::shared_ptr<MdEmbed>> *embeds, QObject *parent);
    const MdEmbed *embed(const QTextFormat &format) const;
    QSizeF intrinsicSize(QTextDocument *doc, int, const QTextFormat &format) override;
    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *doc, int, const QTextFormat &format) override;

private:
    const std::vector<std::shared_ptr<MdEmbed>> *m_embeds;
};

} // namespace qx_md_blocks
