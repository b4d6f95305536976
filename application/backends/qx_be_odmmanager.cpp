/*
 * Shows the client's dealer list as cards in a lazy grid, or a failure panel with a retry in the
 * same place. init() asks the client to load the list and sets m_failed, and BuildInfo() then
 * decides from m_failed which of the two is visible. The page keeps no copy of the dealers: cards
 * and their actions carry a row number and look it up in m_api->odmList through rowAt(). The page
 * also puts its reload routine into the client's onODMChange slot, and its coroutines test a
 * QPointer after each wait.
 */
#include "backends/qx_be_odmmanager.h"

#include "backends/qx_be_dialog_parts.h"
#include "backends/qx_be_odm_card.h"
#include "backends/qx_be_odm_contact.h"
#include "backends/qx_be_odm_detail.h"
#include "client/qx_api.h"
#include "common/qx_common.h"
#include "common/qx_elided_label.h"
#include "common/qx_font.h"
#include "common/qx_lazy_area.h"
#include "common/qx_load_failure.h"
#include "shell/app_localizations.h"
#include "shell/navigator.h"

#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

constexpr int kMaxContentWidth = 1280;

// Dealer `row` of the client's list; a row without cells past the end.
const DealerRow &rowAt(const QList<DealerRow> &rows, int row)
{
    // Static because a reference to it is returned and must outlive the call. Row -1, or row 3 of
    // three dealers, ends here; callers that act on a dealer test its empty flag first.
    static const DealerRow none;
    return row >= 0 && row < rows.size() ? rows.at(row) : none;
}

} // namespace

Tovik_ODMManager::Tovik_ODMManager(Tovik_API *api, QWidget *parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("Tovik_ODMManager"));
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(16, 8, 16, 0);
    auto *content = new QWidget(this);
    content->setMaximumWidth(kMaxContentWidth);
    outer->addWidget(content);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget(content);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 4, 0, 8);
    // where the button leaves too little room (English at 768 px) the title ends in "…"
    auto *title = new QX_ElidedLabel(zhEn("经销商管理", "Dealer Management"), header);
    title->setObjectName(QStringLiteral("odmTitle"));
    title->setFont(qxPixelFont(32, true));
    headerRow->addWidget(title, 1);
    QPushButton *add = makeDealerTextButton(zhEn("添加经销商", "Add Dealer"), 18, header);
    add->setObjectName(QStringLiteral("odmAdd"));
    connect(add, &QPushButton::clicked, this, &Tovik_ODMManager::addDealer);
    headerRow->addWidget(add);
    column->addWidget(header);
    auto *rule = new QWidget(content);
    rule->setFixedHeight(1);
    rule->setAutoFillBackground(true);
    rule->setBackgroundRole(QPalette::Mid);
    column->addWidget(rule);

    // The scroll area holds the failure panel only. It shares the space below the rule with the
    // grid, and BuildInfo() shows one and hides the other.
    m_scroll = makeDialogScroll(nullptr, content);
    m_scroll->setObjectName(QStringLiteral("odmScroll"));
    column->addWidget(m_scroll, 1);
    m_cards = new QX_LazyGrid(content);
    m_cards->setObjectName(QStringLiteral("odmCards"));
    m_cards->setGeometryOfCards(QSize(300, 160), 16, QMargins(2, 16, 8, 16));
    column->addWidget(m_cards, 1);

    // Draws the dealers the client already holds, so the page is not blank while init() waits for
    // the new list.
    BuildInfo();
    init();
}

// Runs at the start, on a retry, on a language change and through onODMChange(). Most of these
// callers drop the task, so the result reaches them only through the redraw and loaded().
QCoro::Task<> Tovik_ODMManager::init()
{
    QPointer<Tovik_ODMManager> self(this);
    QCoro::Task<Loaded> loading = m_api->getodmlist();
    const Loaded outcome = co_await loading;
    if (!self)
        co_return;
    // Cleared on each outcome, so a retry that succeeds brings the cards back in BuildInfo().
    m_failed.clear();
    if (!outcome) {
        // a reload that fails keeps the dealers shown and says so; with nothing to show, the reason and a retry
        const QString reason = QX_LoadFailure::reasonOf(outcome.failure);
        if (!m_api->odmList.isEmpty())
            ShowFailureToast(zhEn("加载失败：", "Loading failed: ") + reason, this);
        else
            m_failed = reason;
    }
    BuildInfo();
    emit loaded();
}

// The routine kept in the client's slot. The page may go during the load, hence the test before
// the redraw.
QCoro::Task<> Tovik_ODMManager::onODMChange()
{
    QPointer<Tovik_ODMManager> self(this);
    QCoro::Task<> loading = init();
    co_await loading;
    if (self)
        BuildInfo();
}

void Tovik_ODMManager::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        init();
}

void Tovik_ODMManager::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // a page pushed over this one (a dealer's detail, its device pages) kept its own routine in the slot
    storeSlot();
}

// The slot holds one routine, and the last page to store its own gets the calls. That is why this
// page stores it again whenever it is shown or redrawn.
void Tovik_ODMManager::storeSlot()
{
    // the dealer drop-down reloads this page while it is shown; a call after the page has gone does nothing
    QPointer<Tovik_ODMManager> self(this);
    m_api->onODMChange = [self]() {
        if (self)
            self->onODMChange();
    };
}

