/*
 * Shows one page of rows in a grid with painted action buttons and, when there are several pages,
 * a pager below. setPage drives the data: it awaits the loader, refills the model through
 * TableStateManager, and has relayout size the grid and update the pager, whose buttons lead back
 * to setPage. A release on a painted button goes from ActionDelegate to the action callback with a
 * copy of the row. Loads may overlap, so m_loadSeq marks the newest. Column widths must be settled
 * before relayout reads them.
 */
#include "common/qx_be_table.h"

#include "common/qx_accent.h"
#include "common/qx_icons.h"
#include "common/qx_plain_text.h"
#include "common/qx_progress.h"
#include "common/qx_theme_style.h"
#include "state/root_state.h"

#include <QApplication>
#include <QDebug>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

namespace {

// Height of the rows and of the header alike.
constexpr int kRowHeight = 45;
constexpr int kMaxGridWidth = 1280;
constexpr int kPagerHeight = 46;
constexpr int kMinColumnWidth = 80;
constexpr int kActionFontSize = 14;
constexpr int kActionHeight = 30;
constexpr int kActionGap = 6;
constexpr int kActionInset = 8;
constexpr int kTitlePadding = 8; // a column title's left padding

// One font for measuring and painting the buttons; if the two differed, the texts would no longer
// fit the boxes computed from them.
QFont actionFont()
{
    QFont f = QApplication::font();
    f.setPixelSize(kActionFontSize);
    return f;
}

// The boxes of the action buttons inside a cell, in the order of the names.
QList<QRect> actionRects(const QRect &cell, const QStringList &actions)
{
    QList<QRect> rects;
    const QFontMetrics fm(actionFont());
    // Boxes run left to right. With text widths of 28 and 42 in a cell at x = 0, the first box
    // starts at 8 and is 48 wide, the second starts at 8 + 48 + 6 = 62 and is 62 wide. Painting,
    // hit testing, column fitting and actionButtonRect all take their boxes from here, so they
    // agree.
    int x = cell.left() + kActionInset;
    const int y = cell.top() + (cell.height() - kActionHeight) / 2;
    for (const QString &name : actions) {
        const int w = fm.horizontalAdvance(name) + 20;
        rects.push_back(QRect(x, y, w, kActionHeight));
        x += w + kActionGap;
    }
    return rects;
}

// The width a cell needs to show every action button whole.
int actionsWidth(const QStringList &actions)
{
    const QList<QRect> rects = actionRects(QRect(0, 0, 0, kActionHeight), actions);
    // QRect::right() is the last pixel inside the box, hence the + 1. Boxes ending at pixel 123
    // need 123 + 1 + 8 = 132 px, which leaves the same inset on the right as on the left.
    return rects.isEmpty() ? 0 : rects.last().right() + 1 + kActionInset;
}

// A grid whose rows are chosen whole: a press in a cell (an action button) or the keyboard scrolls it up and down
// to the row but never sideways, which would cut off the first columns.
class RowGrid : public QTableView
{
public:
    using QTableView::QTableView;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override
    {
        // The base class may move both scroll bars, so the horizontal position is noted before the
        // call and put back after it.
        const int x = horizontalScrollBar()->value();
        QTableView::scrollTo(index, hint);
        horizontalScrollBar()->setValue(x);
    }
};

// Column titles cut with an ellipsis where their column is too narrow. (The style sheet's section look draws the
// label without the header's elide mode, so the title is cut here, by the width the section leaves it.)
class TitleHeader : public QHeaderView
{
public:
    using QHeaderView::QHeaderView;

protected:
    void initStyleOptionForIndex(QStyleOptionHeader *option, int logicalIndex) const override
    {
        // The base class fills in the title and the font metrics, so it has to run before the text
        // is shortened. A column of 80 px leaves 80 - 16 = 64 px for the title.
        QHeaderView::initStyleOptionForIndex(option, logicalIndex);
        // the section's left padding and as much again before its right border
        const int room = qMax(0, sectionSize(logicalIndex) - 2 * kTitlePadding);
        option->text = option->fontMetrics.elidedText(option->text, Qt::ElideRight, room);
    }
};

// Draws the action column's buttons and turns a press on one into the table's action callback.
class ActionDelegate : public QStyledItemDelegate
{
public:
    // The names come through a function, not a copied list, so that a change made by setActions
    // shows at the next paint and counts at the next mouse event.
    ActionDelegate(std::function<QStringList()> actions, std::function<void(const QString &, int)> pressed,
                   QObject *parent)
        : QStyledItemDelegate(parent), m_actions(std::move(actions)), m_pressed(std::move(pressed))
    {
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem plain = option;
        initStyleOption(&plain, index);
        plain.text.clear();
        // The base class draws the background and the selection. The model gives action columns an
        // empty text, so nothing is written beneath the buttons.
        QStyledItemDelegate::paint(p, plain, index);
        const QColor accent = qxTextAccent();
        const QStringList names = m_actions();
        const QList<QRect> rects = actionRects(option.rect, names);
        p->save();
        // Buttons that do not fit a narrowed column are cut at the cell's edge and do not run into
        // the next column.
        p->setClipRect(option.rect);
        p->setRenderHint(QPainter::Antialiasing);
        p->setFont(actionFont());
        for (int i = 0; i < names.size(); ++i) {
            // A 1-px antialiased line is sharp only when centred on pixel centres, so the box
            // shrinks by half a pixel on each side: a box from 8 to 56 is stroked along 8.5 and
            // 55.5.
            const QRectF box = QRectF(rects[i]).adjusted(0.5, 0.5, -0.5, -0.5);
            p->setPen(QPen(accent, 1));
            p->setBrush(Qt::NoBrush);
            p->drawRoundedRect(box, 4, 4);
            p->setPen(accent);
            p->drawText(rects[i], Qt::AlignCenter, names[i]);
        }
        p->restore();
    }

    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override
    {
        // Moves only set the cursor; an action runs on release of the left button, judged by where
        // the pointer is then. Other events, and releases that miss every box, go on to the base
        // class.
        if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseMove) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            const QStringList names = m_actions();
            const QList<QRect> rects = actionRects(option.rect, names);
            int hit = -1;
            for (int i = 0; i < rects.size(); ++i)
                if (rects[i].contains(mouse->position().toPoint()))
                    hit = i;
            if (auto *view = qobject_cast<QWidget *>(const_cast<QWidget *>(option.widget)))
                view->setCursor(hit >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
            if (event->type() == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton && hit >= 0) {
                // The callback may replace the rows, so neither the index nor the option is used
                // after it.
                m_pressed(names[hit], index.row());
                return true;
            }
        }
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }

private:
    std::function<QStringList()> m_actions;
    std::function<void(const QString &, int)> m_pressed;
};

} // namespace

