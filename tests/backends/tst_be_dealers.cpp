// The console's dealer pages against the stand-in: the dealer list (cards, add, delete, dealer change), the dealer
// dialog (checks, taken phone, read-only phone), the settings dialog on the official-account template (switches,
// lists, masked secrets, the menu field) and the dealer detail (loading, adding and editing accounts, the contact
// block, the logo address, the device pages).
#include "backends/be_dialog_helpers.h"
#include "backends/qx_be_importfile.h"
#include "backends/qx_be_mapedit.h"
#include "backends/qx_be_odm_card.h"
#include "backends/qx_be_odm_contact.h"
#include "backends/qx_be_odm_detail.h"
#include "backends/qx_be_odmmanager.h"
#include "backends/qx_be_productions_import.h"
#include "backends/qx_be_wechatmenu.h"
#include "common/qx_font.h"
#include "common/qx_icon_button.h"
#include "common/qx_lazy_area.h"
#include "common/qx_network_image.h"
#include "common/qx_switch.h"
#include "shell/app_localizations.h"
#include "shell/navigator.h"
#include "state/root_state.h"
#include "support/client_fixture.h"
#include "support/console_capture.h"
#include "support/console_panels.h"
#include "support/drop_down_look.h"
#include "support/screenshots.h"
#include "support/scroll_bar_look.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QScopeGuard>
#include <QScrollArea>
#include <QtTest>

namespace {

// Keeps the order of the given list, so a comparison with the result checks the order of the cards
// as well as their titles.
QStringList cardTitles(const QList<OdmCard *> &cards)
{
    QStringList out;
    for (OdmCard *c : cards)
        out << c->title();
    return out;
}

// The band is found by its object name, such as accountBand or deviceBand. A band that is not
// found gives an empty list, the same as a band without cards, so callers need no null check but
// must have a card before they index the result.
QList<OdmCard *> bandCards(QWidget *page, const QString &band)
{
    QWidget *b = page->findChild<QWidget *>(band);
    return b ? b->findChildren<OdmCard *>() : QList<OdmCard *>();
}

// Hands a null card on as a null button, so a lookup and a tap can be written in one expression
// and the missing widget is reported by tap.
QX_IconButton *cardIcon(OdmCard *card, const QString &name)
{
    return card ? card->findChild<QX_IconButton *>(name) : nullptr;
}

// Sends a mouse press and release to the middle of the widget, so the click goes through event
// handling as a user's would. A null widget is recorded as a failure before its rect() is read.
void tap(QWidget *w)
{
    QVERIFY(w);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// Fills the dealer dialog that is already open and presses nothing; confirmContact does the
// pressing. The values are set as given, blanks and empty texts included, because some tests rely
// on them.
void fillContact(const QString &company, const QString &name, const QString &phone, const QString &address)
{
    OdmContactDialog *d = inOpenDialogs<OdmContactDialog>();
    QVERIFY(d);
    d->findChild<QLineEdit *>(QStringLiteral("odmCompany"))->setText(company);
    d->findChild<QLineEdit *>(QStringLiteral("odmContactName"))->setText(name);
    auto *phoneField = d->findChild<QLineEdit *>(QStringLiteral("odmContactPhone"));
    // setText also changes a read-only field, since read-only stops just the user's typing. The
    // check keeps the stored phone of an existing dealer as it is.
    if (!phoneField->isReadOnly())
        phoneField->setText(phone);
    d->findChild<QLineEdit *>(QStringLiteral("odmContactAddress"))->setText(address);
}

// Presses Confirm of the dealer dialog and waits until the press has been handled.
bool confirmContact()
{
    OdmContactDialog *d = inOpenDialogs<OdmContactDialog>();
    if (!d)
        return false;
    // The spy must exist before the click, because the press may be handled inside click() itself;
    // count() is then above 0 and no wait is needed. True means handled, not accepted: a dialog
    // that stays open because of an empty entry returns true as well.
    QSignalSpy handled(d, &OdmContactDialog::confirmHandled);
    dialogButton(QStringLiteral("odmConfirm"))->click();
    return handled.count() > 0 || handled.wait(5000);
}

// A field's message label has the field's object name with Message added, so odmCompany leads to
// odmCompanyMessage. A hidden label counts as no message, whatever text it may still hold.
QString messageOf(const char *entry)
{
    auto *l = inOpenDialogs<QLabel>(QString::fromLatin1(entry) + QStringLiteral("Message"));
    return l && !l->isHidden() ? l->text() : QString();
}

} // namespace

class TestBeDealers : public QObject, public ConsoleCase
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The environment is set up before enter, which brings up the client that the tests use
        // through api and client.
        TestEnv::init();
        QVERIFY(enter(QStringLiteral("zh")));
    }
    void init()
    {
        api->selectedOdmId = -1;
        client->standin().clearLog();
        AppLocalizations::activate(QStringLiteral("zh"));
    }
    void cleanup()
    {
        // Dialogs go first, while the window they were opened over still exists, and a short run
        // of the event loop lets them finish closing.
        dismissDialogs();
        QTest::qWait(10);
        closeHost();
        // Objects handed to deleteLater are normally deleted once control is back in the event
        // loop. Sending those events here deletes them now, so no widget of this test is alive
        // when the next one searches for open dialogs.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void cleanupTestCase()
    {
        // The pages hold the api, so they are torn down before the client is let go.
        cleanup();
        client.reset();
    }

    // the dealer list
    void listShowsTheDealersAsCards();
    void emptyListShowsTheHeaderAlone();
    void oddDealerRows_data();
    void oddDealerRows();
    void dealerTextsGoBackByteForByte();
    void manyDealersBuildOnlyWhatIsNearTheView();
    void nullDealerRowsAreLeftOut();
    void dealerChangeReloads();
    void dealerChangeAfterAClosedSubPageReloads();
    void dealerTurnedTwiceWhileTheFirstIsSlow();
    void refusedDeleteKeepsTheCard();
    void deleteAsksFirst();
    void addingShowsTheNewCard();
    void longContactIsCutAfterFiveLines();
    void lateDealerChangeDoesNothing();

    // the dealer dialog
    void contactLabels_data();
    void contactLabels();
    void emptyEntriesKeepTheDialogOpen();
    void takenPhoneKeepsTheDialogOpen();
    void existingPhoneIsReadOnly();

    // the settings dialog
    void switchesAreOnOnlyForTheInteger1();
    void listValuesAndMenuStayAfterCancel();
    void secretsAreMasked();
    void dropDownsReadInDark();
    void dialogScrollBarIsThinInDark();

    // the dealer detail
    void detailLoadsItsDealer();
    void logoAddress_data();
    void logoAddress();
    void newAccountUnchangedSendsTheDefaults();
    void editThenCancelLeavesTheCard();
    void refusedAccountEditKeepsTheEditedCard();
    void contactEditShowsAtOnce();
    void deviceCardsOpenTheDevicePages();
    void screenshots();

private:
    void closeHost()
    {
        // The navigator is a child of the host's layout and also held by its own pointer. Deleted
        // first, it leaves the host's children; the other way round the host would delete it and
        // the pointer would delete it again.
        nav.reset();
        host.reset();
    }
    // The frame grabbed for a screenshot: it owns the navigator from now on.
    std::unique_ptr<QWidget> takeHost()
    {
        (void)nav.release();
        // Both members are empty after this, so the next closeHost deletes nothing while the
        // caller still holds the frame.
        return std::unique_ptr<QWidget>(host.release());
    }
    Tovik_ODMManager *openList()
    {
        // Clears the previous page first, so a test may open a list more than once and never has
        // two pages of this host side by side.
        closeHost();
        host = std::make_unique<QWidget>();
        host->resize(1300, 800);
        auto *layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto *page = new Tovik_ODMManager(api);
        nav = std::make_unique<Navigator>(page);
        layout->addWidget(nav.get());
        // Set up before the host is shown, so that the first loaded signal cannot slip by. The
        // outcome of the wait is not returned; tests look at the cards, and the test with very
        // many rows waits on for them.
        QSignalSpy loaded(page, &Tovik_ODMManager::loaded);
        host->show();
        loaded.wait(5000);
        return page;
    }
    // A change of the chosen dealer (to dealer 2) reloads the list for that dealer.
    void changeDealerReloads(Tovik_ODMManager *page)
    {
        // The api has a single slot for the routine that follows a dealer change. The page has to
        // have filled it, as calling an empty std::function throws.
        QVERIFY(api->onODMChange);
        s().clearLog();
        // The dealer is chosen before the routine is called, since the request takes its odmid
        // from the api at that moment. The steps match those of a user's choice: first the new id,
        // then the notice.
        api->selectedOdmId = 2;
        QSignalSpy loaded(page, &Tovik_ODMManager::loaded);
        api->onODMChange();
        QVERIFY(loaded.wait(5000));
        QCOMPARE(client->only(QStringLiteral("/backend/getodmlist")).param(QStringLiteral("odmid")),
                 QStringLiteral("2"));
        QCOMPARE(cardTitles(page->cards()), QStringList{QStringLiteral("Blue & Co.")});
    }
    // Opens the detail page of one dealer over an empty root page, without going through the list
    // page. The caller gets null if the dealer rows could not be read.
    Tovik_ODM_Detail *openDetail(qint64 id)
    {
        closeHost();
        host = std::make_unique<QWidget>();
        host->resize(1300, 860);
        auto *layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto *root = new QWidget;
        nav = std::make_unique<Navigator>(root);
        layout->addWidget(nav.get());
        host->show();
        // the rows of every dealer, whichever dealer is chosen
        const qint64 chosen = api->selectedOdmId;
        api->selectedOdmId = -1;
        const bool listed = runTask(api->getodmlist());
        // Put back before the result is looked at, so the early return also leaves the test's own
        // choice in place. detailLoadsItsDealer depends on it: it chooses dealer 3 and opens
        // dealer 2.
        api->selectedOdmId = chosen;
        if (!listed)
            return nullptr;
        // The texts are copied from the dealer's row, as the list page would pass them on. If no
        // row has the id, the arguments stay as constructed.
        OdmDetailArgs args;
        for (const DealerRow &row : api->odmList)
            if (row.id == id) {
                args.odm_id = id;
                args.odmname = row.text(DealerRow::Name);
                args.contactname = row.text(DealerRow::ContactName);
                args.contactphone = row.text(DealerRow::ContactPhone);
                args.contactaddress = row.text(DealerRow::ContactAddress);
                args.odmimg = row.text(DealerRow::Image);
            }
        auto *page = new Tovik_ODM_Detail(api, args);
        // The spy comes before the push, as the page may begin to load as soon as it is shown.
        QSignalSpy loaded(page, &Tovik_ODM_Detail::loaded);
        nav->pushDetached(page);
        loaded.wait(5000);
        return page;
    }
    // a standalone frame for the dialogs
    QWidget *frame()
    {
        // There is no navigator after this: closeHost has emptied nav, and the dialogs need just a
        // visible parent. The pointer returned stays owned by host, so callers must not delete it.
        closeHost();
        host = std::make_unique<QWidget>();
        host->resize(1000, 900);
        host->show();
        return host.get();
    }
    Standin &s() { return client->standin(); }

    // Members are destroyed in reverse order, so nav, declared after host, goes first here too,
    // the same order that closeHost keeps.
    std::unique_ptr<QWidget> host;
    std::unique_ptr<Navigator> nav;
};