// Switches between the failure panel and the grid. m_failed is filled only when a load failed with
// no dealers to show, so the panel does not replace cards that could still be used.
void Tovik_ODMManager::BuildInfo()
{
    storeSlot();

    if (!m_failed.isEmpty()) {
        // the reason and a retry where the cards would be
        m_cards->setItems(0, {});
        m_cards->hide();
        // Made without a parent; setWidget() below takes ownership.
        auto *failure = new QX_LoadFailure;
        failure->setReason(m_failed);
        connect(failure, &QX_LoadFailure::retry, this, [this]() { init(); }); // not awaited
        m_scroll->setWidget(failure);                                         // the old one is deleted
        m_scroll->show();
        return;
    }
    // takeWidget() gives ownership back, which allows the late deletion; setWidget() would delete
    // the old panel at once.
    if (QWidget *old = m_scroll->takeWidget())
        old->deleteLater(); // its retry may still be running
    m_scroll->hide();
    m_cards->show();
    // a card is made from its row when it comes near the view (the old cards go later: a tap on one of them may
    // still be running)
    const int count = int(m_api->odmList.size());
    QPointer<Tovik_ODMManager> self(this);
    m_cards->setItems(count, [self](int i) -> QWidget * {
        if (!self)
            return nullptr;
        // The count is fixed above, but this runs later against the live list. If the list has
        // shrunk from 10 to 8 by then, rows 8 and 9 get the row without cells instead of a read
        // past the end.
        const DealerRow &row = rowAt(self->m_api->odmList, i);
        const QString body = row.text(DealerRow::ContactName) + QLatin1Char('\n') + row.text(DealerRow::ContactPhone);
        QList<OdmCardAction> actions{
            {QStringLiteral("delete"), QStringLiteral("odmDelete"),
             [self, i]() {
                 if (self)
                     self->deleteDealer(i); // not awaited
             }},
            {QStringLiteral("edit"), QStringLiteral("odmEdit"),
             [self, i]() {
                 if (self)
                     self->openDetail(i);
             }},
        };
        return new OdmCard(row.text(DealerRow::Name), body, 5, actions, nullptr);
    });
}

// Null while the cards are shown, because BuildInfo() has taken the panel out of the scroll area.
QX_LoadFailure *Tovik_ODMManager::loadFailure() const
{
    return qobject_cast<QX_LoadFailure *>(m_scroll->widget());
}

QList<OdmCard *> Tovik_ODMManager::cards() const
{
    QList<OdmCard *> out;
    // The cast relies on the factory in BuildInfo() making nothing but OdmCard; another card type
    // there needs a change here too.
    for (QWidget *card : m_cards->items())
        out << static_cast<OdmCard *>(card);
    return out;
}

// The empty contact has no phone, which makes the dialog check that the typed one is not taken.
void Tovik_ODMManager::addDealer()
{
    QPointer<Tovik_ODMManager> self(this);
    editODM(
        OdmContact{}, m_api,
        [self](OdmContact contact) {
            if (self)
                self->addConfirmed(contact);
        },
        this);
}

QCoro::Task<> Tovik_ODMManager::addConfirmed(OdmContact contact)
{
    QPointer<Tovik_ODMManager> self(this);
    // -1 stands where the detail page passes the id of an existing dealer. The contact is a
    // by-value parameter, so it outlives the callback that started this coroutine.
    QCoro::Task<bool> adding =
        m_api->updateodm(-1, contact.compname, contact.contactname, contact.contactphone, contact.contactaddress);
    const bool ok = co_await adding;
    if (!self)
        co_return;
    if (ok) {
        ShowToast(zhEn("添加经销商成功", "Dealer added successfully"), this);
        // Redraws from odmList as the client holds it after the request; no new load is started
        // here.
        BuildInfo();
    } else {
        ShowFailureToast(zhEn("添加经销商失败", "Failed to add dealer"), this);
    }
    emit changeDone();
}

QCoro::Task<> Tovik_ODMManager::deleteDealer(int row)
{
    QPointer<Tovik_ODMManager> self(this);
    // A copy, not a reference: the list may be loaded again while the question is open, and the
    // dealer deleted must be the one named in it.
    const DealerRow dealer = rowAt(m_api->odmList, row);
    if (dealer.empty)
        co_return;
    const QString title = zhEn("确认信息", "Confirm Information");
    const QString message = QStringLiteral("是否确认删除经销商-") + dealer.text(DealerRow::Name);
    QCoro::Task<std::optional<MessageResult>> asked = showMessageAsync(title, message, true, this);
    const std::optional<MessageResult> answer = co_await asked;
    // Only the answer 1 goes on. A question closed without an answer, or with another one, ends
    // here without changeDone().
    if (!self || !answer || *answer != 1)
        co_return;
    QCoro::Task<bool> deleting = m_api->deleteodm(dealer.id);
    const bool ok = co_await deleting;
    if (!self)
        co_return;
    if (ok) {
        ShowToast(zhEn("删除经销商成功", "Dealer deleted successfully"), this);
        BuildInfo();
    } else {
        ShowFailureToast(QStringLiteral("删除经销商失败：") + m_api->msg, this);
    }
    emit changeDone();
}

// Copies the texts out of the row, so the detail page does not depend on the list once it is open.
OdmDetailArgs Tovik_ODMManager::detailArgs(int row) const
{
    const DealerRow &dealer = rowAt(m_api->odmList, row);
    OdmDetailArgs args;
    args.odmname = dealer.text(DealerRow::Name);
    args.odm_id = dealer.id;
    args.odmimg = dealer.text(DealerRow::Image);
    args.contactname = dealer.text(DealerRow::ContactName);
    args.contactphone = dealer.text(DealerRow::ContactPhone);
    args.contactaddress = dealer.text(DealerRow::ContactAddress);
    return args;
}

// A row past the end of the list opens nothing, and the page is created only when there is a
// navigator to take it.
void Tovik_ODMManager::openDetail(int row)
{
    if (rowAt(m_api->odmList, row).empty)
        return;
    if (Navigator *nav = Navigator::of(this))
        nav->pushDetached(new Tovik_ODM_Detail(m_api, detailArgs(row)));
}
