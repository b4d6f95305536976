#include "backends/qx_be_gridpage.h"

#include "backends/qx_be_dialog_parts.h"

#include "client/qx_api.h"
#include "common/qx_accent.h"
#include "common/qx_app_bar.h"
#include "common/qx_be_table.h"
#include "common/qx_elided_label.h"
#include "common/qx_font.h"
#include "common/qx_form_parts.h"
#include "common/qx_icon_button.h"
#include "common/qx_icons.h"
#include "common/qx_load_failure.h"
#include "common/qx_overlay.h"
#include "shell/app_localizations.h"
#include "state/root_state.h"

#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {

constexpr int kMaxWidth = 1280;
constexpr int kGap = 16;

// The routine the client's dealer-change slot holds for a page; it knows its page, so that the page can tell
// whether the slot still holds it.
struct PageSlot
{
    QPointer<ConsoleGridPage> page;
    const void *owner;
    void operator()() const
    {
        if (page)
            page->onODMChange();
    }
};

} // namespace

// ---- header -----------------------------------------------------------------------------------------------------

ConsoleHeader::ConsoleHeader(const QString &title, bool rule, QWidget *parent) : QWidget(parent), m_rule(rule)
{
    setObjectName(QStringLiteral("consoleHeader"));
    setMaximumWidth(kMaxWidth);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, rule ? 6 : 0);
    m_row->setSpacing(8);
    // where the controls leave too little room (a long English title at 768 px), the title ends in an ellipsis
    auto *label = new QX_ElidedLabel(title, this);
    label->setMaximumHintWidth(kMaxWidth);
    m_title = label;
    m_title->setObjectName(QStringLiteral("pageTitle"));
    m_title->setFont(qxPixelFont(32, true));
    m_row->addWidget(m_title, 1);
    restyle();
    connect(&rootStore(), &RootStore::changed, this, [this]() { restyle(); });
}

void ConsoleHeader::addAction(QWidget *action)
{
    action->setParent(this);
    m_row->addWidget(action, 0, Qt::AlignVCenter);
}

void ConsoleHeader::restyle()
{
    // a style sheet, not the palette: the frame sets style sheets above the page at every redraw, and their
    // re-polish put back the palette the title had before, so the title kept the old look's colour
    m_title->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(qx_theme::theme().textColor.name()));
    update();
}

void ConsoleHeader::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        update();
}

void ConsoleHeader::paintEvent(QPaintEvent *)
{
    if (!m_rule)
        return;
    QPainter p(this);
    p.fillRect(QRect(0, height() - 1, width(), 1), qx_theme::theme().borderColor);
}

// ---- search box ---------------------------------------------------------------------------------------------------

ConsoleSearchBox::ConsoleSearchBox(const QString &hint, std::function<void()> onSearch, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("searchBox"));
    setFixedSize(400, 35);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("searchField"));
    m_field->setPlaceholderText(hint);
    m_field->setFont(qxPixelFont(14));
    m_field->setFixedHeight(35);
    row->addWidget(m_field, 1);
    m_button = new QX_IconButton(48, 48, qxIcon(QStringLiteral("search"), qx_theme::theme().textColor, 24),
                                 std::move(onSearch), this);
    m_button->setObjectName(QStringLiteral("searchButton"));
    m_button->setFixedSize(48, 35); // the 48 x 48 button inside the 35-pixel box, as in the row it sits in
    row->addWidget(m_button);
    restyle();
    connect(&rootStore(), &RootStore::changed, this, [this]() { restyle(); });
}

void ConsoleSearchBox::restyle()
{
    // a field with a visible outline and a quiet hint in both looks (the palette's hint colour is a bright accent)
    const qx_theme_color &c = qx_theme::theme();
    const QColor outline = isDark() ? QColor(0xFF6A6A70) : c.borderColor.darker(115);
    m_field->setStyleSheet(
        QStringLiteral("QLineEdit { color: %1; background: %2; border: 1px solid %3; "
                       "border-radius: 4px; padding: 0 8px; }"
                       "QLineEdit:focus { border-color: %4; }")
            .arg(c.textColor.name(), c.backgroundColor.name(), outline.name(), qxTextAccent().name()));
    QPalette pal = m_field->palette();
    QColor hint = c.textColor;
    hint.setAlphaF(0.5);
    pal.setColor(QPalette::PlaceholderText, hint);
    m_field->setPalette(pal);
    m_button->setIcon(qxIcon(QStringLiteral("search"), c.textColor, 24));
}