// ---- the dealer list
// -------------------------------------------------------------------------------------------------

void TestBeDealers::listShowsTheDealersAsCards()
{
    Tovik_ODMManager *page = openList();
    QCOMPARE(client->only(QStringLiteral("/backend/getodmlist")).param(QStringLiteral("odmid")), QStringLiteral("-1"));
    const QStringList titles = cardTitles(page->cards());
    QVERIFY(titles.size() >= 3);
    QCOMPARE(titles.mid(0, 3), (QStringList{"星河科技", "Blue & Co.", "晨光电子"}));
    // The body is the contact's name and phone on two lines; the address appears on the detail
    // page, not on the card.
    QCOMPARE(page->cards()[0]->shownBody(), QStringLiteral("张伟\n13800000001"));
    QCOMPARE(page->cards()[0]->size(), QSize(300, 160));
    // The index is the card's position from 0, not the dealer's id: index 1 is the second card,
    // whose id happens to be 2.
    const OdmDetailArgs args = page->detailArgs(1);
    QCOMPARE(args.odm_id, 2);
    QCOMPARE(args.odmname, QStringLiteral("Blue & Co."));
    QCOMPARE(args.odmimg, QStringLiteral("/img/odm2.png"));
    QCOMPARE(args.contactaddress, QStringLiteral("上海市浦东新区"));
    // the pencil opens the detail page over the list
    tap(cardIcon(page->cards()[1], QStringLiteral("odmEdit")));
    QVERIFY(TestEnv::waitUntil([this] { return qobject_cast<Tovik_ODM_Detail *>(nav->top()) != nullptr; }));
    QCOMPARE(qobject_cast<Tovik_ODM_Detail *>(nav->top())->info().odm_id, 2);
}

void TestBeDealers::manyDealersBuildOnlyWhatIsNearTheView()
{
    // many dealers: the list is read off the GUI thread (its pace is bench_page_lists's); only the cards near the view
    // are built, wherever the view is, and the last card's buttons work
    const int rows = 100000;
    s().manyRowsCount = rows;
    // The count is set before the failure mode is armed, and both before the page opens, because
    // the page's first request already uses them.
    s().failNext(QStringLiteral("/backend/getodmlist"), FailMode::ManyRows);
    Tovik_ODMManager *page = openList();
    // openList gives up waiting after five seconds, which may be too short for this many rows, so
    // the test waits for the first card itself, for up to a minute.
    QVERIFY(TestEnv::waitUntil([&] { return !page->cards().isEmpty(); }, 60000));
    QCoreApplication::processEvents();
    QCOMPARE(int(api->odmList.size()), rows);
    // The api holds all 100000 rows while the page builds fewer than 100 cards. A page with a
    // widget for each dealer would fail here.
    QVERIFY2(page->cards().size() < 100, qPrintable(QString::number(page->cards().size())));
    QCOMPARE(page->cards()[0]->size(), QSize(300, 160));
    auto *grid = page->findChild<QX_LazyGrid *>(QStringLiteral("odmCards"));
    QVERIFY(grid);
    // Items count from 0, so the last one is rows - 1. showItem brings it into view and returns
    // its widget, which did not exist before that.
    auto *last = static_cast<OdmCard *>(grid->showItem(rows - 1));
    QVERIFY(last);
    // Checked again after the jump to the end: the cards built at the top and those built at the
    // bottom together must stay under the same bound.
    QVERIFY2(page->cards().size() < 100, qPrintable(QString::number(page->cards().size())));
    tap(cardIcon(last, QStringLiteral("odmEdit")));
    QVERIFY(TestEnv::waitUntil([&] { return qobject_cast<Tovik_ODM_Detail *>(nav->top()) != nullptr; }));
}

void TestBeDealers::nullDealerRowsAreLeftOut()
{
    // a null before every row: the dealers show, the nulls are left out with a console line
    ConsoleCapture console;
    api->selectedOdmId = -1;
    s().failNext(QStringLiteral("/backend/getodmlist"), FailMode::NullRows);
    Tovik_ODMManager *page = openList();
    QVERIFY(TestEnv::waitUntil([&] { return !page->cards().isEmpty(); }));
    QCOMPARE(cardTitles(page->cards()).mid(0, 3),
             (QStringList{QStringLiteral("星河科技"), QStringLiteral("Blue & Co."), QStringLiteral("晨光电子")}));
    // Looks at the api's rows and not just at the cards, since editing and deleting take their
    // dealer from these rows.
    for (const DealerRow &row : api->odmList)
        QVERIFY(!row.empty && row.idRead); // no null became a dealer
    QVERIFY(ConsoleCapture::anyLineContains(QStringLiteral("rows that are not lists")));
}

void TestBeDealers::emptyListShowsTheHeaderAlone()
{
    // No dealer has this id, so the service answers properly with no rows. The add button must
    // still be there, or an empty list could never get its first dealer.
    api->selectedOdmId = 999;
    Tovik_ODMManager *page = openList();
    QVERIFY(page->cards().isEmpty());
    QVERIFY(page->findChild<QPushButton *>(QStringLiteral("odmAdd"))->isVisible());
    // a refusal empties the rows too; a transport failure keeps the previous ones
    api->selectedOdmId = -1;
    runTask(page->init());
    QVERIFY(page->cards().size() >= 3);
    // The cut connection has to come while cards are showing, or keeping them would prove nothing.
    // The refusal follows on the same rows and must clear them, so the two outcomes differ by the
    // kind of failure alone.
    s().failNext(QStringLiteral("/backend/getodmlist"), FailMode::Cut);
    runTask(page->init());
    QVERIFY(page->cards().size() >= 3);
    s().failNext(QStringLiteral("/backend/getodmlist"), FailMode::Refuse);
    runTask(page->init());
    QVERIFY(page->cards().isEmpty());
}

