/*
 * Implements the shared list panel of the console, its page headings and the dialog that hosts an
 * editor widget. A panel joins a heading row with an add button to a table; the table asks the
 * panel for pages, and the panel passes the request to the subclass through fetchPage. The page
 * counters are kept in the panel and handed to the table on each redraw. The first load also gives
 * the panel the grid handle, which reload needs to put fresh rows in directly. Editors send their
 * result as JSON text, which the dialog coroutine parses for its caller.
 */
#include "backends/qx_be_grid_panel.h"

#include "backends/qx_be_dialog_parts.h"
#include "backends/qx_be_settings_data.h"
#include "client/qx_api.h"
#include "client/qx_redact.h"
#include "common/qx_be_table.h"
#include "common/qx_elided_label.h"
#include "common/qx_form_parts.h"
#include "common/qx_overlay.h"
#include "common/qx_theme_style.h"
#include "shell/app_localizations.h"
#include "state/root_state.h"

#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Limits the width an elided heading asks for, so a long title does not stretch its column.
constexpr int kMaxHeaderWidth = 1280;

void styleHeading(QLabel *label)
{
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(qx_theme::theme().textColor.name()));
}

} // namespace

// The font is set once, while the colour comes from a style sheet that is written again on each
// store change. The label is the connection's context, so the handler ends with it.
QLabel *makeConsoleHeading(const QString &text, int pixelSize, QWidget *parent, bool elided)
{
    QLabel *label = nullptr;
    if (elided) {
        auto *cut = new QX_ElidedLabel(text, parent);
        cut->setMaximumHintWidth(kMaxHeaderWidth);
        label = cut;
    } else {
        label = new QLabel(text, parent);
    }
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(true);
    label->setFont(font);
    styleHeading(label);
    QObject::connect(&rootStore(), &RootStore::changed, label, [label]() { styleHeading(label); });
    return label;
}

namespace {

// Keeps a header's content between the left and right edges of a panel's grid (centred in its pane, at most 1280
// wide or as wide as its columns need), as the list pages' headers do: it sets the header layout's side margins.
class GridEdges : public QObject
{
public:
    // Owned by the header and deleted with it. The panel may go first, which is why it is held by
    // a QPointer.
    GridEdges(QWidget *header, QX_BeGridPanel *panel) : QObject(header), m_header(header), m_panel(panel)
    {
        // Both widgets are watched, because the margins depend on where the grid and the header
        // stand relative to each other.
        panel->table()->grid()->installEventFilter(this);
        header->installEventFilter(this);
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
            place();
        // The events are only observed; false lets them reach the widget as usual.
        return false;
    }

private:
    void place()
    {
        if (!m_panel || !m_header->parentWidget())
            return;
        QWidget *grid = m_panel->table()->grid();
        // mapTo() needs an ancestor of the grid, so the header's parent must contain the panel's
        // grid as well.
        const QPoint left = grid->mapTo(m_header->parentWidget(), QPoint(0, 0));
        const int inLeft = std::max(0, left.x() - m_header->x());
        // right() is the last pixel inside, hence the -1 on the grid's side. For a header at 0,
        // 1000 wide, and a grid at 100, 800 wide, this is 999 - 899 = 100, equal to the left
        // margin. A grid reaching past the header gives 0.
        const int inRight = std::max(0, m_header->geometry().right() - (left.x() + grid->width() - 1));
        const QMargins now = m_header->layout()->contentsMargins();
        // Sets margins only when they differ, since each change lays the header out again and can
        // bring further resize events here.
        if (now.left() != inLeft || now.right() != inRight)
            m_header->layout()->setContentsMargins(inLeft, now.top(), inRight, now.bottom());
    }

    QWidget *m_header;
    QPointer<QX_BeGridPanel> m_panel;
};

} // namespace

void followGrid(QWidget *header, QX_BeGridPanel *panel)
{
    // Not leaked: the header becomes the parent of the new object.
    new GridEdges(header, panel);
}

QWidget *makeConsolePageHeader(const QString &text, QWidget *parent)
{
    auto *header = new QWidget(parent);
    header->setObjectName(QStringLiteral("consolePageHeader"));
    auto *column = new QVBoxLayout(header);
    column->setContentsMargins(0, 24, 0, 0);
    column->setSpacing(12);
    column->addWidget(makeConsoleHeading(text, 32, header, true));
    auto *rule = new QWidget(header);
    rule->setObjectName(QStringLiteral("consoleHeaderRule"));
    rule->setFixedHeight(1);
    rule->setAttribute(Qt::WA_StyledBackground, true);
    const auto paintRule = [rule]() {
        rule->setStyleSheet(QStringLiteral("background: %1;").arg(qx_theme::theme().borderColor.name()));
    };
    // Paints the rule now, as the signal covers only later changes.
    paintRule();
    QObject::connect(&rootStore(), &RootStore::changed, rule, paintRule);
    column->addWidget(rule);
    return header;
}