// ---- rows ------------------------------------------------------------------------------------------------------

TableRowsModel::TableRowsModel(QList<TableColumn> columns, QObject *parent)
    : QAbstractTableModel(parent), m_columns(std::move(columns))
{
}

int TableRowsModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent means a cell, and cells have no children in this flat table, so the count is
    // 0 there.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TableRowsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant TableRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()) || index.column() >= m_columns.size())
        return {};
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    const TableColumn &column = m_columns[index.column()];
    // The empty string serves both remaining roles, so an action cell has neither text nor tool
    // tip.
    if (column.isAction)
        return QString();
    const QString text = tableRowText(m_rows[size_t(index.row())], column.field.toStdString().c_str());
    // a cell's tool tip shows the service's text as written
    return role == Qt::ToolTipRole ? qx::escapedToolTip(text) : text;
}

QVariant TableRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return {};
    // a title that the column cuts shows whole in its tool tip, as cell texts do
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return m_columns[section].title;
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    return {};
}

Qt::ItemFlags TableRowsModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void TableRowsModel::removeAll()
{
    // An empty model is left alone, which spares the views a reset that would change nothing.
    if (m_rows.empty())
        return;
    beginResetModel();
    m_rows = Json::array();
    endResetModel();
}

void TableRowsModel::append(const Json &rows)
{
    if (!rows.is_array())
        return;
    // Entries are filtered before the insertion is announced, because beginInsertRows needs the
    // exact range. With 10 rows present and a list of three maps and a number, kept holds 3 and
    // rows 10 to 12 are announced. An empty result returns early, as it would give a last row
    // before the first.
    Json kept = Json::array();
    for (const Json &row : rows)
        if (row.is_object())
            kept.push_back(row);
    if (kept.empty())
        return;
    const int first = int(m_rows.size());
    beginInsertRows({}, first, first + int(kept.size()) - 1);
    for (Json &row : kept)
        m_rows.push_back(std::move(row));
    endInsertRows();
}

