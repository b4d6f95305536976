/*
 * Lays out and paints a table whose rows can be added, rewritten or dropped at its end without
 * measuring the others again. addTableRows() turns parsed rows into cells, whose parents are
 * bands, each holding up to kBandRows rows. measure() fixes column widths and natural row heights
 * for one width, and place() then sets the geometry of bands and cells from the first row not yet
 * placed. m_width above 0 means the measurements hold, and m_placedRows counts the leading rows
 * already in position.
 */
#include "markdown_custom/qx_md_table_p.h"

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <utility>

namespace qx_md_blocks {

bool TableCell::event(QEvent *event)
{
    const bool done = QWidget::event(event);
    // A block whose size hint changes makes Qt post this event to its parent, the cell. The cell's
    // parent is a band and the band's parent the table.
    if (event->type() == QEvent::LayoutRequest && parentWidget())
        if (auto *table = dynamic_cast<TableBlock *>(parentWidget()->parentWidget()))
            table->cellChanged(this);
    return done;
}

TableBand::TableBand(TableBlock *table) : QWidget(table), m_table(table)
{
    setAttribute(Qt::WA_StaticContents); // grows at its bottom
}

void TableBand::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    // Rows are kept in table coordinates: for a band at y 300, its own y 10 is the table's 310, so
    // the painter is shifted by -300 and the clip by +300.
    p.translate(0, -y());
    m_table->paintRows(p, event->rect().translated(0, y()));
}