QVBoxLayout *makeConsolePageColumn(QWidget *page, const QString &scrollName)
{
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(page);
    scroll->setObjectName(scrollName);
    scroll->setFrameShape(QFrame::NoFrame);
    // The body takes the width of the visible area. With the horizontal bar off, content that
    // cannot shrink to that width would be cut.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    qx_style::applyScrollBars(scroll); // the kit's thin bar in both looks
    outer->addWidget(scroll);
    auto *body = new QWidget;
    // The layout must be in place before setWidget(), or the body would not show. setWidget() also
    // takes ownership of the body, which has no parent until then.
    auto *column = new QVBoxLayout(body);
    column->setSpacing(0);
    scroll->setWidget(body);
    return column;
}

Json consoleColumn(const QString &title, const char *field, double width)
{
    Json column{{"title", title.toStdString()}, {"field", field}};
    // The key is left out for 0, so that the table applies its own default width.
    if (width > 0)
        column["width"] = width;
    return column;
}

// ---- QX_BeGridPanel ---------------------------------------------------------------------------------------------

QX_BeGridPanel::QX_BeGridPanel(Tovik_API *api, QWidget *parent) : QWidget(parent), m_api(api) {}

// Called once by a subclass. setDealerScoped() belongs before it, because the actions and the
// button's state are read here and the setter does not redraw.
void QX_BeGridPanel::buildPanel(const QString &title, const QString &buttonText, const Json &columns,
                                const QStringList &actions, int margin)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(0);

    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("panelHeader"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 8, 0, 0);
    // where the button leaves too little room (a long English heading at 768 px) the heading ends in "…": a
    // heading that kept its whole width made the column wider than the pane, and the button went past its edge
    m_heading = makeConsoleHeading(title, 22, header, true);
    m_heading->setObjectName(QStringLiteral("panelHeading"));
    row->addWidget(m_heading, 1);
    m_addButton = makeDealerTextButton(buttonText, 14, header);
    m_addButton->setObjectName(QStringLiteral("panelAddButton"));
    QPointer<QX_BeGridPanel> self(this);
    connect(m_addButton, &QPushButton::clicked, this, [self]() {
        if (self)
            self->onAddPressed();
    });
    row->addWidget(m_addButton);
    column->addWidget(header);
    column->addSpacing(16);

    // Must be stored before the table is made, since currentActions() reads it in the next
    // statement.
    m_actions = actions;
    m_table = new Tovik_table_display(
        columns, currentActions(), [this](qint64 page, TableStateManager *grid) { return load(page, grid); },
        [this](const QString &action, const Json &r) { onAction(action, r); }, m_totalpage, m_page, m_total, this);
    column->addWidget(m_table, 1);
    m_addButton->setEnabled(addEnabled());
    // Comes last because it installs an event filter on the table's grid, which must exist by
    // then.
    followGrid(header, this);
}

QStringList QX_BeGridPanel::currentActions() const
{
    // Only a dealer-scoped panel looks at the chosen dealer: with id -1 it offers no actions, with
    // id 7 all of them. addEnabled() tests the same condition, so the two must change together.
    return m_dealerScoped && m_api->selectedOdmId == -1 ? QStringList() : m_actions;
}

bool QX_BeGridPanel::addEnabled() const
{
    return !(m_dealerScoped && m_api->selectedOdmId == -1);
}

// Gives the whole list for any page number; the number is only recorded as the current page. The
// cache is read after the request has finished, so the pointer must stay valid until then.
QCoro::Task<Json> QX_BeGridPanel::loadAll(qint64 page, QCoro::Task<Loaded> request, const Json *cache,
                                          Json (*makeRow)(const Json &), bool printRows)
{
    QPointer<QX_BeGridPanel> self(this);
    const Loaded loaded = co_await request;
    // Leaves before loadedPage(), which is what keeps the counters unchanged on a failure. The
    // self test must come first, as the rest uses members.
    if (!self || !loaded)
        co_return consoleTablePage(Json::array());
    Json rows = Json::array();
    for (const Json &r : *cache) {
        if (printRows)
            qInfo().noquote() << consoleJson(r);
        rows.push_back(makeRow(r));
    }
    co_return loadedPage(page, std::move(rows));
}

QCoro::Task<Json> QX_BeGridPanel::load(qint64 page, TableStateManager *grid)
{
    // The first handle is kept for good. A reload before this point still fetches, but has no grid
    // to fill.
    if (!m_grid)
        m_grid = grid;
    QCoro::Task<Json> fetched = fetchPage(page);
    co_return co_await fetched;
}