// ---- grid handle -----------------------------------------------------------------------------------------------

TableStateManager::TableStateManager(TableRowsModel *model, QX_CircularProgress *loading, QObject *parent)
    : QObject(parent), m_model(model), m_spinner(loading)
{
}

void TableStateManager::setShowLoading(bool show)
{
    // Repeated calls with the same value stop here, so loadingChanged is emitted only on a real
    // change.
    if (m_loading == show)
        return;
    m_loading = show;
    m_spinner->setVisible(show);
    // The spinner and the grid are siblings in the table, so it is raised to lie above the rows.
    if (show)
        m_spinner->raise();
    emit loadingChanged(show);
}

void TableStateManager::removeAllRows()
{
    m_model->removeAll();
}

void TableStateManager::appendRows(const Json &rows)
{
    m_model->append(rows);
}

void TableStateManager::setRows(const Json &rows)
{
    // The rows are cleared before the argument is looked at, so a value that is not a list leaves
    // the grid empty. The argument must not be the reference that rows() returns: clearing the
    // model would empty it before append reads it.
    m_model->removeAll();
    m_model->append(rows);
}

int TableStateManager::rowCount() const
{
    return m_model->rowCount();
}

Json TableStateManager::row(int index) const
{
    const Json &rows = m_model->rows();
    // Returns a copy, which stays valid when the rows are replaced later; rows() returns a
    // reference that follows the model.
    return index >= 0 && index < int(rows.size()) ? rows[size_t(index)] : Json();
}

const Json &TableStateManager::rows() const
{
    return m_model->rows();
}

// ---- pager -----------------------------------------------------------------------------------------------------

_PaginationWidget::_PaginationWidget(std::function<void(qint64)> setPage, QWidget *parent)
    : QWidget(parent), m_setPage(std::move(setPage))
{
    setObjectName(QStringLiteral("_PaginationWidget"));
    setFixedHeight(kPagerHeight);
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->setAlignment(Qt::AlignCenter);
    outer->addWidget(m_scroll);
    m_row = new QWidget;
    m_row->setObjectName(QStringLiteral("pagerRow"));
    auto *row = new QHBoxLayout(m_row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    // This stretch and the one at the end keep the controls centred while there is room; when the
    // pager is too narrow for them, the scroll area offers a horizontal bar.
    row->addStretch(1);
    m_first = arrow(QStringLiteral("first_page"), QStringLiteral("pagerFirst"));
    m_prev = arrow(QStringLiteral("navigate_before"), QStringLiteral("pagerPrevious"));
    row->addWidget(m_first);
    row->addWidget(m_prev);
    m_numbers = new QHBoxLayout;
    m_numbers->setSpacing(0);
    row->addLayout(m_numbers);
    m_next = arrow(QStringLiteral("navigate_next"), QStringLiteral("pagerNext"));
    m_last = arrow(QStringLiteral("last_page"), QStringLiteral("pagerLast"));
    row->addWidget(m_next);
    row->addWidget(m_last);
    row->addSpacing(12);
    m_totalLabel = new QLabel(m_row);
    m_totalLabel->setObjectName(QStringLiteral("pagerTotal"));
    QFont f = m_totalLabel->font();
    f.setPixelSize(14);
    m_totalLabel->setFont(f);
    row->addWidget(m_totalLabel);
    row->addStretch(1);
    m_scroll->setWidget(m_row);

    connect(m_first, &QToolButton::clicked, this, [this]() { m_setPage(1); });
    // The target is worked out at the moment of the click from the current m_page, and held to the
    // valid range: on page 1 previous gives max(0, 1) = 1, and on the last page next gives
    // m_totalpage.
    connect(m_prev, &QToolButton::clicked, this, [this]() { m_setPage(std::max<qint64>(m_page - 1, 1)); });
    connect(m_next, &QToolButton::clicked, this, [this]() { m_setPage(std::min(m_page + 1, m_totalpage)); });
    connect(m_last, &QToolButton::clicked, this, [this]() { m_setPage(m_totalpage); });
    connect(&rootStore(), &RootStore::changed, this, [this]() {
        // The colours come from the theme and are set while building, so a change in the store
        // rebuilds the buttons even though page and width are the same.
        m_builtFor = -1;
        rebuild();
    });
}

QToolButton *_PaginationWidget::arrow(const QString &icon, const QString &name)
{
    auto *b = new QToolButton(m_row);
    b->setObjectName(name);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setFixedSize(36, 36);
    b->setIconSize(QSize(24, 24));
    // Only the icon's name is kept here. rebuild draws the icon from it, since its colour depends
    // on the theme and on whether the button is enabled.
    b->setProperty("iconName", icon);
    return b;
}

void _PaginationWidget::setState(qint64 page, qint64 totalpage, qint64 total)
{
    // The width is part of the test because range() depends on it: the same page may need other
    // numbers after a resize. m_builtFor starts at -1, so the first call gets through.
    if (page == m_page && totalpage == m_totalpage && total == m_total && m_builtFor == width())
        return;
    m_page = page;
    m_totalpage = totalpage;
    m_total = total;
    m_builtFor = -1;
    rebuild();
}

PagerRange _PaginationWidget::range() const
{
    return pagerRange(m_page, m_totalpage, width());
}

QString _PaginationWidget::totalText() const
{
    return QStringLiteral("总记录数：") + QString::number(m_total);
}

void _PaginationWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_builtFor != width())
        rebuild();
}