void TestBeDealers::dealerChangeReloads()
{
    Tovik_ODMManager *page = openList();
    QVERIFY(page->cards().size() >= 3);
    changeDealerReloads(page);
}

// The drop-down turned 星河科技 -> Blue & Co. -> 晨光电子 within a second, 星河科技's list answering last: the cards,
// and the rows that edit and delete act on, are 晨光电子's, before and after the late reply lands.
void TestBeDealers::dealerTurnedTwiceWhileTheFirstIsSlow()
{
    Tovik_ODMManager *page = openList();
    // Created after openList, so the page's first load is not counted and the three signals
    // expected below belong to the three dealer changes.
    QSignalSpy loaded(page, &Tovik_ODMManager::loaded);
    s().clearLog();
    s().replyDelayMs = 1200;
    s().failNext(QStringLiteral("/backend/getodmlist"), FailMode::SlowReply);
    api->selectedOdmId = 1;
    api->onODMChange();
    QVERIFY(TestEnv::waitUntil([&]() { return s().requestsTo(QStringLiteral("/backend/getodmlist")).size() == 1; }));
    // Both changes happen without returning to the event loop, so dealer 2 is already out of date
    // when its own reload gets to run.
    for (const qint64 dealer : {2, 3}) {
        api->selectedOdmId = dealer;
        api->onODMChange();
    }
    // Each change ends in a loaded signal, the overtaken ones included, so three signals mean that
    // the late reply has been dealt with too.
    QVERIFY(TestEnv::waitUntil([&]() { return loaded.count() == 3; }, 10000));
    QTest::qWait(200); // nothing lands later either
    QCOMPARE(loaded.count(), 3);
    QCOMPARE(cardTitles(page->cards()), QStringList{QStringLiteral("晨光电子")});
    // The rows of the api are checked besides the cards: if the late reply replaced them alone,
    // the card of dealer 3 would edit or delete dealer 1.
    QCOMPARE(api->odmList.size(), qsizetype(1));
    QCOMPARE(api->odmList[0].id, qint64(3));
    QCOMPARE(page->detailArgs(0).odm_id, qint64(3));
    QVERIFY(!page->loadFailure());
}

void TestBeDealers::dealerChangeAfterAClosedSubPageReloads()
{
    // the production-test page of a dealer's device type, opened over the list and closed again, leaves the list
    // following dealer changes
    Tovik_ODMManager *page = openList();
    tap(cardIcon(page->cards()[0], QStringLiteral("odmEdit")));
    Tovik_ODM_Detail *detail = nullptr;
    QVERIFY(TestEnv::waitUntil([&] { return (detail = qobject_cast<Tovik_ODM_Detail *>(nav->top())) != nullptr; }));
    // The device band is filled from a request of the detail page, so its cards show up some time
    // after the page itself is on top.
    QVERIFY(TestEnv::waitUntil([&] { return !bandCards(detail, QStringLiteral("deviceBand")).isEmpty(); }));
    s().clearLog();
    tap(cardIcon(bandCards(detail, QStringLiteral("deviceBand"))[0], QStringLiteral("deviceProductionTest")));
    QVERIFY(TestEnv::waitUntil(
        [this] { return qobject_cast<Tovik_Backend_ProductionTest_Devices *>(nav->top()) != nullptr; }));
    // its grid has loaded: its own routine is in the slot now
    QVERIFY(TestEnv::waitUntil(
        [&] { return !s().requestsTo(QStringLiteral("/backend/getproductiontestdevicelist")).isEmpty(); }));
    // Two pages are closed one after the other, and each pop is awaited, so the list is really on
    // top again before the dealer changes. The slot must by then hold the list's routine, not that
    // of a closed page.
    nav->pop();
    QVERIFY(TestEnv::waitUntil([&] { return nav->top() == detail; }));
    nav->pop();
    QVERIFY(TestEnv::waitUntil([&] { return nav->top() == page; }));
    QCoreApplication::processEvents();
    changeDealerReloads(page);
}

void TestBeDealers::refusedDeleteKeepsTheCard()
{
    Tovik_ODMManager *page = openList();
    const int before = page->cards().size();
    // The refusal is armed before the dialog opens. It meets the delete request, which is sent
    // after the dialog is confirmed.
    s().failNext(QStringLiteral("/backend/deleteodm"), FailMode::Refuse);
    QSignalSpy done(page, &Tovik_ODMManager::changeDone);
    tap(cardIcon(page->cards()[0], QStringLiteral("odmDelete")));
    QVERIFY(waitDialog());
    QVERIFY(openMessageTexts().contains(QStringLiteral("是否确认删除经销商-星河科技")));
    // Answers count from 0: 0 cancels and 1 confirms.
    answerDialog(1);
    QVERIFY(done.wait(5000));
    QVERIFY(openToastTexts().contains(QStringLiteral("删除经销商失败：refused")));
    QCOMPARE(page->cards().size(), before);
    QCOMPARE(page->cards()[0]->title(), QStringLiteral("星河科技"));
}

void TestBeDealers::deleteAsksFirst()
{
    // An id of -1 asks the service for a new dealer. The test deletes a dealer of its own, so the
    // first three that other tests name stay in place.
    QVERIFY(runTask(api->updateodm(-1, "待删除", "钱七", "13700000000", "广州")));
    Tovik_ODMManager *page = openList();
    const int before = page->cards().size();
    QCOMPARE(page->cards().last()->title(), QStringLiteral("待删除"));
    // Cancel and a tap outside delete nothing
    tap(cardIcon(page->cards().last(), QStringLiteral("odmDelete")));
    QVERIFY(waitDialog());
    answerDialog(0);
    tap(cardIcon(page->cards().last(), QStringLiteral("odmDelete")));
    QVERIFY(waitDialog());
    dismissDialogs();
    // A request sent by mistake would need a moment to arrive, so the test waits before it checks
    // that there was none.
    QTest::qWait(50);
    QVERIFY(s().requestsTo(QStringLiteral("/backend/deleteodm")).isEmpty());
    QSignalSpy done(page, &Tovik_ODMManager::changeDone);
    tap(cardIcon(page->cards().last(), QStringLiteral("odmDelete")));
    QVERIFY(waitDialog());
    answerDialog(1);
    // changeDone comes after the delete and the reload are through, so the count below is taken
    // from the new cards.
    QVERIFY(done.wait(5000));
    QVERIFY(openToastTexts().contains(QStringLiteral("删除经销商成功")));
    QCOMPARE(page->cards().size(), before - 1);
    QVERIFY(!cardTitles(page->cards()).contains(QStringLiteral("待删除")));
}

void TestBeDealers::addingShowsTheNewCard()
{
    AppLocalizations::activate(QStringLiteral("en"));
    Tovik_ODMManager *page = openList();
    const int before = page->cards().size();
    page->findChild<QPushButton *>(QStringLiteral("odmAdd"))->click();
    QVERIFY(TestEnv::waitUntil([] { return inOpenDialogs<OdmContactDialog>() != nullptr; }));
    // The & and the # have a meaning in addresses and form data. If they were not encoded, the
    // name or the address would reach the service cut short.
    fillContact(QStringLiteral("新星 & 合作"), QStringLiteral("孙八"), QStringLiteral("13600000000"),
                QStringLiteral("成都 #2"));
    // The opening of the page has already asked for the list once. Clearing the log here leaves
    // just the requests that follow Confirm, which the count of one below depends on.
    s().clearLog();
    QSignalSpy done(page, &Tovik_ODMManager::changeDone);
    QVERIFY(confirmContact());
    QVERIFY(done.wait(5000));
    QVERIFY(openToastTexts().contains(QStringLiteral("Dealer added successfully")));
    QCOMPARE(page->cards().size(), before + 1);
    QCOMPARE(page->cards().last()->title(), QStringLiteral("新星 & 合作"));
    const LoggedRequest add = client->only(QStringLiteral("/backend/updateodm"));
    QCOMPARE(add.param(QStringLiteral("id")), QStringLiteral("-1"));
    QCOMPARE(add.param(QStringLiteral("contactaddress")), QStringLiteral("成都 #2"));
    // the client's own reload after the add is the only list request
    QCOMPARE(s().requestsTo(QStringLiteral("/backend/getodmlist")).size(), 1);

    // a refused add keeps the list as it was
    page->findChild<QPushButton *>(QStringLiteral("odmAdd"))->click();
    QVERIFY(TestEnv::waitUntil([] { return inOpenDialogs<OdmContactDialog>() != nullptr; }));
    fillContact(QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("13600000001"), QStringLiteral("Z"));
    // Armed after the dialog is filled and just before Confirm. The earlier spy serves again,
    // because wait looks for a new signal and ignores those already counted.
    s().failNext(QStringLiteral("/backend/updateodm"), FailMode::Refuse);
    QVERIFY(confirmContact());
    QVERIFY(done.wait(5000));
    QVERIFY(openFailureToastTexts().contains(QStringLiteral("Failed to add dealer")));
    QCOMPARE(page->cards().size(), before + 1);
}