// Takes the totals from the finished page, so they match the rows being returned. The table itself
// learns of them only through redraw().
Json QX_BeGridPanel::loadedPage(qint64 page, Json rows)
{
    m_page = page;
    qInfo().noquote() << QStringLiteral("setpage callback --- ") + QString::number(page);
    Json out = consoleTablePage(std::move(rows));
    m_total = out["total"].get<qint64>();
    m_totalpage = out["totalpage"].get<qint64>();
    return out;
}

QCoro::Task<> QX_BeGridPanel::reload()
{
    QPointer<QX_BeGridPanel> self(this);
    // Each reload takes the next number. If one with number 1 is still waiting when number 2
    // starts, the first finds 1 != 2 on return and leaves the rows and the loading sign to the
    // second.
    const quint64 seq = ++m_reloadSeq;
    redraw(); // the actions and the add button follow the chosen dealer at once
    if (m_grid)
        m_grid->setShowLoading(true);
    QCoro::Task<Json> fetched = fetchPage(1);
    const Json page = co_await fetched;
    if (!self || seq != m_reloadSeq) // gone, or a later reload answers for it
        co_return;
    if (m_grid) {
        m_grid->setRows(readTablePage(page).rows);
        // Set here too because a failed fetch does not pass through loadedPage(), yet the grid now
        // shows the first page.
        m_page = 1;
        m_grid->setShowLoading(false);
    }
    // The second redraw hands over the counters that the fetch has just changed.
    redraw();
    emit reloaded();
}

void QX_BeGridPanel::redraw()
{
    // Nothing to draw before buildPanel(). The add button is made ahead of the table, so this test
    // covers it as well.
    if (!m_table)
        return;
    m_table->setActions(currentActions());
    m_addButton->setEnabled(addEnabled());
    m_table->setPaging(m_totalpage, m_page, m_total);
}

// ---- editors ----------------------------------------------------------------------------------------------------

void QX_BeEditor::addConfirmCancel(QVBoxLayout *layout)
{
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    QPushButton *confirmButton = makeFormTextButton(zhEn("确定", "Confirm"), 14, this);
    confirmButton->setObjectName(QStringLiteral("editorConfirm"));
    QPushButton *cancelButton = makeFormTextButton(zhEn("取消", "Cancel"), 14, this);
    cancelButton->setObjectName(QStringLiteral("editorCancel"));
    for (QPushButton *b : {confirmButton, cancelButton}) {
        b->setMinimumHeight(36);
        row->addWidget(b);
    }
    // Calls the subclass's confirm(), which may show errors and keep the form open; only finish()
    // reports a result.
    connect(confirmButton, &QPushButton::clicked, this, [this]() { confirm(); });
    connect(cancelButton, &QPushButton::clicked, this, [this]() { emit cancelled(); });
    layout->addLayout(row);
}

// Limits are only lowered, never raised: with 600 to 800 and room for 700 it becomes 600 to 700,
// with room for 500 both become 500. The minimum goes first so that it does not stand above the
// new maximum.
void QX_BeEditor::fitInto(QSize room)
{
    setMinimumWidth(qMin(minimumWidth(), room.width()));
    setMaximumWidth(qMin(maximumWidth(), room.width()));
}

void QX_BeEditor::finish(const Json &result)
{
    // The result travels as text through the signal and the dialog's QVariant, and is parsed again
    // in runEditorDialog().
    emit confirmed(QString::fromStdString(result.dump()));
}

QCoro::Task<std::optional<Json>> runEditorDialog(QString objectName, QString title, QX_BeEditor *editor,
                                                 QWidget *context)
{
    QX_OverlayDialog *dialog = makeFormDialog(objectName, title, context, true);
    editor->fitInto(dialogRoom(context));
    // The editor becomes a child of the dialog's panel here, so it must not be used after the
    // dialog has gone.
    dialog->panelLayout()->addWidget(editor);
    QObject::connect(editor, &QX_BeEditor::confirmed, dialog,
                     [dialog](const QString &result) { dialog->closeWithResult(result); });
    QObject::connect(editor, &QX_BeEditor::cancelled, dialog, [dialog]() { dialog->dismiss(); });
    dialog->open();
    QCoro::Task<QVariant> waiting = dialog->result();
    const QVariant value = co_await waiting;
    // With exceptions switched off, text that does not parse gives a discarded value. That, a JSON
    // null and a dialog closed without a value all count as no result.
    const Json result = value.isValid() ? Json::parse(value.toString().toStdString(), nullptr, false) : Json();
    const bool got = !result.is_null() && !result.is_discarded();
    qInfo().noquote() << (got ? consoleJson(result) : QStringLiteral("null"));
    if (!got)
        co_return std::nullopt;
    co_return result;
}