void _PaginationWidget::rebuild()
{
    m_builtFor = width();
    // The old number buttons are deleted at once, which also takes them out of the layout; the
    // list is cleared so that it holds no dangling pointers.
    qDeleteAll(m_pageButtons);
    m_pageButtons.clear();
    const bool dark = isDark();
    // the page numbers: the current one strong, the others faint (#111111 and black at 26 % on the light look)
    const QColor strong = dark ? QColor(0xEE, 0xEE, 0xEE) : QColor(0x11, 0x11, 0x11);
    QColor faint = dark ? QColor(Qt::white) : QColor(Qt::black);
    faint.setAlphaF(0.26);
    QFont numberFont = font();
    numberFont.setPixelSize(15);
    for (const qint64 number : range().pages()) {
        auto *b = new QPushButton(QString::number(number), m_row);
        b->setObjectName(QStringLiteral("pagerPage"));
        b->setFlat(true);
        b->setFont(numberFont);
        b->setCursor(Qt::PointingHandCursor);
        b->setFocusPolicy(Qt::NoFocus);
        b->setMinimumWidth(40);
        b->setFixedHeight(36);
        const QColor color = number == m_page ? strong : faint;
        // HexArgb keeps the alpha in the style sheet: black at 26 % becomes #42000000. The plain
        // name() drops it, and the faint numbers would come out solid.
        b->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; color: %1; "
                                        "font-weight: %2; padding: 0 8px; }")
                             .arg(color.name(QColor::HexArgb),
                                  number == m_page ? QStringLiteral("bold") : QStringLiteral("normal")));
        connect(b, &QPushButton::clicked, this, [this, number]() { m_setPage(number); });
        m_numbers->addWidget(b);
        m_pageButtons.push_back(b);
    }
    // On page 1 of 5 the first two arrows are off and the last two on. With a page count of 0 or
    // 1, page 1 turns all four off.
    const bool back = m_page > 1;
    const bool forward = m_page < m_totalpage;
    const qx_theme_color &c = qx_theme::theme();
    QColor off = c.textColor;
    off.setAlphaF(0.26);
    for (auto [button, on] :
         {std::pair{m_first, back}, std::pair{m_prev, back}, std::pair{m_next, forward}, std::pair{m_last, forward}}) {
        button->setEnabled(on);
        button->setCursor(on ? Qt::PointingHandCursor : Qt::ArrowCursor);
        button->setIcon(qxIcon(button->property("iconName").toString(), on ? c.textColor : off, 24));
    }
    m_totalLabel->setText(totalText());
    restyle();
}