QString ConsoleSearchBox::text() const
{
    return m_field->text();
}

// ---- page ---------------------------------------------------------------------------------------------------------

ConsoleGridPage::ConsoleGridPage(Tovik_API *api, const QString &objectName, QWidget *parent)
    : QWidget(parent), m_api(api)
{
    setObjectName(objectName);
}

ConsoleGridPage::~ConsoleGridPage() = default;

void ConsoleGridPage::buildPage(const QString &title, const QString &searchHint, const Json &columns,
                                const QStringList &actions, const QString &barTitle)
{
    QVBoxLayout *layout = nullptr;
    if (barTitle.isNull()) {
        layout = new QVBoxLayout(this);
    } else {
        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->setSpacing(0);
        outer->addWidget(new QX_AppBar(barTitle, true, this));
        auto *body = new QWidget(this);
        body->setObjectName(QStringLiteral("pageBody"));
        outer->addWidget(body, 1);
        layout = new QVBoxLayout(body);
    }
    layout->setContentsMargins(16, 16, 16, 0);
    layout->setSpacing(0);
    QWidget *host = layout->parentWidget();
    // the header and the search box stand in a column over the grid, with the grid's left and right edges (the
    // grid is centred and at most 1280 wide, or as wide as its columns need)
    m_top = new QWidget(host);
    m_top->setObjectName(QStringLiteral("pageTop"));
    auto *top = new QVBoxLayout(m_top);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    layout->addWidget(m_top);
    m_header = new ConsoleHeader(title, true, m_top);
    m_header->setMaximumWidth(QWIDGETSIZE_MAX); // the column is as wide as the grid
    top->addWidget(m_header);
    if (!searchHint.isNull()) {
        top->addSpacing(kGap);
        QPointer<ConsoleGridPage> self(this);
        m_search = new ConsoleSearchBox(
            searchHint,
            [self]() {
                if (self)
                    self->onODMChange();
            },
            m_top);
        top->addWidget(m_search, 0, Qt::AlignLeft);
    }
    layout->addSpacing(kGap);
    m_table = new Tovik_table_display(
        columns, actions, [this](qint64 page, TableStateManager *grid) { return fetch(page, grid); },
        [this](const QString &action, const Json &row) { onAction(action, row); }, m_totalpage, m_page, m_total, host);
    layout->addWidget(m_table, 1);
    m_table->grid()->installEventFilter(this);
}

bool ConsoleGridPage::eventFilter(QObject *watched, QEvent *event)
{
    if (m_table && watched == m_table->grid() && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        const QRect grid = m_table->grid()->geometry();
        m_top->layout()->setContentsMargins(grid.left(), 0, std::max(0, m_table->width() - grid.right() - 1), 0);
    }
    return QWidget::eventFilter(watched, event);
}

QString ConsoleGridPage::searchText() const
{
    return m_search ? m_search->text() : QString();
}

QCoro::Task<Json> ConsoleGridPage::fetch(qint64 page, TableStateManager *grid)
{
    QPointer<ConsoleGridPage> self(this);
    if (!m_grid)
        m_grid = grid;
    const quint64 load = ++m_loads;
    m_failed.clear();
    QCoro::Task<Json> loading = loadPage(page);
    Json result = co_await loading;
    if (!self || overtaken(load)) // a newer load answers for the page: the pager leaves the grid as it is
        co_return Json();
    showFailure();
    co_return result;
}

void ConsoleGridPage::setLoadFailure(const QString &reason)
{
    m_failed = reason;
}

void ConsoleGridPage::showFailure()
{
    if (!m_table)
        return;
    if (m_failed.isEmpty()) {
        if (m_failure)
            m_failure->hide();
        m_table->show();
        return;
    }
    if (!m_failure) {
        // where the table would be, with a retry of the page asked for
        m_failure = new QX_LoadFailure(m_table->parentWidget());
        connect(m_failure, &QX_LoadFailure::retry, this, [this]() { refill(m_page); }); // not awaited
        if (auto *layout = qobject_cast<QBoxLayout *>(m_table->parentWidget()->layout()))
            layout->insertWidget(layout->indexOf(m_table) + 1, m_failure, 1);
    }
    m_failure->setReason(m_failed);
    m_table->hide();
    m_failure->show();
}