TableBlock::TableBlock(QColor border, QColor header, QColor body, QWidget *parent)
    : QWidget(parent), m_border(std::move(border)), m_header(std::move(header)), m_body(std::move(body))
{
    // a row added at the bottom draws only itself; a new width draws it all (see place)
    setAttribute(Qt::WA_StaticContents);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The cells must have been created under nextRowParent() for this row, as the band shown below is
// found from the row's index.
void TableBlock::appendRow(std::vector<TableCell *> cells, bool header)
{
    for (TableCell *cell : cells)
        cell->row = rowCount();
    if (int(cells.size()) > m_columns) {
        m_columns = int(cells.size());
        setMinimumWidth(m_columns * kMinColumn + (m_columns - 1) * kSpacing + 2 * kMargin);
        // With m_width reset, the step for a single row below is skipped, and the next measure()
        // covers this row too.
        forget(); // every row is measured again at the new columns
    }
    m_rows.push_back({std::move(cells)});
    // Header rows are a count from the top, so they have to be appended before the body rows.
    if (header)
        headerRows = rowCount();
    m_otherWidth = -1;
    if (m_width > 0) {
        // Top and height are set here as well as in place(), which returns early when the table's
        // width is not the measured one. The first row adds no spacing to the total, which already
        // holds both margins.
        Row &row = m_rows.back();
        row.hint = measureRow(row, m_colW);
        row.top =
            m_rows.size() > 1 ? m_rows[m_rows.size() - 2].top + m_rows[m_rows.size() - 2].height + kSpacing : kMargin;
        row.height = row.hint;
        m_total += row.hint + (m_rows.size() > 1 ? kSpacing : 0);
        place();
        update(rowRect(rowCount() - 1));
    }
    // shown once placed (a cell shown in a shown table is drawn where it stands); a new band shows its cells
    if (isVisible()) {
        TableBand *band = m_bands[size_t(rowCount() - 1) / kBandRows];
        if (!band->isVisible())
            band->show();
        else
            for (TableCell *cell : m_rows.back().cells)
                cell->show();
    }
    updateGeometry();
}

QWidget *TableBlock::nextRowParent()
{
    // The index of the row to come selects the band, so all cells of a row get the same one until
    // appendRow() raises the count.
    const size_t band = size_t(rowCount()) / kBandRows;
    if (band == m_bands.size()) {
        auto *b = new TableBand(this);
        if (m_width > 0 && !m_rows.empty())
            b->setGeometry(0, rowRect(rowCount() - 1).bottom(), width(), 0);
        m_bands.push_back(b);
    }
    return m_bands[band];
}

void TableBlock::dropLastRow()
{
    if (m_rows.empty())
        return;
    if (m_width > 0) {
        // The row's rectangle and height are needed here, before it is removed.
        update(rowRect(rowCount() - 1));
        m_total -= m_rows.back().hint + (m_rows.size() > 1 ? kSpacing : 0);
    }
    // The cells go before their band: a band deletes its children, and the pointers left in the
    // row would then be deleted twice.
    qDeleteAll(m_rows.back().cells);
    m_rows.pop_back();
    // True when the last band has no row left. Were kBandRows 4, two bands with 4 rows left give 8
    // > 7 and the band goes; with 5 rows, 8 > 8 is false and it stays.
    if (m_bands.size() * kBandRows > size_t(rowCount()) + kBandRows - 1) {
        delete m_bands.back();
        m_bands.pop_back();
    } else if (m_width > 0 && !m_rows.empty()) {
        fitBand(m_bands.size() - 1);
    }
    headerRows = qMin(headerRows, rowCount());
    m_placedRows = qMin(m_placedRows, rowCount());
    m_otherWidth = -1;
    updateGeometry();
}

void TableBlock::cellChanged(const TableCell *cell)
{
    const int r = cell->row;
    // The search confirms that the cell really stands in the row it names, so an outdated index
    // causes no work on another row.
    if (r >= 0 && r < rowCount() &&
        std::find(m_rows[r].cells.begin(), m_rows[r].cells.end(), cell) != m_rows[r].cells.end())
        rowChanged(r, false);
}

void TableBlock::rowChanged(int r, bool redraw)
{
    m_otherWidth = -1;
    if (m_width <= 0 || r < 0 || r >= rowCount())
        return;
    Row &row = m_rows[r];
    const int hint = measureRow(row, m_colW);
    // At an unchanged height no other row moves, so at most this one is drawn again.
    if (hint == row.hint) {
        if (redraw)
            update(rowRect(r));
        return;
    }
    // Only the difference counts: a row going from 20 to 38 adds 18 to the total.
    m_total += hint - row.hint;
    row.hint = hint;
    const int top = row.top;
    m_placedRows = qMin(m_placedRows, r); // the rows from this one on move
    place();
    updateGeometry();
    update(QRect(0, top - kSpacing, width(), qMax(height(), m_total) - top + kSpacing));
}

QRect TableBlock::cellRect(int row, int column) const
{
    if (m_width <= 0 || row < 0 || row >= rowCount() || column < 0 || column >= m_columns)
        return {};
    return QRect(m_colX[column], m_rows[row].top, m_colW[column], m_rows[row].height);
}

int TableBlock::heightForWidth(int width) const
{
    width = qMax(width, minimumWidth());
    // The first width asked for becomes the main measurement. Any other width is only summed up
    // and cached apart, leaving the rows' positions as they are shown; each change to the rows
    // clears that cache.
    if (m_width <= 0)
        measure(width);
    if (width == m_width)
        return m_total;
    if (width != m_otherWidth) {
        std::vector<int> x;
        std::vector<int> w;
        columns(width, &x, &w);
        int total = 2 * kMargin + qMax(0, rowCount() - 1) * kSpacing;
        for (const Row &row : m_rows)
            total += measureRow(row, w);
        m_otherWidth = width;
        m_otherHeight = total;
    }
    return m_otherHeight;
}

QSize TableBlock::sizeHint() const
{
    // Before the table has a width, 120 a column is assumed.
    const int w = width() > 0 ? width() : m_columns * 120 + (m_columns - 1) * kSpacing + 2 * kMargin;
    return QSize(w, heightForWidth(w));
}

void TableBlock::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A change of height alone needs no measuring, but place() still has to share out the spare
    // height.
    if (m_width != width())
        measure(width());
    place();
}

void TableBlock::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.fillRect(event->rect(), m_border); // the bands draw the cells
}

void TableBlock::paintRows(QPainter &p, const QRect &clip) const
{
    // The border colour goes under everything; the gaps left between the cells are the grid lines.
    p.fillRect(clip, m_border);
    // After forget() the column vectors can be shorter than m_columns, so no cell is drawn until
    // the next measurement.
    if (m_width <= 0)
        return;
    // the rows in the painted part only
    auto it = std::lower_bound(m_rows.begin(), m_rows.end(), clip.top(),
                               [](const Row &row, int y) { return row.top + row.height <= y; });
    for (; it != m_rows.end() && it->top <= clip.bottom(); ++it) {
        const QColor &color = int(it - m_rows.begin()) < headerRows ? m_header : m_body;
        // Runs over all columns, so a row with fewer cells is still filled to the right edge.
        for (int c = 0; c < m_columns; ++c)
            p.fillRect(QRect(m_colX[c], it->top, m_colW[c], it->height), color);
    }
}