void _PaginationWidget::restyle()
{
    const qx_theme_color &c = qx_theme::theme();
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea, QWidget#pagerRow { background: transparent; }"));
    qx_style::applyScrollBars(m_scroll);
    m_totalLabel->setStyleSheet(QStringLiteral("color: %1;").arg(c.textColor.name()));
}

// ---- table -----------------------------------------------------------------------------------------------------

Tovik_table_display::Tovik_table_display(const Json &columns, QStringList actions, TableFetchPage fetchPage,
                                         TableOnAction onAction, qint64 totalpage, qint64 page, qint64 total,
                                         QWidget *parent)
    : QWidget(parent), m_actions(std::move(actions)), m_fetchPage(std::move(fetchPage)),
      m_onAction(std::move(onAction)), m_totalpage(totalpage), m_page(page), m_total(total)
{
    setObjectName(QStringLiteral("Tovik_table_display"));
    m_model = new TableRowsModel(buildTableColumns(columns), this);
    m_grid = new RowGrid(this);
    m_grid->setObjectName(QStringLiteral("tableGrid"));
    // The header goes in before anything is set on it; a header installed later would come without
    // the sizes, modes and font given below.
    m_grid->setHorizontalHeader(new TitleHeader(Qt::Horizontal, m_grid));
    m_grid->setModel(m_model);
    m_grid->setSortingEnabled(false);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_grid->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_grid->setWordWrap(false);
    // Without tracking, moves arrive only while a button is held, and ActionDelegate could not
    // change the cursor when the pointer merely passes over a button.
    m_grid->setMouseTracking(true);
    m_grid->verticalHeader()->hide();
    m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_grid->verticalHeader()->setDefaultSectionSize(kRowHeight);
    QHeaderView *header = m_grid->horizontalHeader();
    header->setFixedHeight(kRowHeight);
    header->setSectionsMovable(false);
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(kMinColumnWidth);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // the titles' font is the header's own (not a style sheet's): the header measures its ellipsis with it
    QFont titleFont = QApplication::font();
    titleFont.setPixelSize(14);
    titleFont.setBold(true);
    header->setFont(titleFont);
    QPointer<Tovik_table_display> self(this);
    auto *delegate = new ActionDelegate([this]() { return m_actions; },
                                        [this, self](const QString &name, int row) {
                                            if (!self || !m_onAction)
                                                return;
                                            const Json &rows = m_model->rows();
                                            if (row < 0 || row >= int(rows.size()))
                                                return;
                                            // The callback may replace the rows, set another
                                            // callback or close the table while it runs. The row
                                            // and the function are therefore copied to locals, and
                                            // no member is touched after the call.
                                            const Json copy = rows[size_t(row)];
                                            const TableOnAction act = m_onAction;
                                            act(name, copy);
                                        },
                                        this);
    const QList<TableColumn> &cols = m_model->columns();
    for (int i = 0; i < cols.size(); ++i) {
        if (cols[i].isAction)
            m_grid->setItemDelegateForColumn(i, delegate);
        // A width of 0 or less hides the column; other widths are raised to at least 80, so 50
        // becomes 80 and 120 stays.
        if (cols[i].width <= 0)
            m_grid->setColumnHidden(i, true);
        else
            m_grid->setColumnWidth(i, std::max(kMinColumnWidth, int(cols[i].width)));
    }
    fitActionColumn();
    m_spinner = new QX_CircularProgress(this, 36);
    m_spinner->hide();
    m_state = new TableStateManager(m_model, m_spinner, this);
    m_pager = new _PaginationWidget(
        [this, self](qint64 page) {
            if (self)
                setPage(page);
        },
        this);
    // These two come last because restyle needs the grid, and relayout needs the grid with its
    // column widths, the spinner and the pager.
    restyle();
    relayout();
    connect(&rootStore(), &RootStore::changed, this, [this]() { restyle(); });
    // the grid is ready once the holding page has finished building: then page 1
    QTimer::singleShot(0, this, [this]() { gridLoaded(); });
}

