#pragma once
// Private to the answer view: a table, its bands of rows and its cells.
#include "markdown_custom/qx_md_build_p.h"

#include <QColor>
#include <QMargins>
#include <QRect>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>
#include <vector>

class QPainter;

namespace qx_md_blocks {

class TableBlock;

// A table cell: its text block inside the cell's padding (the table paints the cell's colour). When the block's
// height may have changed (a formula arrived), the cell has its row measured again.
class TableCell : public QWidget
{
public:
    explicit TableCell(QWidget *table) : QWidget(table), m_layout(new QVBoxLayout(this))
    {
        m_layout->setContentsMargins(kPadding);
    }
    static constexpr QMargins kPadding{10, 6, 10, 6};
    void setBlock(QX_MdTextBlock *block)
    {
        m_block = block;
        m_layout->addWidget(block);
    }
    QX_MdTextBlock *block() const { return m_block; }
    int row = 0;

protected:
    bool event(QEvent *event) override;

private:
    QVBoxLayout *m_layout;
    QX_MdTextBlock *m_block = nullptr;
};

// A band of a few rows of a table: it holds their cells and draws their background. A widget walks all its children
// to find the one under the mouse or the parts they cover; in bands, that is a few rows' cells, not a long table's.
class TableBand : public QWidget
{
public:
    explicit TableBand(TableBlock *table);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TableBlock *m_table;
};

// A table: a grid of cells with a 1-px border around and between them, every column the same share of the width
// (cells wrap their text), every row as high as its highest cell. The places of the rows are kept for the width the
// table is laid out at: a row added under the others (a table that streams) is measured and placed alone.
class TableBlock : public QWidget
{
public:
    TableBlock(QColor border, QColor header, QColor body, QWidget *parent);
    int headerRows = 0;
    int rowCount() const { return int(m_rows.size()); }
    int columnCount() const { return m_columns; }

    // Adds a row under the others (a header row while `header`).
    void appendRow(std::vector<TableCell *> cells, bool header);
    // The widget the cells of the next row are made in.
    QWidget *nextRowParent();
    // Takes the last row out (with its cells).
    void dropLastRow();
    // A cell's text may have changed its height: its row is measured again and the rows below it move.
    void cellChanged(const TableCell *cell);
    // The cells of row `r` show other text (`redraw`: drawn again even when the row keeps its height).
    void rowChanged(int r, bool redraw);
    const std::vector<TableCell *> &lastRow() const { return m_rows.back().cells; }
    // The cell's place (in this widget) at the width the table is laid out at.
    QRect cellRect(int row, int column) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(minimumWidth(), 0); }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    friend class TableBand;
    // Draws the border and the cells' background in `clip` (in the table).
    void paintRows(QPainter &p, const QRect &clip) const;

    static constexpr int kMargin = 1;
    static constexpr int kSpacing = 1;
    static constexpr int kMinColumn = 40;
    static constexpr size_t kBandRows = 16;
    struct Row
    {
        std::vector<TableCell *> cells;
        int hint = 0;   // the height its highest cell asks for at the kept width
        int top = 0;    // where it is placed
        int height = 0; // its placed height (more than the hint when the table is given more than it asks)
    };

    // The columns' left edges and widths at a table width: the width between the borders shared out evenly, the
    // odd pixels spread over the columns.
    void columns(int width, std::vector<int> *x, std::vector<int> *w) const;
    // `space` shared out evenly over `parts`, in 1/256 px: each part rounds the sum so far and passes on the rest.
    static void shares(int space, std::vector<int> *parts);
    static int measureRow(const Row &row, const std::vector<int> &widths);
    // Measures every row at `width` and keeps their places (the cells move at the next place()).
    void measure(int width) const;
    void forget();
    // Puts the cells where their rows are: only the rows not yet placed, unless the table's height asks for more
    // than the rows (the rows then share the rest, as a layout would give it).
    void place();
    // Band `b` spans its rows.
    void fitBand(size_t b);
    QRect rowRect(int r) const;

    mutable std::vector<Row> m_rows;
    std::vector<TableBand *> m_bands;
    int m_columns = 0;
    // kept for m_width: the columns and the total height the rows ask for
    mutable int m_width = -1;
    mutable std::vector<int> m_colX;
    mutable std::vector<int> m_colW;
    mutable int m_total = 0;
    mutable int m_placedRows = 0;
    mutable int m_placedExtra = -1;
    // the height asked for at another width
    mutable int m_otherWidth = -1;
    mutable int m_otherHeight = 0;
    QColor m_border;
    QColor m_header;
    QColor m_body; // the view's own colours, not the application palette's (a dark view in a light application)
};

// Adds the rows of a parsed table under the table's rows (with `bodyOnly`, only the body's). With `rewriteLast`,
// the first of them is the table's last row written further: its cells show the new text in place.
void addTableRows(const std::shared_ptr<MdElement> &holder, const MdElement &e, const BuildContext &ctx,
                  const MdTextStyle &base, TableBlock *table, bool bodyOnly, bool rewriteLast = false);

// The table of a parsed "table".
QWidget *buildTable(const std::shared_ptr<MdElement> &holder, const MdElement &e, const BuildContext &ctx,
                    const MdTextStyle &base, QWidget *parent);

} // namespace qx_md_blocks