void TableBlock::columns(int width, std::vector<int> *x, std::vector<int> *w) const
{
    x->assign(size_t(m_columns), 0);
    w->assign(size_t(m_columns), 0);
    if (m_columns == 0)
        return;
    shares(width - 2 * kMargin - (m_columns - 1) * kSpacing, w);
    int left = kMargin;
    for (int c = 0; c < m_columns; ++c) {
        (*x)[c] = left;
        left += (*w)[c] + kSpacing;
    }
}

// Shares pixels evenly in 256ths, carrying each rounding error to the next part. For 10 over 3
// parts, each is 853: 853 rounds to 3 and leaves 85, 938 rounds to 4 and leaves -86, 767 rounds to
// 3, giving 3, 4, 3. `parts` must not be empty, as its size is the divisor.
void TableBlock::shares(int space, std::vector<int> *parts)
{
    const qint64 each = qint64(space) * 256 / qint64(parts->size());
    qint64 sum = 0;
    for (int &part : *parts) {
        sum += each;
        part = int(sum % 256 < 128 ? sum / 256 : 1 + sum / 256);
        sum -= qint64(part) * 256;
    }
}

// A row is as tall as its tallest cell, and 0 without cells.
int TableBlock::measureRow(const Row &row, const std::vector<int> &widths)
{
    int h = 0;
    for (size_t c = 0; c < row.cells.size() && c < widths.size(); ++c)
        h = qMax(h, row.cells[c]->heightForWidth(widths[c]));
    return h;
}

void TableBlock::measure(int width) const
{
    m_width = qMax(1, width);
    columns(m_width, &m_colX, &m_colW);
    int y = kMargin;
    for (Row &row : m_rows) {
        row.hint = measureRow(row, m_colW);
        row.top = y;
        row.height = row.hint;
        y += row.hint + kSpacing;
    }
    // y has moved one spacing past the last row, which is taken back before the bottom margin is
    // added.
    m_total = m_rows.empty() ? 2 * kMargin : y - kSpacing + kMargin;
    m_placedRows = 0;
    // No real spare height is -1, so the next place() starts from the first row.
    m_placedExtra = -1;
}

void TableBlock::forget()
{
    m_width = -1;
    m_otherWidth = -1;
    m_placedRows = 0;
}

void TableBlock::place()
{
    // heightForWidth() may have measured for a width the table does not have yet; resizeEvent()
    // measures again and comes back here.
    if (m_width <= 0 || m_width != width())
        return;
    const int extra = qMax(0, height() - m_total);
    // Each row's share of spare height depends on the number of rows, so with any to spare all
    // rows are placed anew. Without it, only the rows from m_placedRows on are.
    if (extra != m_placedExtra || extra > 0) {
        m_placedRows = 0;
        m_placedExtra = extra;
    }
    if (m_placedRows >= rowCount())
        return;
    if (m_placedRows == 0)
        update(); // every row moves (the table keeps what it drew when it only grows)
    std::vector<int> more(m_rows.size(), 0);
    if (extra > 0)
        shares(extra, &more);
    int y = m_placedRows > 0 ? m_rows[m_placedRows - 1].top + m_rows[m_placedRows - 1].height + kSpacing : kMargin;
    for (int r = m_placedRows; r < rowCount(); ++r) {
        Row &row = m_rows[r];
        row.top = y;
        row.height = row.hint + more[r];
        y += row.height + kSpacing;
    }
    // the bands of the rows placed, then their cells (in their band)
    for (size_t b = size_t(m_placedRows) / kBandRows; b < m_bands.size(); ++b)
        fitBand(b);
    for (int r = m_placedRows; r < rowCount(); ++r) {
        const Row &row = m_rows[r];
        // Integer division finds the band's first row; cells are positioned relative to its top.
        const int bandTop = m_rows[size_t(r) / kBandRows * kBandRows].top;
        for (size_t c = 0; c < row.cells.size() && c < m_colW.size(); ++c) {
            TableCell *cell = row.cells[c];
            const QRect rect(m_colX[c], row.top - bandTop, m_colW[c], row.height);
            if (cell->geometry() != rect)
                cell->setGeometry(rect);
            // set now, not at the cell's resize event (held back while the table is hidden)
            const QRect inner = QRect(QPoint(0, 0), rect.size()).marginsRemoved(TableCell::kPadding);
            if (cell->block() && cell->block()->geometry() != inner)
                cell->block()->setGeometry(inner);
        }
    }
    m_placedRows = rowCount();
}