void Tovik_table_display::gridLoaded()
{
    if (m_loaded)
        return;
    // Set before the load starts, so that stateManager() already returns the handle when the
    // loader runs. The first load asks for page 1 whatever page the constructor was given.
    m_loaded = true;
    setPage(1);
}

void Tovik_table_display::setActions(const QStringList &actions)
{
    m_actions = actions;
    fitActionColumn();
    relayout(); // the grid follows its columns' width
    m_grid->viewport()->update();
}

void Tovik_table_display::setPaging(qint64 totalpage, qint64 page, qint64 total)
{
    // Only the paging shown is changed: the rows stay and nothing is loaded.
    m_totalpage = totalpage;
    m_page = page;
    m_total = total;
    redraw();
}

QCoro::Task<> Tovik_table_display::setPage(qint64 page)
{
    QPointer<Tovik_table_display> self(this);
    // Each call takes a new number, which outdates the loads still waiting. If page 2 was asked
    // for as 5 and page 3 as 6, the reply for page 2 finds 5 != 6 and is dropped; the spinner
    // stays on for page 3.
    const quint64 seq = ++m_loadSeq;
    m_state->setShowLoading(true);
    if (!m_fetchPage) {
        // Any earlier load has just been outdated and will not hide the spinner itself, so it is
        // hidden here. pageLoaded is not emitted.
        m_state->setShowLoading(false);
        co_return;
    }
    // The copy lives in the coroutine's frame until the reply is in. setFetchPage may replace the
    // member meanwhile, and if the loader is a coroutine lambda, its captures live in this
    // function object and must outlast the pending task.
    const TableFetchPage fetch = m_fetchPage;
    TableStateManager *handle = m_state;
    auto pending = fetch(page, handle);
    const Json reply = co_await pending;
    // The table may have been deleted during the wait, so self is tested first; only then may
    // m_loadSeq or another member be read.
    if (!self || seq != m_loadSeq) // closed meanwhile, or a later page was asked for: that one shows
        co_return;
    // A null reply leaves the rows, the paging and the spinner as they are. A loader that returns
    // null must therefore see to it that loading is ended through the handle.
    if (reply.is_null()) // the page began a newer load of its own (a search, a dealer change): that one shows
        co_return;
    const TablePageData data = readTablePage(reply);
    m_state->removeAllRows();
    m_totalpage = data.totalpage;
    // With no pages the grid stays empty and relayout hides the pager. m_page and m_total keep
    // their former values, and pageLoaded is still emitted.
    if (m_totalpage < 1) {
        m_state->setShowLoading(false);
        relayout();
        emit pageLoaded(page);
        co_return;
    }
    // Page and total are stored before redraw, which passes them to the pager; the signal comes
    // last, when rows, paging and spinner are all up to date.
    m_page = page;
    m_total = data.total;
    m_state->appendRows(data.rows);
    m_grid->scrollToTop();
    redraw();
    m_state->setShowLoading(false);
    emit pageLoaded(page);
}

void Tovik_table_display::fitActionColumn()
{
    // the given width, or more where the buttons' texts (in either language) need it
    const QList<TableColumn> &cols = m_model->columns();
    // With a given width of 120 and buttons that need 132, the column becomes 132. A hidden action
    // column is left out, as its width is 0 or less.
    for (int i = 0; i < cols.size(); ++i)
        if (cols[i].isAction && cols[i].width > 0)
            m_grid->setColumnWidth(i, std::max({kMinColumnWidth, int(cols[i].width), actionsWidth(m_actions)}));
}

QRect Tovik_table_display::actionButtonRect(int row, int index) const
{
    const QList<TableColumn> &cols = m_model->columns();
    for (int c = 0; c < cols.size(); ++c) {
        if (!cols[c].isAction)
            continue;
        const QRect cell = m_grid->visualRect(m_model->index(row, c));
        const QList<QRect> rects = actionRects(cell, m_actions);
        // Only the first action column is looked at. A row that does not exist or a hidden column
        // has no valid cell, and an index outside the names has no box; each gives an empty
        // rectangle.
        return cell.isValid() && index >= 0 && index < rects.size() ? rects[index] : QRect();
    }
    return {};
}