void TestBeDealers::longContactIsCutAfterFiveLines()
{
    const QFont font = qxPixelFont(14);
    const QString longName = QString(400, QChar(0x5F20));
    // At 14 pixels about 19 of these wide characters fit into 276 pixels, so 400 of them need some
    // twenty lines. Five are kept, which makes four line breaks, and the phone behind the name is
    // lost.
    const QString shown = cutToLines(longName + QStringLiteral("\n13800000001"), font, 276, 5);
    QCOMPARE(shown.count(QLatin1Char('\n')), 4);
    QVERIFY(shown.endsWith(QChar(0x2026)));
    QVERIFY(!shown.contains(QStringLiteral("13800000001")));
    // Two short lines are within the limit and come back unchanged, without an ellipsis.
    QCOMPARE(cutToLines(QStringLiteral("a\nb"), font, 276, 5), QStringLiteral("a\nb"));
    // one line too many: the fifth line ends in an ellipsis
    const QString six = QStringLiteral("1\n2\n3\n4\n5\n6");
    QCOMPARE(cutToLines(six, font, 276, 5), QStringLiteral("1\n2\n3\n4\n5") + QChar(0x2026));
}

void TestBeDealers::lateDealerChangeDoesNothing()
{
    openList();
    QVERIFY(api->onODMChange);
    // Takes a copy, so the routine outlives both the page and whatever closing the page does to
    // the slot.
    std::function<void()> slot = api->onODMChange;
    // Destroys the page in the middle of the test. The copied routine must notice that its page is
    // gone; one that used the page without looking would touch freed memory.
    cleanup();
    s().clearLog();
    slot();
    QTest::qWait(50);
    QVERIFY(s().requestsTo(QStringLiteral("/backend/getodmlist")).isEmpty());
}

// ---- the dealer dialog
// -----------------------------------------------------------------------------------------------

void TestBeDealers::contactLabels_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("zh") << "zh" << QStringList{"公司名称", "联系人名称", "联系人电话", "联系人地址"}
                        << QStringList{"请输入公司名称", "请输入联系人名称", "请输入联系人电话", "请输入联系人地址"};
    // The English texts are put together from parts, and parts without a translation stay Chinese,
    // hence 公司Name. A message is 请输入 followed by the label, in both languages.
    QTest::newRow("en") << "en" << QStringList{"公司Name", "联系人Name", "Contact Phone", "Contact Address"}
                        << QStringList{"请输入公司Name", "请输入联系人Name", "请输入Contact Phone",
                                       "请输入Contact Address"};
}

void TestBeDealers::contactLabels()
{
    QFETCH(QString, language);
    QFETCH(QStringList, labels);
    QFETCH(QStringList, messages);
    // The language is set before the dialog is created, as its labels are the ones checked below.
    AppLocalizations::activate(language);
    editODM(OdmContact{}, api, {}, frame());
    OdmContactDialog *d = inOpenDialogs<OdmContactDialog>();
    QVERIFY(d);
    QStringList captions;
    for (auto *l : d->findChildren<QLabel *>(QStringLiteral("fieldCaption")))
        captions << l->text();
    QCOMPARE(captions, labels);
    QVERIFY(confirmContact());
    // All four messages are compared after a single Confirm, so the dialog has to check every
    // entry and may not stop at the first empty one.
    QCOMPARE((QStringList{messageOf("odmCompany"), messageOf("odmContactName"), messageOf("odmContactPhone"),
                          messageOf("odmContactAddress")}),
             messages);
}

void TestBeDealers::emptyEntriesKeepTheDialogOpen()
{
    bool called = false;
    editODM(
        OdmContact{}, api, [&](OdmContact) { called = true; }, frame());
    // The company is one blank and the contact's name is empty. The other two entries are filled,
    // so the dialog stays open because of the name alone.
    fillContact(QStringLiteral(" "), QString(), QStringLiteral("13500000000"), QStringLiteral("x"));
    QVERIFY(confirmContact());
    QVERIFY(!called);
    QVERIFY(inOpenDialogs<OdmContactDialog>());
    QCOMPARE(messageOf("odmCompany"), QString()); // a blank counts as text
    QCOMPARE(messageOf("odmContactName"), QStringLiteral("请输入联系人名称"));
}

void TestBeDealers::takenPhoneKeepsTheDialogOpen()
{
    s().table("employees").push_back(Json::array({90, "13900000009", "经销商", "odm", "", 1}));
    std::optional<OdmContact> got;
    editODM(
        OdmContact{}, api, [&](OdmContact c) { got = c; }, frame());
    fillContact(QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("13900000009"), QStringLiteral("丙"));
    QVERIFY(confirmContact());
    // The press was handled, yet the callback did not run: the answer about the phone comes before
    // the result is handed over.
    QVERIFY(!got);
    QCOMPARE(messageOf("odmContactPhone"), QStringLiteral("联系人电话已经被使用，请重新输入"));
    QCOMPARE(client->only(QStringLiteral("/backend/checkuserexists")).param(QStringLiteral("username")),
             QStringLiteral("13900000009"));
    // another phone is checked anew and passes
    s().clearLog();
    // The log was cleared, so the single check counted below is the one for the new phone. A
    // remembered answer for the first phone would leave the count at 0.
    inOpenDialogs<QLineEdit>(QStringLiteral("odmContactPhone"))->setText(QStringLiteral("13900000010"));
    QVERIFY(confirmContact());
    QVERIFY(TestEnv::waitUntil([&] { return got.has_value(); }));
    QCOMPARE(got->contactphone, QStringLiteral("13900000010"));
    QCOMPARE(got->compname, QStringLiteral("甲"));
    QCOMPARE(s().requestsTo(QStringLiteral("/backend/checkuserexists")).size(), 1);
    QVERIFY(TestEnv::waitUntil([] { return inOpenDialogs<OdmContactDialog>() == nullptr; }));
}

void TestBeDealers::existingPhoneIsReadOnly()
{
    std::optional<OdmContact> got;
    // the stored phone is taken (an employee of that name exists), yet an existing dealer keeps it unchecked
    editODM(
        OdmContact{"星河科技", "张伟", "admin", "深圳"}, api, [&](OdmContact c) { got = c; }, frame());
    auto *phone = inOpenDialogs<QLineEdit>(QStringLiteral("odmContactPhone"));
    // A contact that comes with a phone belongs to an existing dealer, and that phone is locked.
    // The empty contact used by the other dialog tests leaves it open for typing.
    QVERIFY(phone->isReadOnly());
    QCOMPARE(phone->text(), QStringLiteral("admin"));
    inOpenDialogs<QLineEdit>(QStringLiteral("odmContactName"))->setText(QStringLiteral("张伟伟"));
    QVERIFY(confirmContact());
    QVERIFY(TestEnv::waitUntil([&] { return got.has_value(); }));
    QCOMPARE(got->contactname, QStringLiteral("张伟伟"));
    // The check would find the phone in use by its own owner and the dialog could never be
    // confirmed, so no request may be made for a locked phone.
    QVERIFY(s().requestsTo(QStringLiteral("/backend/checkuserexists")).isEmpty());
}

// ---- the settings dialog
// ---------------------------------------------------------------------------------------------