void ConsoleGridPage::onAction(const QString &, const Json &) {}

Json ConsoleGridPage::loaded(qint64 page, Json rows, qint64 total)
{
    m_page = page;
    qInfo().noquote() << QStringLiteral("setpage callback --- ") + QString::number(page);
    m_total = total;
    m_totalpage = consolePageCount(total);
    return consoleTablePage(m_totalpage, std::move(rows), m_total);
}

QCoro::Task<Json> ConsoleGridPage::loadCached(qint64 page, QCoro::Task<Loaded> request, std::function<Json()> rows,
                                              const qint64 *count)
{
    QPointer<ConsoleGridPage> self(this);
    const quint64 load = loadNumber();
    const Loaded outcome = co_await request;
    if (!self)
        co_return emptyTablePage();
    if (overtaken(load))
        co_return Json();
    if (!outcome) {
        setLoadFailure(QX_LoadFailure::reasonOf(outcome.failure));
        co_return emptyTablePage();
    }
    Json made = rows();
    co_return loaded(page, std::move(made), *count);
}

void ConsoleGridPage::storeSlot()
{
    m_api->onODMChange = PageSlot{QPointer<ConsoleGridPage>(this), this};
}

void ConsoleGridPage::clearSlot()
{
    if (const PageSlot *slot = m_api->onODMChange.target<PageSlot>(); slot && slot->owner == this)
        m_api->onODMChange = nullptr;
}

void ConsoleGridPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    storeSlot();
}

void ConsoleGridPage::onODMChange()
{
    // one request in flight per list: a second press of the search button before the answer files nothing twice
    if (m_refilling && m_refillKey == refillKey(1))
        return;
    refill(1); // not awaited
}

QString ConsoleGridPage::refillKey(qint64 page) const
{
    return QStringLiteral("%1\n%2\n%3").arg(page).arg(m_api ? m_api->selectedOdmId : -1).arg(searchText());
}

void ConsoleGridPage::setActions(const QStringList &actions)
{
    if (m_table)
        m_table->setActions(actions);
}

QCoro::Task<> ConsoleGridPage::refill(qint64 page, bool showLoading)
{
    QPointer<ConsoleGridPage> self(this);
    const quint64 seq = ++m_refillSeq;
    const quint64 load = ++m_loads;
    m_refilling = true;
    m_refillKey = refillKey(page);
    if (m_grid && showLoading)
        m_grid->setShowLoading(true);
    m_failed.clear();
    const Json result = co_await loadPage(page);
    if (!self)
        co_return;
    if (seq == m_refillSeq)
        m_refilling = false;
    if (overtaken(load)) // a later load (a refill, the pager) answers for the grid
        co_return;
    showFailure();
    const TablePageData data = readTablePage(result);
    if (m_table)
        m_table->setPaging(m_totalpage, m_page, m_total);
    if (m_grid) {
        m_grid->setRows(data.rows);
        m_grid->setShowLoading(false);
    }
    emit refilled();
}

// ---- view dialog ----------------------------------------------------------------------------------------------------

QX_OverlayDialog *showViewDialog(QWidget *content, QSize size, QWidget *context, const QString &objectName)
{
    auto *dialog = new QX_OverlayDialog(context, true);
    dialog->setObjectName(objectName);
    const QSize room = dialogRoom(context, size);
    content->setParent(dialog->panel());
    content->setFixedSize(size.boundedTo(room).expandedTo(QSize(200, 200)));
    dialog->panelLayout()->addWidget(content);
    QHBoxLayout *row = addFormButtonRow(dialog);
    QPushButton *cancel = addFormButton(dialog, row, zhEn("取消", "Cancel"));
    cancel->setObjectName(QStringLiteral("dialogCancel"));
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QX_OverlayDialog::dismiss);
    dialog->open();
    return dialog;
}