void Tovik_table_display::redraw()
{
    qInfo().noquote() << "current page:" << m_page;
    relayout();
    m_grid->viewport()->update();
}

int Tovik_table_display::columnsWidth() const
{
    int sum = 2 * m_grid->frameWidth();
    if (m_grid->verticalHeader()->isVisible())
        sum += m_grid->verticalHeader()->width();
    for (int i = 0; i < m_model->columnCount(); ++i)
        if (!m_grid->isColumnHidden(i))
            sum += m_grid->columnWidth(i);
    // and room for the vertical scroll bar, which the rows of a page mostly need
    return sum + m_grid->verticalScrollBar()->sizeHint().width();
}

void Tovik_table_display::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void Tovik_table_display::relayout()
{
    const bool paged = m_totalpage > 1;
    const int w = width();
    const int h = height();
    // at most 1280 wide, unless its columns need more (English titles and buttons) and the box has the room: then
    // as wide as the columns, so that no action button is cut at the grid's edge
    const int gridWidth = std::min(w, std::max(kMaxGridWidth, columnsWidth()));
    // A pager takes 90 px below the grid: at a height of 600 the grid gets 510, and the 46-px
    // pager sits at 510 + 22 = 532. Without one the grid gets 580. The lower bound keeps a very
    // small box from giving a negative height.
    const int gridHeight = std::max(0, h - (paged ? 90 : 20));
    m_grid->setGeometry((w - gridWidth) / 2, 0, gridWidth, gridHeight);
    m_pager->setVisible(paged);
    if (paged) {
        m_pager->setGeometry(0, gridHeight + (90 - kPagerHeight) / 2, w, kPagerHeight);
        // Called after setGeometry, because the pager chooses its page numbers by its width.
        m_pager->setState(m_page, m_totalpage, m_total);
    }
    const QSize spin = m_spinner->sizeHint();
    m_spinner->setGeometry(QRect(m_grid->geometry().center() - QPoint(spin.width() / 2, spin.height() / 2), spin));
}

void Tovik_table_display::restyle()
{
    const qx_theme_color &c = qx_theme::theme();
    const bool dark = isDark();
    const QColor header = dark ? QColor(0x26, 0x26, 0x2B) : QColor(0xF4, 0xF5, 0xF7);
    const QColor alternate = dark ? QColor(0x1F, 0x1F, 0x24) : QColor(0xFB, 0xFB, 0xFC);
    const QColor selected = dark ? QColor(0x33, 0x3A, 0x48) : QColor(0xE3, 0xF0, 0xFD);
    // The sheet's alternate-background-color has an effect only while alternating rows are
    // switched on.
    m_grid->setAlternatingRowColors(true);
    // The six strings fill %1 to %6 in one call; the number needs a second arg for %7. That
    // padding is the kTitlePadding by which TitleHeader works out the room for a title, so the two
    // must stay the same. The cells' own 8px is written out and lines up with the titles only
    // while the constant is 8.
    m_grid->setStyleSheet(
        QStringLiteral("QTableView { background: %1; alternate-background-color: %2; color: %3; gridline-color: %4; "
                       "border: 1px solid %4; selection-background-color: %5; selection-color: %3; font-size: 14px; }"
                       "QTableView::item { padding-left: 8px; border: none; }"
                       "QHeaderView::section { background: %6; color: %3; border: none; border-right: 1px solid %4; "
                       "border-bottom: 1px solid %4; padding-left: %7px; }"
                       "QTableCornerButton::section { background: %6; border: none; }")
            .arg(c.backgroundColor.name(), alternate.name(), c.textColor.name(), c.borderColor.name(), selected.name(),
                 header.name())
            .arg(kTitlePadding));
    // setStyleSheet replaces the grid's whole sheet, so the scroll bars get their look after it.
    qx_style::applyScrollBars(m_grid);
}