void TestBeDealers::switchesAreOnOnlyForTheInteger1()
{
    // The four parts of a field are its type, its title, the options of a list and the mark for a
    // secret.
    auto field = [](const char *type, const char *title) { return MapEditField{type, title, {}, false}; };
    const MapEditSchema schema{{"a", field("bool", "A")}, {"b", field("bool", "B")}, {"c", field("bool", "C")},
                               {"d", field("bool", "D")}, {"e", field("bool", "E")}, {"s", field("string", "S")}};
    // The data is shared with the dialog, so the test sees through this pointer what the dialog
    // writes and when. Field e has no value here and x has no field in the schema.
    auto data = std::make_shared<Json>(Json{{"a", 1}, {"b", "1"}, {"c", true}, {"d", 0}, {"s", 42}, {"x", "kept"}});
    int confirmed = 0;
    editMapList(data, schema, frame(), [&]() { ++confirmed; });
    auto sw = [](const char *key) { return inOpenDialogs<QX_Switch>(QStringLiteral("mapEditSwitch_") + key); };
    QVERIFY(sw("a")->isChecked());
    QVERIFY(!sw("b")->isChecked()); // the text "1" is not on
    // A JSON true is not the number 1 and counts as off. cellIsOne, used for grid cells, is wider
    // and takes the text "1" too.
    QVERIFY(!sw("c")->isChecked());
    QVERIFY(!sw("e")->isChecked()); // absent
    QCOMPARE(inOpenDialogs<QLineEdit>(QStringLiteral("mapEditText_s"))->text(), QStringLiteral("42"));
    sw("d")->click();
    dialogButton(QStringLiteral("mapEditConfirm"))->click();
    QCOMPARE(confirmed, 1);
    // Confirm writes each field of the schema in its own form: "1" and true become 0 because their
    // switches were off, 42 becomes the text "42", and the absent e is added as 0. The key x is
    // outside the schema and is kept.
    QCOMPARE(*data, (Json{{"a", 1}, {"b", 0}, {"c", 0}, {"d", 1}, {"s", "42"}, {"x", "kept"}, {"e", 0}}));
    QVERIFY(TestEnv::waitUntil([] { return inOpenDialogs<MapEditDialog>() == nullptr; }));

    // text entries and switches reach the data only through Confirm
    auto second = std::make_shared<Json>(Json{{"a", 1}, {"s", "old"}});
    editMapList(second, schema, frame(), [&]() { ++confirmed; });
    sw("a")->click();
    inOpenDialogs<QLineEdit>(QStringLiteral("mapEditText_s"))->setText(QStringLiteral("new"));
    dialogButton(QStringLiteral("mapEditCancel"))->click();
    // After Cancel the record is as it was given. The switch and the text were changed in the
    // widgets and nowhere else.
    QCOMPARE(*second, (Json{{"a", 1}, {"s", "old"}}));
    QCOMPARE(confirmed, 1);
}

void TestBeDealers::listValuesAndMenuStayAfterCancel()
{
    const MapEditSchema schema{{"model", {"list", "M", {"qwen72b", "glm4"}, false}},
                               {"empty", {"list", "E", {}, false}},
                               {"menu", {"wechatmenu", "Menu", {}, false}}};
    auto data = std::make_shared<Json>(Json{{"model", "gone"}, {"empty", "stays"}});
    editMapList(data, schema, frame(), {});
    // a value that is not offered becomes the first option at once
    QCOMPARE((*data)["model"], "qwen72b");
    // With no options there is no first one to take, so the stored value stays.
    QCOMPARE((*data)["empty"], "stays");
    auto *combo = inOpenDialogs<QComboBox>(QStringLiteral("mapEditList_model"));
    combo->setCurrentIndex(1);
    // setCurrentIndex changes the box but does not emit activated, which Qt keeps for a choice by
    // the user. The test emits it so that the dialog sees a choice.
    emit combo->activated(1);
    QCOMPARE((*data)["model"], "glm4");
    // the menu editor's result is written at once
    dialogButton(QStringLiteral("mapEditMenu_menu"))->click();
    QVERIFY(TestEnv::waitUntil([] { return inOpenDialogs<MenuEditorDialog>() != nullptr; }));
    dialogButton(QStringLiteral("menuSave"))->click();
    QVERIFY(TestEnv::waitUntil([&] { return data->contains("menu"); }));
    // The menu is kept as a JSON text inside the record, not as an object. An empty menu saved
    // without changes gives a list of no buttons.
    QCOMPARE((*data)["menu"], R"({"button":[]})");
    // and a cancelled menu edit leaves it
    dialogButton(QStringLiteral("mapEditMenu_menu"))->click();
    QVERIFY(TestEnv::waitUntil([] { return inOpenDialogs<MenuEditorDialog>() != nullptr; }));
    dialogButton(QStringLiteral("menuCancel"))->click();
    QTest::qWait(20);
    dialogButton(QStringLiteral("mapEditCancel"))->click();
    // Unlike switches and texts, the list choice and the menu survive Cancel. A caller that wants
    // Cancel to undo them has to pass a copy of its record, which editThenCancelLeavesTheCard
    // checks for the detail page.
    QCOMPARE(*data, (Json{{"model", "glm4"}, {"empty", "stays"}, {"menu", R"({"button":[]})"}}));
}

// The settings dialog's drop-downs in the dark look: the box has no light frame around it (its 1-px border is the
// palette's border colour), its arrow stands out on it, and the open list takes the box's colours.
void TestBeDealers::dropDownsReadInDark()
{
    Screenshots::setTheme(true);
    // The guard restores the light theme even if a check below fails and returns early; the tests
    // that follow would otherwise run in dark.
    const auto back = qScopeGuard([] { Screenshots::setTheme(false); });
    const MapEditSchema schema{{"model", {"list", "M", {"qwen72b", "glm4"}, false}},
                               {"empty", {"list", "E", {}, false}}};
    auto data = std::make_shared<Json>(Json{{"model", "glm4"}, {"empty", "stays"}});
    editMapList(data, schema, frame(), {});
    auto *combo = inOpenDialogs<QComboBox>(QStringLiteral("mapEditList_model"));
    auto *empty = inOpenDialogs<QComboBox>(QStringLiteral("mapEditList_empty"));
    QVERIFY(combo && empty);
    QVERIFY(TestEnv::waitUntil([&] { return combo->isVisible(); }));
    // Gives the dialog time to be painted, since the checks below read pixels and not properties.
    QTest::qWait(50);
    const qx_theme_color &c = qx_theme::theme();
    // the border colour is the lightest thing the edge may show
    for (QComboBox *box : {combo, empty}) {
        // The limit is the grey value of the border colour plus 24, which leaves room for blending
        // at the edge. Pixels brighter than that are counted, and none may be found.
        const DropDownLook look = readDropDown(box, qGray(c.borderColor.rgb()) + 24);
        QVERIFY2(look.lightEdge == 0,
                 qPrintable(box->objectName() +
                            QStringLiteral(": %1 light, the lightest %2").arg(look.lightEdge).arg(look.lightest)));
        QVERIFY2(look.arrow >= 6, qPrintable(box->objectName() + ": " + QString::number(look.arrow)));
        look.shot.save(Screenshots::dir() + QStringLiteral("/dealer_dropdown_") + box->objectName() +
                       QStringLiteral("_dark.png"));
    }
    // the open list: the box's ground and text colour, not the platform's light list
    const QString list = openListInDark(combo, QStringLiteral("dealer_dropdown_list_dark.png"));
    QVERIFY2(list.isEmpty(), qPrintable(list));
}