void TableBlock::fitBand(size_t b)
{
    const size_t first = b * kBandRows;
    const size_t last = qMin(m_rows.size(), first + kBandRows) - 1;
    // An empty band gives a `last` before `first`; with no rows at all, the unsigned subtraction
    // wraps to a huge `last`, which the second test catches.
    if (first > last || last >= m_rows.size())
        return;
    const QRect rect(0, m_rows[first].top, width(), m_rows[last].top + m_rows[last].height - m_rows[first].top);
    if (m_bands[b]->geometry() != rect)
        m_bands[b]->setGeometry(rect);
}

QRect TableBlock::rowRect(int r) const
{
    const Row &row = m_rows[r];
    // Includes the border lines above and below the row, so they are repainted with it.
    return QRect(0, row.top - kSpacing, width(), row.height + 2 * kSpacing);
}

void addTableRows(const std::shared_ptr<MdElement> &holder, const MdElement &e, const BuildContext &ctx,
                  const MdTextStyle &base, TableBlock *table, bool bodyOnly, bool rewriteLast)
{
    const MdConfig &config = ctx.visitor.config();
    for (const auto &section : e.children) {
        if (!section->isElement())
            continue;
        const auto &sec = static_cast<const MdElement &>(*section);
        const bool head = sec.tag == QLatin1String("thead");
        if (head && bodyOnly)
            continue;
        for (const auto &tr : sec.children) {
            if (!tr->isElement())
                continue;
            std::vector<const MdElement *> tds;
            for (const auto &cell : static_cast<const MdElement &>(*tr).children)
                if (cell->isElement())
                    tds.push_back(static_cast<const MdElement *>(cell.get()));
            // The exchange clears the flag, so only the first row met replaces the table's last
            // row; later ones are appended.
            if (std::exchange(rewriteLast, false)) {
                // Only a body row with the same number of cells is rewritten in place. Otherwise
                // it is dropped, and the new row is built and appended below.
                if (table->rowCount() > table->headerRows && table->lastRow().size() == tds.size()) {
                    for (size_t c = 0; c < tds.size(); ++c)
                        table->lastRow()[c]->block()->setBuilder(
                            spanBuilder(holder, tds[c], config.styleOf(tds[c]->tag).merge(base), ctx, {}));
                    table->rowChanged(table->rowCount() - 1, true);
                    continue;
                }
                table->dropLastRow();
            }
            std::vector<TableCell *> cells;
            for (const MdElement *td : tds) {
                const QString align = td->attributes.value(QStringLiteral("align"));
                const Qt::Alignment a = align == QLatin1String("center")  ? Qt::AlignHCenter
                                        : align == QLatin1String("right") ? Qt::AlignRight
                                                                          : Qt::AlignLeft;
                const MdTextStyle style = config.styleOf(td->tag).merge(base);
                auto *padded = new TableCell(table->nextRowParent());
                padded->setBlock(textBlock(holder, td, style, ctx, padded, a));
                cells.push_back(padded);
            }
            // Must come before the cells of the next row are made, since the row count decides
            // their band.
            table->appendRow(cells, head);
        }
    }
}

QWidget *buildTable(const std::shared_ptr<MdElement> &holder, const MdElement &e, const BuildContext &ctx,
                    const MdTextStyle &base, QWidget *parent)
{
    const MdConfig &config = ctx.visitor.config();
    auto *table = new TableBlock(config.tableBorder, config.tableHeaderBackground, config.tableBackground, parent);
    addTableRows(holder, e, ctx, base, table, false);
    return table;
}

} // namespace qx_md_blocks