void TestBeDealers::dialogScrollBarIsThinInDark()
{
    Screenshots::setTheme(true);
    const auto back = qScopeGuard([] { Screenshots::setTheme(false); });
    // the account dialog holds more fields than the window shows: its column scrolls
    Tovik_ODM_Detail *page = openDetail(1);
    QVERIFY(page);
    page->editAccount(0);
    QVERIFY(TestEnv::waitUntil([] { return inOpenDialogs<MapEditDialog>() != nullptr; }));
    auto *area = inOpenDialogs<QScrollArea>();
    QVERIFY(area);
    QScrollBar *bar = area->verticalScrollBar();
    // The bar appears after the layout has found that the fields do not fit, so its look is
    // checked only from then on.
    QVERIFY(TestEnv::waitUntil([&] { return bar->isVisible(); }));
    QTest::qWait(50);
    // the kit's thin bar, not the platform's light one with arrows
    const QString fault = kitBarFault(bar, true);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

void TestBeDealers::secretsAreMasked()
{
    const MapEditSchema schema = buildMpTemplate({"m"}, {"a"});
    // The 31 entries are 22 texts, 6 switches, 2 lists and the menu.
    // newAccountUnchangedSendsTheDefaults counts on the same split.
    QCOMPARE(schema.size(), 31);
    QStringList masked;
    for (const MapEditEntry &e : schema)
        if (e.field.credential)
            masked << e.key;
    // The expected keys stand in template order. A new secret has to be marked in the template and
    // added here; without the mark its field would show the value in clear text.
    QCOMPARE(masked, (QStringList{"appsecret", "mch_key", "web_appsecret", "app_appsecret", "mp_secret", "token"}));
    QCOMPARE(schema[7].field.title, QStringLiteral("微信商户号密钥"));
    auto data = std::make_shared<Json>(Json{{"appsecret", "s3cret"}, {"appid", "wx"}});
    editMapList(data, schema, frame(), {});
    QCOMPARE(inOpenDialogs<QLineEdit>(QStringLiteral("mapEditText_appsecret"))->echoMode(), QLineEdit::Password);
    QCOMPARE(inOpenDialogs<QLineEdit>(QStringLiteral("mapEditText_token"))->echoMode(), QLineEdit::Password);
    QCOMPARE(inOpenDialogs<QLineEdit>(QStringLiteral("mapEditText_appid"))->echoMode(), QLineEdit::Normal);
    // Titles are translated when the template is built, so the language is changed first and a new
    // template is built for the check.
    AppLocalizations::activate(QStringLiteral("en"));
    QCOMPARE(buildMpTemplate({}, {})[7].field.title, QStringLiteral("WeChat Merchant ID密钥"));
}

// ---- the dealer detail
// -----------------------------------------------------------------------------------------------

void TestBeDealers::detailLoadsItsDealer()
{
    api->selectedOdmId = 3; // the page asks for its own dealer, not the chosen one
    s().clearLog();
    Tovik_ODM_Detail *page = openDetail(2);
    QVERIFY(page);
    QStringList paths;
    // The list request comes from openDetail itself and the logo is fetched at a time of its own,
    // so both are left out. The four that remain have a fixed order.
    for (const LoggedRequest &r : s().log())
        if (r.path != QLatin1String("/backend/getodmlist") && !r.path.startsWith(QLatin1String("/img/")))
            paths << r.path;
    QCOMPARE(paths, (QStringList{"/backend/getodmdevicesummary", "/backend/getmpdata", "/v1/models", "/botlist"}));
    QCOMPARE(client->only(QStringLiteral("/backend/getmpdata")).param(QStringLiteral("odmid")), QStringLiteral("2"));
    QCOMPARE(client->only(QStringLiteral("/botlist")).param(QStringLiteral("bottype")), QStringLiteral("SHARED"));
    QCOMPARE(cardTitles(bandCards(page, QStringLiteral("accountBand"))),
             (QStringList{"Blue & Co. Service", "Blue & Co. 订阅号"}));
    QCOMPARE(bandCards(page, QStringLiteral("accountBand"))[0]->shownBody(), QStringLiteral("mp.blue.example.com"));
    const auto devices = bandCards(page, QStringLiteral("deviceBand"));
    QCOMPARE(cardTitles(devices), (QStringList{"录音笔", "词典笔"}));
    QVERIFY(devices[0]->shownBody().startsWith(QStringLiteral("设备数量：")));
    QVERIFY(devices[0]->shownBody().contains(QStringLiteral("\n已绑定设备：")));
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("odmCompanyName"))->text(), QStringLiteral("Blue & Co."));
    // The model list of the service has been put into the template, so the options of the settings
    // dialog come from what the page loaded.
    QCOMPARE(page->mpTemplate()[25].field.list, (QStringList{"qwen72b", "glm4"}));
    // The logo is not part of the steps behind the loaded signal and may arrive later.
    QVERIFY(TestEnv::waitUntil([&] { return page->logo()->state() == QX_NetworkImage::State::Loaded; }));

    // a failed summary or account list shows empty bands; the section rows and the add button stay
    s().failNext(QStringLiteral("/backend/getodmdevicesummary"), FailMode::Status500);
    s().failNext(QStringLiteral("/backend/getmpdata"), FailMode::Refuse);
    Tovik_ODM_Detail *empty = openDetail(3);
    QVERIFY(bandCards(empty, QStringLiteral("accountBand")).isEmpty());
    QVERIFY(bandCards(empty, QStringLiteral("deviceBand")).isEmpty());
    QVERIFY(empty->findChild<QPushButton *>(QStringLiteral("odmAddAccount"))->isVisible());
}

void TestBeDealers::logoAddress_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("url");
    QTest::newRow("logo path") << "/img/odm1.png"
                               << "https://127.0.0.1:4443/img/odm1.png";
    // The path is put straight behind the host, so one without a leading slash would run into the
    // host name. It gives no address at all.
    QTest::newRow("no leading slash") << "img/odm1.png"
                                      << "";
    QTest::newRow("empty") << ""
                           << "";
    // Behind the host, the @ would turn everything before it into user info and the text after it
    // into the host the picture is loaded from.
    QTest::newRow("another host by user info") << "@evil.example/x.png"
                                               << "";
    QTest::newRow("a full address") << "https://evil.example/x.png"
                                    << "";
    QTest::newRow("double slash stays on the host") << "//evil.example/x.png"
                                                    << "https://127.0.0.1:4443//evil.example/x.png";
    // The ? and the # are encoded as %3F and %23. Left as they are, they would end the path and
    // begin a query and a fragment.
    QTest::newRow("query and fragment are part of the path") << "/tmp/a b?c#d"
                                                             << "https://127.0.0.1:4443/tmp/a%20b%3Fc%23d";
}

void TestBeDealers::logoAddress()
{
    QFETCH(QString, path);
    QFETCH(QString, url);
    QCOMPARE(odmLogoUrl(QStringLiteral("https"), QStringLiteral("127.0.0.1:4443"), path), url);
}

void TestBeDealers::newAccountUnchangedSendsTheDefaults()
{
    Tovik_ODM_Detail *page = openDetail(3);
    QVERIFY(bandCards(page, QStringLiteral("accountBand")).isEmpty());
    s().clearLog();
    page->findChild<QPushButton *>(QStringLiteral("odmAddAccount"))->click();
    QVERIFY(TestEnv::waitUntil([] { return inOpenDialogs<MapEditDialog>() != nullptr; }));
    QSignalSpy saved(page, &Tovik_ODM_Detail::saveDone);
    dialogButton(QStringLiteral("mapEditConfirm"))->click();
    QVERIFY(saved.wait(5000));
    const Json sent = client->only(QStringLiteral("/backend/setmpdata")).json();
    QCOMPARE(sent["odm_id"], 3);
    // There is no default menu, so the key is left out rather than sent empty.
    QVERIFY(!sent.contains("menucontent"));
    // A list without a stored value takes its first option, which is the model at the top of the
    // service's list.
    QCOMPARE(sent["use_model"], "qwen72b");
    QVERIFY(sent["qalib_name"].is_string());
    QCOMPARE(QString::fromStdString(sent["qalib_name"].get<std::string>()),
             api->sharedBotList.empty() ? QString()
                                        : QString::fromStdString(api->sharedBotList[0]["name"].get<std::string>()));
    // Goes by the page's own template, so each text and each switch in it is checked, and the
    // counts show that none was passed over.
    int strings = 0, bools = 0;
    for (const MapEditEntry &e : page->mpTemplate()) {
        const std::string key = e.key.toStdString();
        if (e.field.type == QLatin1String("string")) {
            QCOMPARE(sent[key], "");
            ++strings;
        } else if (e.field.type == QLatin1String("bool")) {
            QCOMPARE(sent[key], 0);
            ++bools;
        }
    }
    QCOMPARE(strings, 22);
    QCOMPARE(bools, 6);
    // The dealer's id, 22 texts, 6 switches and 2 lists make 31 keys. A key sent beyond the
    // template would show up here.
    QCOMPARE(sent.size(), size_t(1 + 22 + 6 + 2));
    QVERIFY(openToastTexts().contains(QStringLiteral("保存公众号信息成功")));
    // the steps of the load run again and the new account shows as a card
    QCOMPARE(s().requestsTo(QStringLiteral("/backend/getmpdata")).size(), 1);
    QCOMPARE(bandCards(page, QStringLiteral("accountBand")).size(), 1);
}

void TestBeDealers::editThenCancelLeavesTheCard()
{
    Tovik_ODM_Detail *page = openDetail(1);
    // A copy of the records as loaded, to compare with after the cancel.
    const Json before = page->accounts();
    QCOMPARE(before.size(), size_t(1));
    tap(cardIcon(bandCards(page, QStringLiteral("accountBand"))[0], QStringLiteral("accountEdit")));
    QVERIFY(TestEnv::waitUntil([] { return inOpenDialogs<MapEditDialog>() != nullptr; }));
    // the stored model is offered; change it, the menu and a text, then cancel
    auto *combo = inOpenDialogs<QComboBox>(QStringLiteral("mapEditList_use_model"));
    combo->setCurrentIndex(1);
    emit combo->activated(1);
    inOpenDialogs<QLineEdit>(QStringLiteral("mapEditText_mpname"))->setText(QStringLiteral("改名"));
    dialogButton(QStringLiteral("mapEditMenu_menucontent"))->click();
    QVERIFY(TestEnv::waitUntil([] { return inOpenDialogs<MenuEditorDialog>() != nullptr; }));
    // The editor starts from the menu stored in the record, which has two buttons.
    QCOMPARE(inOpenDialogs<MenuEditorDialog>()->buttons().size(), size_t(2));
    dialogButton(QStringLiteral("menuSave"))->click();
    QVERIFY(TestEnv::waitUntil([] { return inOpenDialogs<MenuEditorDialog>() == nullptr; }));
    dialogButton(QStringLiteral("mapEditCancel"))->click();
    QTest::qWait(20);
    // The model and the menu were written to the dialog's record at once, before Cancel. The
    // page's accounts are still the same, so the dialog was given a copy.
    QCOMPARE(page->accounts(), before);
    QCOMPARE(bandCards(page, QStringLiteral("accountBand"))[0]->title(), QStringLiteral("星河服务号"));
    QVERIFY(s().requestsTo(QStringLiteral("/backend/setmpdata")).isEmpty());
}

void TestBeDealers::refusedAccountEditKeepsTheEditedCard()
{
    Tovik_ODM_Detail *page = openDetail(2);
    tap(cardIcon(bandCards(page, QStringLiteral("accountBand"))[1], QStringLiteral("accountEdit")));
    QVERIFY(TestEnv::waitUntil([] { return inOpenDialogs<MapEditDialog>() != nullptr; }));
    inOpenDialogs<QLineEdit>(QStringLiteral("mapEditText_mpname"))->setText(QStringLiteral("蓝色订阅号"));
    inOpenDialogs<QLineEdit>(QStringLiteral("mapEditText_domain"))->setText(QStringLiteral("news2.blue.example.com"));
    s().failNext(QStringLiteral("/backend/setmpdata"), FailMode::Refuse);
    QSignalSpy saved(page, &Tovik_ODM_Detail::saveDone);
    dialogButton(QStringLiteral("mapEditConfirm"))->click();
    QVERIFY(saved.wait(5000));
    QVERIFY(openFailureToastTexts().contains(QStringLiteral("保存公众号信息失败")));
    const auto cards = bandCards(page, QStringLiteral("accountBand"));
    // A refused save does not bring the old card back: the user's edit stays on the page and can
    // be sent again. The card therefore shows something the service has not stored.
    QCOMPARE(cards[1]->title(), QStringLiteral("蓝色订阅号"));
    QCOMPARE(cards[1]->shownBody(), QStringLiteral("news2.blue.example.com"));
    // the record keeps its own keys, and the service got the whole edited record
    const Json sent = s().requestsTo(QStringLiteral("/backend/setmpdata")).last().json();
    QCOMPARE(sent["id"], 3);
    QCOMPARE(sent["appid"], "wx-odm-2b");
    // What was sent equals the page's record in full, including id and appid, which were not
    // edited. A request with just the changed fields would fail here.
    QCOMPARE(page->accounts()[1], sent);

    // saved again, the stand-in keeps the edit in place
    tap(cardIcon(bandCards(page, QStringLiteral("accountBand"))[1], QStringLiteral("accountEdit")));
    QVERIFY(TestEnv::waitUntil([] { return inOpenDialogs<MapEditDialog>() != nullptr; }));
    dialogButton(QStringLiteral("mapEditConfirm"))->click();
    QVERIFY(saved.wait(5000));
    QVERIFY(openToastTexts().contains(QStringLiteral("保存公众号信息成功")));
    // Asks the service itself and not the page. Two records, as before, mean that the save
    // replaced the second account by its id and did not add a third.
    const Json stored = runTask(api->getmpdata(2));
    QCOMPARE(stored.size(), size_t(2));
    QCOMPARE(stored[1]["mpname"], "蓝色订阅号");
}

void TestBeDealers::contactEditShowsAtOnce()
{
    Tovik_ODM_Detail *page = openDetail(1);
    tap(page->findChild<QX_IconButton *>(QStringLiteral("odmContactEdit")));
    QVERIFY(TestEnv::waitUntil([] { return inOpenDialogs<OdmContactDialog>() != nullptr; }));
    QVERIFY(inOpenDialogs<QLineEdit>(QStringLiteral("odmContactPhone"))->isReadOnly());
    inOpenDialogs<QLineEdit>(QStringLiteral("odmCompany"))->setText(QStringLiteral("星河科技集团"));
    s().failNext(QStringLiteral("/backend/updateodm"), FailMode::Refuse);
    // openDetail has asked for the dealer list, so the log is cleared before Confirm; otherwise
    // the check that no list is requested could not hold.
    s().clearLog();
    QSignalSpy saved(page, &Tovik_ODM_Detail::saveDone);
    QVERIFY(confirmContact());
    // Read before the reply is awaited: the page shows the new name on Confirm, not after the
    // save.
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("odmCompanyName"))->text(), QStringLiteral("星河科技集团"));
    QVERIFY(saved.wait(5000));
    QVERIFY(openFailureToastTexts().contains(QStringLiteral("保存经销商失败")));
    // The refusal is reported in a toast and the new name stays, as with a refused account edit.
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("odmCompanyName"))->text(), QStringLiteral("星河科技集团"));
    const LoggedRequest r = client->only(QStringLiteral("/backend/updateodm"));
    QCOMPARE(r.param(QStringLiteral("id")), QStringLiteral("1"));
    QCOMPARE(r.param(QStringLiteral("compname")), QStringLiteral("星河科技集团"));
    QVERIFY(s().requestsTo(QStringLiteral("/backend/checkuserexists")).isEmpty());
    QVERIFY(s().requestsTo(QStringLiteral("/backend/getodmlist")).isEmpty());
}

void TestBeDealers::deviceCardsOpenTheDevicePages()
{
    Tovik_ODM_Detail *page = openDetail(1);
    const auto devices = bandCards(page, QStringLiteral("deviceBand"));
    QCOMPARE(devices.size(), 2);
    tap(cardIcon(devices[1], QStringLiteral("deviceProductionTest")));
    QVERIFY(TestEnv::waitUntil(
        [this] { return qobject_cast<Tovik_Backend_ProductionTest_Devices *>(nav->top()) != nullptr; }));
    nav->pop();
    QVERIFY(TestEnv::waitUntil([&] { return nav->top() == page; }));
    // The cards are looked up again after the way back instead of reusing the earlier list, whose
    // pointers are valid only as long as the band has not been rebuilt.
    tap(cardIcon(bandCards(page, QStringLiteral("deviceBand"))[0], QStringLiteral("deviceImport")));
    QVERIFY(TestEnv::waitUntil([this] { return qobject_cast<Tovik_Backend_ImportFile *>(nav->top()) != nullptr; }));
}

void TestBeDealers::screenshots()
{
    // The function passed in builds its page from scratch, so the page takes on the theme set at
    // that time, and it gives the frame away through takeHost.
    const auto detail = Screenshots::saveLightDark(QStringLiteral("dealer_detail"), [this]() {
        Tovik_ODM_Detail *page = openDetail(1);
        TestEnv::waitUntil([&] { return page->logo()->state() == QX_NetworkImage::State::Loaded; });
        QTest::qWait(50);
        return takeHost();
    });
    QVERIFY(!detail.light.isNull());
    QVERIFY(!detail.dark.isNull());

    const auto list = Screenshots::saveLightDark(QStringLiteral("dealer_list"), [this]() {
        openList();
        QTest::qWait(50);
        return takeHost();
    });
    QVERIFY(!list.light.isNull());

    const auto dialog = Screenshots::saveLightDark(QStringLiteral("dealer_account_dialog"), [this]() {
        Tovik_ODM_Detail *page = openDetail(1);
        page->editAccount(0);
        QTest::qWait(50);
        return takeHost();
    });
    QVERIFY(!dialog.light.isNull());

    const auto contact = Screenshots::saveLightDark(QStringLiteral("dealer_contact_dialog"), [this]() {
        editODM(OdmContact{}, api, {}, frame());
        // The contact's name is left empty and Confirm is pressed, so the picture includes a
        // message under an entry.
        fillContact(QStringLiteral("新经销商"), QString(), QStringLiteral("admin"), QStringLiteral("杭州"));
        confirmContact();
        QTest::qWait(50);
        return takeHost();
    });
    QVERIFY(!contact.light.isNull());

    const auto lists = Screenshots::saveLightDark(QStringLiteral("dealer_settings_dropdowns"), [this]() {
        const MapEditSchema schema{{"model", {"list", "模型", {"qwen72b", "glm4"}, false}},
                                   {"voice", {"list", "音色", {"female", "male"}, false}},
                                   {"empty", {"list", "空列表", {}, false}}};
        editMapList(std::make_shared<Json>(Json{{"empty", "stays"}}), schema, frame(), {});
        QTest::qWait(50);
        return takeHost();
    });
    QVERIFY(!lists.dark.isNull());
}

// The pages are widgets and need a QApplication, which this macro creates; the console rows test
// gets by without one.
QTEST_MAIN(TestBeDealers)
namespace {

// A dealer page on a stand-in of its own that answers the dealer list with `rows` (a JSON array's text).
struct OwnDealers
{
    explicit OwnDealers(const QByteArray &rows)
    {
        // The rows are captured by value, because the route answers after the constructor's
        // argument may be gone. The same rows are served for every list request, whatever was
        // saved or deleted in between.
        own.standin().route("GET", QStringLiteral("/backend/getodmlist"), [rows](const HttpRequest &, Responder r) {
            r->send(200, "application/json", R"({"code":0,"msg":"","list":)" + rows + "}");
        });
        host.resize(1300, 860);
        auto *layout = new QVBoxLayout(&host);
        page = new Tovik_ODMManager(own.api.get());
        // The spy is in place before the page is shown, as in openList.
        QSignalSpy loaded(page, &Tovik_ODMManager::loaded);
        layout->addWidget(page);
        host.show();
        loaded.wait(5000);
        QCoreApplication::processEvents();
    }
    // The order of the members matters: host is destroyed before own, so the page inside it is
    // gone before the api it uses.
    ClientFixture own;
    QWidget host;
    Tovik_ODMManager *page = nullptr;
};

// The order matches the texts column of oddDealerRows_data and the expected lists of the
// byte-for-byte test.
QStringList detailTexts(const OdmDetailArgs &args)
{
    return {args.odmname, args.contactname, args.contactphone, args.contactaddress, args.odmimg};
}

} // namespace

void TestBeDealers::oddDealerRows_data()
{
    // the texts: name, contact, phone, address, logo
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<qint64>("id");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("listedName"); // the name the client gives for the id
    const QStringList none{"", "", "", "", ""};
    // An id that is absent or cannot be read becomes -1, and the row still shows as a card with
    // empty texts.
    QTest::newRow("no cells") << QByteArray("[]") << true << qint64(-1) << none << QString();
    QTest::newRow("id alone") << QByteArray("[7]") << true << qint64(7) << none << QString();
    QTest::newRow("id as text, name") << QByteArray(R"(["5","Acme"])") << true << qint64(5)
                                      << QStringList{"Acme", "", "", "", ""} << QStringLiteral("Acme");
    // Cell 0 is the id, cells 1 to 4 are name, contact, phone and address, cell 5 is skipped and
    // cell 6 is the logo. Values that are not texts are shown as JSON, null as nothing. The name
    // 34 is a number, so the card shows it while the lookup by id gives no name.
    QTest::newRow("numbers, null, true, object")
        << QByteArray(R"(["12",34,null,true,{"a":1},"x",5.5])") << true << qint64(12)
        << QStringList{"34", "", "true", R"({"a":1})", "5.5"} << QString();
    // 1.5 is not cut down to 1, which could point at another dealer. Without a readable id the
    // lookup finds no name, though the card has one.
    QTest::newRow("fraction id") << QByteArray(R"([1.5,"名字","张","138","addr","x","/img"])") << true << qint64(-1)
                                 << QStringList{"名字", "张", "138", "addr", "/img"} << QString();
    QTest::newRow("lists as cells") << QByteArray(R"([[1],["a"],{"b":2},[],"p","q","r"])") << true << qint64(-1)
                                    << QStringList{R"(["a"])", R"({"b":2})", "[]", "p", "r"} << QString();
    QTest::newRow("id as other text") << QByteArray(R"(["x9","n"])") << true << qint64(-1)
                                      << QStringList{"n", "", "", "", ""} << QString();
    // In this row and the two below, the element is not a list and is left out altogether, with no
    // card and no row in the api.
    QTest::newRow("null row") << QByteArray("null") << false << qint64(-1) << none << QString();
    QTest::newRow("text row") << QByteArray(R"("dealer")") << false << qint64(-1) << none << QString();
    QTest::newRow("object row") << QByteArray(R"({"id":1,"name":"n"})") << false << qint64(-1) << none << QString();
}

void TestBeDealers::oddDealerRows()
{
    // a row of the dealer list as the cards and the detail page have always read it; rows that are not lists are left
    // out; nothing crashes
    QFETCH(QByteArray, row);
    QFETCH(bool, shown);
    QFETCH(qint64, id);
    QFETCH(QStringList, texts);
    QFETCH(QString, listedName);
    OwnDealers dealers("[" + row + "]");
    Tovik_ODMManager *page = dealers.page;
    // An odd row is not a failure of the load, whether it is shown or left out.
    QVERIFY(!page->loadFailure());
    QCOMPARE(page->cards().size(), shown ? 1 : 0);
    QCOMPARE(dealers.own.api->odmList.size(), shown ? 1 : 0);
    if (!shown)
        return;
    QCOMPARE(page->cards()[0]->title(), texts[0]);
    const OdmDetailArgs args = page->detailArgs(0);
    QCOMPARE(args.odm_id, id);
    QCOMPARE(detailTexts(args), texts);
    QCOMPARE(dealers.own.api->getodmname(id), listedName);
}

void TestBeDealers::dealerTextsGoBackByteForByte()
{
    // what a dealer row hands back to the service (its id to delete; its texts when it is saved from the detail page)
    // are the bytes of the reply's cells
    std::string longText(5000, 'w');
    longText += "尾";
    // The texts cover what tends to change on the way: a character outside the basic plane, a
    // combining mark that must not be merged with its letter, quotes and a backslash, the signs of
    // form data, tab and line feed. The long one ends in a character of several bytes.
    const std::vector<std::string> texts{"星河科技 😀", "Ünï\xCC\x88 \"q\" \\ 'a'", "+86 138&x=1%20", "a/b?c#d\te\nf",
                                         longText};
    Json rows = Json::array();
    rows.push_back(Json::array({"41", texts[0], texts[1], texts[2], texts[3], "x", texts[4]}));
    // This id is 2^53 + 1, which a double cannot hold; read as one it would become
    // 9007199254740992. The texts run in reverse, so other texts go through the name and the
    // address.
    rows.push_back(Json::array({9007199254740993LL, texts[4], texts[3], texts[2], texts[1], "x", texts[0]}));
    OwnDealers dealers(QByteArray::fromStdString(rows.dump()));
    Tovik_API *own = dealers.own.api.get();
    Standin &standin = dealers.own.standin();
    QCOMPARE(dealers.page->cards().size(), 2);
    const std::vector<std::pair<qint64, std::vector<std::string>>> expected{
        {41, {texts[0], texts[1], texts[2], texts[3], texts[4]}},
        {9007199254740993LL, {texts[4], texts[3], texts[2], texts[1], texts[0]}}};
    for (int i = 0; i < 2; ++i) {
        const OdmDetailArgs args = dealers.page->detailArgs(i);
        QCOMPARE(args.odm_id, expected[size_t(i)].first);
        const QStringList shown = detailTexts(args);
        // Compares the UTF-8 bytes, so a text that looks the same but has been normalized fails.
        for (int t = 0; t < 5; ++t)
            QCOMPARE(shown[t].toUtf8(), QByteArray::fromStdString(expected[size_t(i)].second[size_t(t)]));
        // Cleared for each dealer and again before the delete, so that the first logged request is
        // the one just made. value(0) gives an empty request if there is none, and the comparison
        // fails instead of reading past the end.
        standin.clearLog();
        runTask(own->updateodm(args.odm_id, args.odmname, args.contactname, args.contactphone, args.contactaddress));
        const LoggedRequest update = standin.requestsTo("/backend/updateodm").value(0);
        QCOMPARE(update.param(QStringLiteral("id")), QString::number(expected[size_t(i)].first));
        QCOMPARE(update.param(QStringLiteral("compname")).toUtf8(),
                 QByteArray::fromStdString(expected[size_t(i)].second[0]));
        QCOMPARE(update.param(QStringLiteral("contactaddress")).toUtf8(),
                 QByteArray::fromStdString(expected[size_t(i)].second[3]));
        standin.clearLog();
        // Deleting the first dealer does not move the second, since the route goes on serving both
        // rows and index 1 stays valid in the next round.
        runTask(own->deleteodm(args.odm_id));
        QCOMPARE(standin.requestsTo("/backend/deleteodm").value(0).param(QStringLiteral("id")),
                 QString::number(expected[size_t(i)].first));
    }
}

#include "tst_be_dealers.moc"
