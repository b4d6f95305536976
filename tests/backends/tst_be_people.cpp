// The console's order grid, employee accounts and end users against the stand-in: the search text of the loads,
// the order details, the dealer rules of the employee page, the edit dialog (existence check only when adding, the
// keep-password setting when editing, the login-name filter, roles missing), the password change, the recharge
// through the orders page in give mode, and the user details.
#include "app/qx_orders.h"
#include "backends/qx_be_employee.h"
#include "backends/qx_be_employee_edit.h"
#include "backends/qx_be_orders.h"
#include "backends/qx_be_user_detail.h"
#include "backends/qx_be_users.h"
#include "client/build_settings.h"
#include "client/qx_api.h"
#include "common/qx_be_table.h"
#include "common/qx_network_image.h"
#include "shell/app_localizations.h"
#include "state/root_state.h"
#include "support/client_fixture.h"
#include "support/console_panels.h"
#include "support/screenshots.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// The row of the grid whose cell `field` holds `value` (-1 when none does).
int rowWith(Tovik_table_display *table, const char *field, const std::string &value)
{
    // A linear scan that stops at the first match. The cell is compared as JSON with a string, so
    // a numeric cell such as 1 does not match the text "1". Callers check for a result of at least
    // 0 before using it as a row index.
    for (int i = 0; i < table->stateManager()->rowCount(); ++i)
        if (table->stateManager()->row(i)[field] == value)
            return i;
    return -1;
}

// Null has two meanings here: no dialog is open, or the top dialog has no child of that type and
// name. Most tests use the result directly, so they wait for the dialog first; the edit test
// relies on the null to show that a field is absent.
template <typename T> T *dialogChild(const QString &name)
{
    QX_OverlayDialog *d = topDialog();
    return d ? d->findChild<T *>(name) : nullptr;
}

// Collects the texts of the top dialog's error labels in child order, which is why the tests can
// compare the whole list. Labels with empty text are skipped, so the size of the list is the
// number of messages now set. With no dialog the list is empty too.
QStringList fieldErrors()
{
    QStringList out;
    if (QX_OverlayDialog *d = topDialog())
        for (QLabel *l : d->findChildren<QLabel *>())
            if ((l->objectName() == QLatin1String("fieldError") || l->objectName() == QLatin1String("roleError")) &&
                !l->text().isEmpty())
                out << l->text();
    return out;
}

// Captures console lines while alive.
class ConsoleCapture
{
public:
    // qInstallMessageHandler takes a plain function pointer, so the lambda cannot capture this
    // object and writes to a static list instead. The list is emptied first because it outlives
    // each capture. While the handler is installed, messages are collected and not passed on to
    // the previous handler.
    ConsoleCapture()
    {
        lines().clear();
        m_previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) { lines() << text; });
    }
    // Restoring in the destructor matters because a failed QVERIFY returns from the test early;
    // the previous handler comes back on that path too.
    ~ConsoleCapture() { qInstallMessageHandler(m_previous); }
    static QStringList &lines()
    {
        static QStringList l;
        return l;
    }

private:
    QtMessageHandler m_previous = nullptr;
};

} // namespace

class TestBePeople : public QObject, public ConsoleCase
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        TestEnv::init();
        // A failure here makes Qt Test skip the tests, since none of them can work without a
        // signed-in console.
        QVERIFY(enter());
    }
    // Tests set api->selectedOdmId and leave it set. Those that expect odmid=-1, such as
    // ordersSearchText, depend on the selection being put back before they start.
    void init() { allDealers(); }
    // Runs after a failed test as well, so a dialog left open by an early return does not reach
    // the next test. Dialogs go first, because they were opened from a page that closePages then
    // removes.
    void cleanup()
    {
        dismissDialogs();
        closePages(host);
    }
    void cleanupTestCase() { client.reset(); }

    void ordersSearchText();
    void orderDetailLines();
    void ordersFollowTheDealer();

    void employeesWithoutDealer();
    void narrowTitleEndsInAnEllipsis();
    void editSendsTheKeepPassword();
    void addChecksTheName();
    void loginNameTakesAsciiOnly();
    void builtInAccountsAreKept();
    void emptyRoleList();
    void deleteAsksFirst();
    void passwordChange();

    void usersSearchAndRecharge();
    void rechargeChoices_data();
    void rechargeChoices();
    void userDetail();
    void usersPageEmptiesTheSlot();
    void gridScreenshots();

private:
    // Builds a page in a wide window and waits for its first load, so callers can read rows at
    // once and count that load as request number one. The result of the wait is dropped; a load
    // that never finishes shows up in the caller's own checks. The returned pointer is good only
    // while host keeps the page.
    template <typename Page> Page *open()
    {
        auto *page = new Page(api);
        host = std::make_unique<PageHost>(page, QSize(1400, 1000));
        waitLoaded(page->table());
        return page;
    }
    // The employee page once its list and its roles have loaded.
    Tovik_Backend_Employee *openEmployees()
    {
        auto *page = new Tovik_Backend_Employee(api);
        // The spy is attached before the page is hosted and before any wait runs the event loop,
        // so roles that arrive ahead of the grid are still counted.
        QSignalSpy roles(page, &Tovik_Backend_Employee::rolesLoaded);
        host = std::make_unique<PageHost>(page, QSize(1400, 1000));
        waitLoaded(page->table());
        // Tests the spy's count instead of calling its wait(), which would look only for a new
        // signal and miss one that came while the table was loading.
        TestEnv::waitUntil([&] { return roles.count() > 0; });
        return page;
    }
    // The newest logged request for a path. With none logged it gives an empty LoggedRequest, so a
    // missing request appears as a failed comparison in the test and not as a read from an empty
    // list.
    LoggedRequest last(const QString &path)
    {
        const auto requests = client->standin().requestsTo(path);
        return requests.isEmpty() ? LoggedRequest{} : requests.last();
    }

    // Holds the window of the page under test. Assigning a new host destroys the previous one, and
    // raw page pointers taken from it end there.
    std::unique_ptr<PageHost> host;
};

// ---- orders -------------------------------------------------------------------------------------------------------

void TestBePeople::ordersSearchText()
{
    auto *page = open<Tovik_Backend_Orders>();
    // Compares the raw query and not single parameters, so the order of the parameters is checked
    // as well. Only the start is compared, which leaves room for what follows odmid. The value -1
    // stands for no dealer chosen.
    QVERIFY(last("/backend/getodmorderlist").rawQuery.startsWith("idlike=&page=1&pagesize=50&odmid=-1"));
    QCOMPARE(page->searchBox()->field()->placeholderText(), QStringLiteral("输入Order Number码/Device ID"));
    QCOMPARE(page->table()->stateManager()->rowCount(), 50);
    QCOMPARE(page->totalpage(), consolePageCount(api->odmOrderCount));
    // the first row takes the service's items by position
    const Json row = page->table()->stateManager()->row(0);
    // The service sends each order as an array without names: item 0 becomes product_name and item
    // 7 wechat_nickname. A shift in the column mapping would put values under the wrong titles,
    // and these two lines would catch it.
    QCOMPARE(row["product_name"], api->odmOrders[0][0]);
    QCOMPARE(row["wechat_nickname"], api->odmOrders[0][7]);
    QCOMPARE(row["operator"], Json(""));
    QCOMPARE(page->table()->actions(), QStringList({"Refund", "Order Details"}));

    // Refund does nothing
    const int logged = client->standin().log().size();
    pressAction(page->table(), 0, 0);
    // Gives queued work a turn before checking that nothing happened; without it the checks could
    // pass merely because a dialog or request had not started yet.
    QCoreApplication::processEvents();
    QVERIFY(!topDialog());
    // Compares the size of the whole log, so a request to any path would be noticed, not just one
    // to the order list.
    QCOMPARE(client->standin().log().size(), logged);

    // typed, not searched: Enter does nothing; the pager sends the field's current text
    page->searchBox()->field()->setText(QStringLiteral("ORD2026001"));
    QTest::keyClick(page->searchBox()->field(), Qt::Key_Enter);
    QCoreApplication::processEvents();
    // The one request is the load made when the page opened.
    QCOMPARE(client->standin().requestsTo("/backend/getodmorderlist").size(), 1);
    // runTask drives the page change to its end, so the request for page 3 is already logged when
    // the next lines read it.
    runTask(page->table()->setPage(3));
    QCOMPARE(last("/backend/getodmorderlist").param("idlike"), QStringLiteral("ORD2026001"));
    QCOMPARE(last("/backend/getodmorderlist").param("page"), QStringLiteral("3"));
}

// Opens the details of one order with a device and one without, and compares the captions. The
// device lines have to disappear as a pair: seven captions shrink to five, without Device ID and
// ICCID.
void TestBePeople::orderDetailLines()
{
    auto *page = open<Tovik_Backend_Orders>();
    int deviceRow = -1;
    int plainRow = -1;
    // Each index ends up at the last row of its kind. The first page must hold both kinds, or one
    // index stays at -1 and the check after the loop fails.
    for (int i = 0; i < page->table()->stateManager()->rowCount(); ++i) {
        const Json r = page->table()->stateManager()->row(i);
        (r["device_id"] == "" ? plainRow : deviceRow) = i;
    }
    QVERIFY(deviceRow >= 0 && plainRow >= 0);
    // Keeps only the captions by leaving out the value labels and the title. It uses topDialog()
    // without a null check, so it may be called only while a dialog is open.
    auto labels = [] {
        QStringList out;
        for (QLabel *l : topDialog()->findChildren<QLabel *>())
            if (l->objectName() != QLatin1String("detailValue") && l->objectName() != QLatin1String("messageTitle"))
                out << l->text();
        return out;
    };
    pressAction(page->table(), deviceRow, 1);
    QVERIFY(waitDialog());
    QCOMPARE(labels(), QStringList({"Order Number:", "Product Name:", "Price:", "Actual Payment:", "Device ID:",
                                    "ICCID:", "Username:"}));
    QCOMPARE(topDialog()->findChildren<QPushButton *>().size(), 0); // no buttons: a tap outside closes it
    // The overlay widget itself takes the click. A point two pixels from its corner lies outside
    // the panel in the middle and so counts as a tap outside.
    QTest::mouseClick(topDialog(), Qt::LeftButton, {}, QPoint(2, 2));
    QVERIFY(TestEnv::waitUntil([] { return !topDialog(); }));
    pressAction(page->table(), plainRow, 1);
    QVERIFY(waitDialog());
    QCOMPARE(labels(), QStringList({"Order Number:", "Product Name:", "Price:", "Actual Payment:", "Username:"}));
}

// A change of dealer reloads the grid through the routine the page has put in api->onODMChange.
// The search text is set without pressing search, which shows that the reload also reads the
// field's current text.
void TestBePeople::ordersFollowTheDealer()
{
    auto *page = open<Tovik_Backend_Orders>();
    page->searchBox()->field()->setText(QStringLiteral("ORD"));
    api->selectedOdmId = 3;
    // Created after the first load and before the change, so the signal waited for can only belong
    // to the reload.
    QSignalSpy refilled(page, &ConsoleGridPage::refilled);
    api->onODMChange();
    QVERIFY(refilled.wait(10000));
    const LoggedRequest sent = last("/backend/getodmorderlist");
    QCOMPARE(sent.param("odmid"), QStringLiteral("3"));
    QCOMPARE(sent.param("idlike"), QStringLiteral("ORD"));
    QCOMPARE(sent.param("page"), QStringLiteral("1"));
    QCOMPARE(page->currentPage(), qint64(1));
}

// ---- employees ----------------------------------------------------------------------------------------------------

void TestBePeople::employeesWithoutDealer()
{
    auto *page = open<Tovik_Backend_Employee>();
    QCOMPARE(last("/backend/getemployeelist").param("odmid"), QStringLiteral("-1"));
    QVERIFY(!page->addButton()->isEnabled());
    // and it looks it: its text is grey, not the blue of a button that can be pressed
    const auto bluePixels = [](QWidget *button) {
        // Renders the button as it is drawn, so the check covers the colour on screen and not just
        // the enabled flag.
        const QImage shot = button->grab().toImage();
        int blue = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                // Grey and white have equal red and blue, a difference of 0, and are not counted.
                // A blue such as (30, 120, 255) differs by 225 and is. The margin of 80 keeps
                // slightly tinted edge pixels out.
                if (c.blue() - c.red() > 80)
                    ++blue;
            }
        return blue;
    };
    QCOMPARE(bluePixels(page->addButton()), 0);
    QVERIFY(page->table()->actions().isEmpty());
    // Without a dealer the list is still shown in full; only adding and the row actions are held
    // back.
    QCOMPARE(page->table()->stateManager()->rowCount(), int(api->employeeList.size()));
    // choosing a dealer: the button and the actions follow
    api->selectedOdmId = 2;
    QSignalSpy refilled(page, &ConsoleGridPage::refilled);
    api->onODMChange();
    QVERIFY(refilled.wait(10000));
    QVERIFY(page->addButton()->isEnabled());
    QVERIFY(bluePixels(page->addButton()) > 0);
    // The order matters to the other employee tests, which press actions by index: 0 changes the
    // password, 1 edits, 2 deletes.
    QCOMPARE(page->table()->actions(), QStringList({"Change Password", "Edit Account", "Delete Account"}));
    QCOMPARE(last("/backend/getemployeelist").param("odmid"), QStringLiteral("2"));
}

void TestBePeople::narrowTitleEndsInAnEllipsis()
{
    // the console at 768 px leaves a page about 500 px: the English title gives way to the add button and ends in an
    // ellipsis, instead of being cut off in the middle of a letter
    auto *page = new Tovik_Backend_Employee(api);
    host = std::make_unique<PageHost>(page, QSize(500, 800));
    waitLoaded(page->table());
    QLabel *title = page->header()->titleLabel();
    const QString whole = QStringLiteral("Employee Account Settings");
    // The title is shortened once the layout has given the label its width, so the text is polled
    // and not read straight away.
    QVERIFY(TestEnv::waitUntil([&] { return title->text().endsWith(QChar(0x2026)); }));
    // An ellipsis alone does not prove a fit. The shortened text is measured in the label's own
    // font against the room inside the label, so nothing is cut at its edge.
    QVERIFY2(title->fontMetrics().horizontalAdvance(title->text()) <= title->contentsRect().width(),
             qPrintable(title->text()));
    QVERIFY(title->geometry().right() < page->addButton()->geometry().left());
    // At no less than its size hint the button shows its full text, so the title is the one that
    // gave up width.
    QVERIFY(page->addButton()->width() >= page->addButton()->sizeHint().width());
    QCOMPARE(title->toolTip(), whole);
    // with room, the whole title
    host->window->resize(1400, 800);
    QVERIFY(TestEnv::waitUntil([&] { return title->text() == whole; }));
}

void TestBePeople::editSendsTheKeepPassword()
{
    // Set before the page opens, so the first load already asks for this dealer and the rows have
    // their actions.
    api->selectedOdmId = 2;
    auto *page = openEmployees();
    const int row = rowWith(page->table(), "login_name", "operator");
    QVERIFY(row >= 0);
    pressAction(page->table(), row, 1);
    QVERIFY(waitDialog());
    auto *login = dialogChild<QLineEdit>(QStringLiteral("loginName"));
    QVERIFY(login && login->isReadOnly());
    QVERIFY(!dialogChild<QLineEdit>(QStringLiteral("password"))); // no password when editing
    dialogChild<QLineEdit>(QStringLiteral("description"))->setText(QStringLiteral("运营组长"));
    dialogChild<QPushButton>(QStringLiteral("confirmButton"))->click();
    QVERIFY(TestEnv::waitUntil(
        [] { return openToastTexts().contains(QStringLiteral("Employee account saved successfully")); }));
    const LoggedRequest sent = last("/backend/updateemployee");
    // Compares the full list in order, so an added, missing or moved parameter fails the test.
    QCOMPARE(sent.paramNames(), QStringList({"id", "odmid", "login_name", "desc", "password", "user_group",
                                             "user_permission", "access_token"}));
    // Checked twice on purpose: the first line ties the request to the build setting, the second
    // fixes the setting's value, so a changed setting cannot pass unnoticed.
    QCOMPARE(sent.param("password"), BuildSettings::value("EMPLOYEE_KEEP_PASSWORD"));
    QCOMPARE(sent.param("password"), QStringLiteral("gnfioylg!"));
    QCOMPARE(sent.param("desc"), QStringLiteral("运营组长"));
    QCOMPARE(sent.param("user_group"), QStringLiteral("运营"));
    // editing keeps the account's own permission text
    QCOMPARE(sent.param("user_permission"), QStringLiteral("[1]"));
    // the existence check only when adding
    QVERIFY(client->standin().requestsTo("/backend/checkuserexists").isEmpty());
    // One request from opening the page and one reload after the save.
    QVERIFY(TestEnv::waitUntil([&] { return client->standin().requestsTo("/backend/getemployeelist").size() == 2; }));
}

// Takes one add dialog through three presses of Confirm: empty, then with a taken name and unequal
// passwords, then valid. Only the last may reach updateemployee. The roles must be loaded
// beforehand, because the new account gets the first of them.
void TestBePeople::addChecksTheName()
{
    api->selectedOdmId = 1;
    auto *page = openEmployees();
    page->addButton()->click();
    QVERIFY(waitDialog());
    // an empty form: every field's message
    dialogChild<QPushButton>(QStringLiteral("confirmButton"))->click();
    // Polled because the messages need not be there when click() returns; the form's checks
    // include a question to the service.
    QVERIFY(TestEnv::waitUntil([] { return fieldErrors().size() == 4; }));
    QCOMPARE(fieldErrors(), QStringList({"请输入Account Login Name", "请输入Account Description名称", "请输入Password",
                                         "请输入ConfirmPassword"}));
    // a taken name and different passwords
    dialogChild<QLineEdit>(QStringLiteral("loginName"))->setText(QStringLiteral("admin"));
    dialogChild<QLineEdit>(QStringLiteral("description"))->setText(QStringLiteral("新人"));
    dialogChild<QLineEdit>(QStringLiteral("password"))->setText(QStringLiteral("Secr3t&pw"));
    dialogChild<QLineEdit>(QStringLiteral("confirmPassword"))->setText(QStringLiteral("other"));
    dialogChild<QPushButton>(QStringLiteral("confirmButton"))->click();
    // The count covers both presses of Confirm so far. Waiting for the request first keeps the
    // next check from being made before the name was asked about.
    QVERIFY(TestEnv::waitUntil([&] { return client->standin().requestsTo("/backend/checkuserexists").size() == 2; }));
    // The four messages of the empty form shrink to two: the description and the password are now
    // filled in, while the taken name and the unequal passwords are reported together.
    QVERIFY(TestEnv::waitUntil([] { return fieldErrors().size() == 2; }));
    QCOMPARE(fieldErrors(), QStringList({"Username already exists", "两次输入Password不一致，请重新输入"}));
    QCOMPARE(last("/backend/checkuserexists").param("username"), QStringLiteral("admin"));
    QVERIFY(client->standin().requestsTo("/backend/updateemployee").isEmpty());
    // a free name: saved with the typed password and the first role
    dialogChild<QLineEdit>(QStringLiteral("loginName"))->setText(QStringLiteral("newbie"));
    // Only the two refused fields are typed again; the dialog keeps the description and the first
    // password from the attempt before.
    dialogChild<QLineEdit>(QStringLiteral("confirmPassword"))->setText(QStringLiteral("Secr3t&pw"));
    {
        ConsoleCapture capture;
        dialogChild<QPushButton>(QStringLiteral("confirmButton"))->click();
        QVERIFY(TestEnv::waitUntil(
            [] { return openToastTexts().contains(QStringLiteral("Employee account saved successfully")); }));
        // Looks for the part of the password before the ampersand. A logged query would hold the
        // ampersand as %26, so a search for the whole password could miss it.
        for (const QString &line : ConsoleCapture::lines())
            QVERIFY2(!line.contains(QStringLiteral("Secr3t")), qPrintable(line)); // never printed
    }
    const LoggedRequest sent = last("/backend/updateemployee");
    // An id of -1 marks an account that does not exist yet.
    QCOMPARE(sent.param("id"), QStringLiteral("-1"));
    QCOMPARE(sent.param("odmid"), QStringLiteral("1"));
    // The ampersand also separates parameters in a query. The full value arrives only if it was
    // encoded; otherwise it would end just before that character.
    QCOMPARE(sent.param("password"), QStringLiteral("Secr3t&pw"));
    QCOMPARE(sent.param("user_group"), QString::fromStdString(api->roles[0][1].get<std::string>()));
    QVERIFY(TestEnv::waitUntil([&] { return rowWith(page->table(), "login_name", "newbie") >= 0; }));
}

void TestBePeople::loginNameTakesAsciiOnly()
{
    api->selectedOdmId = 1;
    auto *page = open<Tovik_Backend_Employee>();
    page->addButton()->click();
    QVERIFY(waitDialog());
    auto *login = dialogChild<QLineEdit>(QStringLiteral("loginName"));
    QVERIFY(login);
    // typing: key events carrying the text, as an input method hands it over
    auto type = [login](const QString &text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
        QApplication::sendEvent(login, &press);
    };
    type(QStringLiteral("a"));
    type(QStringLiteral("b"));
    type(QStringLiteral("中"));
    QCOMPARE(login->text(), QStringLiteral("ab"));
    // A mixed text is filtered and not refused as a whole: the Chinese character is dropped, the c
    // is kept, and "ab" becomes "abc".
    type(QStringLiteral("文c"));
    QCOMPARE(login->text(), QStringLiteral("abc"));
    // Cancel: no toast, no reload
    const int loads = client->standin().requestsTo("/backend/getemployeelist").size();
    dialogChild<QPushButton>(QStringLiteral("cancelButton"))->click();
    QVERIFY(TestEnv::waitUntil([] { return !topDialog(); }));
    QCoreApplication::processEvents();
    QVERIFY(openToastTexts().isEmpty());
    QCOMPARE(client->standin().requestsTo("/backend/getemployeelist").size(), loads);
}

void TestBePeople::builtInAccountsAreKept()
{
    api->selectedOdmId = 1;
    auto *page = open<Tovik_Backend_Employee>();
    const int row = rowWith(page->table(), "login_name", "admin");
    QVERIFY(row >= 0);
    // Makes sure the row really carries the built-in flag, so the refusals below are tested on the
    // right kind of account.
    QCOMPARE(page->table()->stateManager()->row(row)["issystemuser"], Json(1));
    pressAction(page->table(), row, 1);
    QVERIFY(waitDialog());
    QCOMPARE(openMessageTexts(), QStringList{QStringLiteral("System built-in users cannot be modified")});
    // The first message has to go before the next action, or waitDialog and openMessageTexts could
    // pick it up again.
    dismissDialogs();
    pressAction(page->table(), row, 2);
    QVERIFY(waitDialog());
    QCOMPARE(openMessageTexts(), QStringList{QStringLiteral("System built-in users cannot be deleted")});
    dismissDialogs();
    QVERIFY(client->standin().requestsTo("/backend/deleteemployee").isEmpty());
}

void TestBePeople::emptyRoleList()
{
    api->selectedOdmId = 2;
    auto *page = openEmployees();
    // The list is emptied only after openEmployees has seen the roles arrive; a load still under
    // way could fill it again. The copy is put back at the end because api outlives this test.
    const Json held = api->roles;
    api->roles = Json::array();
    // editing keeps the account's role
    const int row = rowWith(page->table(), "login_name", "operator");
    QVERIFY(row >= 0);
    pressAction(page->table(), row, 1);
    QVERIFY(waitDialog());
    // The dialog reads the list when it opens, so the box is empty although the page had loaded
    // roles. The save then has to take the role from the grid row.
    QCOMPARE(dialogChild<QComboBox>(QStringLiteral("roleBox"))->count(), 0);
    dialogChild<QPushButton>(QStringLiteral("confirmButton"))->click();
    QVERIFY(TestEnv::waitUntil([&] { return !client->standin().requestsTo("/backend/updateemployee").isEmpty(); }));
    QCOMPARE(last("/backend/updateemployee").param("user_group"),
             QString::fromStdString(page->table()->stateManager()->row(row)["user_group"].get<std::string>()));
    QVERIFY(TestEnv::waitUntil([] { return !topDialog(); }));
    // adding without any role cannot be saved
    page->addButton()->click();
    QVERIFY(waitDialog());
    dialogChild<QLineEdit>(QStringLiteral("loginName"))->setText(QStringLiteral("norole"));
    dialogChild<QLineEdit>(QStringLiteral("description"))->setText(QStringLiteral("x"));
    dialogChild<QLineEdit>(QStringLiteral("password"))->setText(QStringLiteral("pw"));
    dialogChild<QLineEdit>(QStringLiteral("confirmPassword"))->setText(QStringLiteral("pw"));
    dialogChild<QPushButton>(QStringLiteral("confirmButton"))->click();
    QVERIFY(
        TestEnv::waitUntil([] { return fieldErrors() == QStringList{QStringLiteral("No account roles available")}; }));
    // The one request is the earlier edit; the refused add sent nothing.
    QCOMPARE(client->standin().requestsTo("/backend/updateemployee").size(), 1);
    api->roles = held;
}

void TestBePeople::deleteAsksFirst()
{
    api->selectedOdmId = 2;
    // Adds its own account directly through the api, with -1 as the id of a new one, so the
    // accounts other tests look up stay untouched. It runs before the page opens, so the first
    // load already contains the row.
    QVERIFY(runTask(api->updateEmployee(-1, QStringLiteral("temp"), QStringLiteral("临时"), QStringLiteral("pw"),
                                        QStringLiteral("运营"), QStringLiteral("[1]"))));
    auto *page = open<Tovik_Backend_Employee>();
    const int row = rowWith(page->table(), "login_name", "temp");
    QVERIFY(row >= 0);
    pressAction(page->table(), row, 2);
    QVERIFY(waitDialog());
    QCOMPARE(openMessageTexts(), QStringList{QStringLiteral("Delete employee account-temp")});
    // The number is the button's index: 0 declines and 1 confirms, as the checks on deleteemployee
    // after each answer show.
    answerDialog(0);
    QCoreApplication::processEvents();
    QVERIFY(client->standin().requestsTo("/backend/deleteemployee").isEmpty());
    pressAction(page->table(), row, 2);
    QVERIFY(waitDialog());
    answerDialog(1);
    QVERIFY(TestEnv::waitUntil(
        [] { return openToastTexts().contains(QStringLiteral("Employee account deleted successfully")); }));
    QCOMPARE(last("/backend/deleteemployee").param("odmid"), QStringLiteral("2"));
    // The row leaves the grid only with the reload after the deletion, so its absence is polled
    // for.
    QVERIFY(TestEnv::waitUntil([&] { return rowWith(page->table(), "login_name", "temp") < 0; }));
}

void TestBePeople::passwordChange()
{
    api->selectedOdmId = 2;
    auto *page = open<Tovik_Backend_Employee>();
    const int row = rowWith(page->table(), "login_name", "operator");
    QVERIFY(row >= 0);
    pressAction(page->table(), row, 0);
    QVERIFY(waitDialog());
    QX_OverlayDialog *dialog = topDialog();
    QVERIFY(!dialog->dismissible()); // a tap outside does not close it
    auto *fresh = dialogChild<QLineEdit>(QStringLiteral("newPassword"));
    auto *again = dialogChild<QLineEdit>(QStringLiteral("confirmPassword"));
    QCOMPARE(fresh->echoMode(), QLineEdit::Password);
    auto *change = dialogChild<QPushButton>(QStringLiteral("changeButton"));
    QCOMPARE(change->text(), QStringLiteral("Change"));
    // the default password is refused even when confirmed
    fresh->setText(BuildSettings::value("EMPLOYEE_DEFAULT_PASSWORD"));
    again->setText(QStringLiteral("907531"));
    change->click();
    // Read directly after click() without polling: this dialog checks its fields at once, with no
    // question to the service, unlike the employee form.
    QCOMPARE(fieldErrors(), QStringList{QStringLiteral("Password is the default password, please change")});
    again->setText(QStringLiteral("x"));
    fresh->setText(QStringLiteral("N3w#pw"));
    change->click();
    QCOMPARE(fieldErrors(), QStringList{QStringLiteral("The two entries are inconsistent")});
    QVERIFY(client->standin().requestsTo("/backend/employeechangepwd").isEmpty());
    again->setText(QStringLiteral("N3w#pw"));
    {
        ConsoleCapture capture;
        change->click();
        QVERIFY(TestEnv::waitUntil(
            [] { return openToastTexts().contains(QStringLiteral("Password changed successfully")); }));
        for (const QString &line : ConsoleCapture::lines())
            QVERIFY2(!line.contains(QStringLiteral("N3w")), qPrintable(line));
    }
    const LoggedRequest sent = last("/backend/employeechangepwd");
    QCOMPARE(sent.param("password"), QStringLiteral("N3w#pw"));
    QCOMPARE(sent.param("employee"), QStringLiteral("operator")); // named by login name
    // Cancel never calls back
    bool called = false;
    // Opened without the grid, so the callback itself can be watched. It holds a reference to a
    // local variable, so the dialog must be closed before the test returns.
    ChangePassword([&](QString) { called = true; }, page);
    QVERIFY(waitDialog());
    dialogChild<QPushButton>(QStringLiteral("cancelButton"))->click();
    QVERIFY(TestEnv::waitUntil([] { return !topDialog(); }));
    QVERIFY(!called);
}

// ---- users --------------------------------------------------------------------------------------------------------

void TestBePeople::usersSearchAndRecharge()
{
    auto *page = open<Tovik_Backend_Users>();
    QVERIFY(last("/backend/getuserlist").rawQuery.startsWith("idlike=&page=1&pagesize=50&odmid=-1"));
    QCOMPARE(page->searchBox()->field()->placeholderText(), QStringLiteral("输入User Nickname/设备ID"));
    const Json row = page->table()->stateManager()->row(1);
    QCOMPARE(row["username"], api->userList[1][0]);
    // The user details read this figure as a 64-bit integer, so it must not arrive as text or as a
    // fraction.
    QVERIFY(row["alltoken"].is_number_integer());
    QCOMPARE(page->table()->actions(), Tovik_Backend_Users::actionNames());
    const std::string user = row["username"].get<std::string>();

    // the recharge dialog holds the orders page in give mode for the row's user
    pressAction(page->table(), 1, 0);
    QVERIFY(waitDialog());
    auto *orders = topDialog()->findChild<QX_ChatOrders *>();
    QVERIFY(orders);
    // The orders page inside the dialog loads its packages by itself, after the dialog is already
    // open. Selecting one earlier would find an empty list.
    QVERIFY(TestEnv::waitUntil([&] { return !orders->packages().empty(); }));
    QCOMPARE(last("/getallbenefits").param("user"), QString::fromStdString(user));
    orders->selectPackage(0); // a package without a device
    orders->actionButton()->click();
    QVERIFY(TestEnv::waitUntil([&] { return !client->standin().requestsTo("/backend/addusertokens").isEmpty(); }));
    const LoggedRequest sent = last("/backend/addusertokens");
    QCOMPARE(sent.param("odmid"), QStringLiteral("-1")); // "No item"
    QCOMPARE(sent.param("user"), QString::fromStdString(user));
    QCOMPARE(sent.param("productid"), QStringLiteral("1"));
    // Without a device the parameter is left out altogether, not sent empty.
    QVERIFY(!sent.hasParam("devid"));
    QVERIFY(TestEnv::waitUntil([] { return !topDialog(); }));
    QVERIFY(TestEnv::waitUntil([&] { return client->standin().requestsTo("/backend/getuserlist").size() == 2; }));

    // Cancel gives nothing
    pressAction(page->table(), 1, 0);
    QVERIFY(waitDialog());
    openDialogButton(QStringLiteral("Cancel"))->click();
    QVERIFY(TestEnv::waitUntil([] { return !topDialog(); }));
    // Still the one request from the recharge above.
    QCOMPARE(client->standin().requestsTo("/backend/addusertokens").size(), 1);

    // Enable Developer: the request, nothing else
    client->standin().clearLog();
    pressAction(page->table(), 1, 2);
    QVERIFY(TestEnv::waitUntil([&] { return !client->standin().requestsTo("/backend/enabledeveloper").isEmpty(); }));
    QCOMPARE(last("/backend/enabledeveloper").param("enable"), QStringLiteral("true"));
    QCoreApplication::processEvents();
    QVERIFY(client->standin().requestsTo("/backend/getuserlist").isEmpty());
}

// Each row gives the dialog's result, the device expected in the request, whether a request is
// sent at all, and the error toast, empty when none is expected.
void TestBePeople::rechargeChoices_data()
{
    QTest::addColumn<QVariant>("choice");
    QTest::addColumn<QString>("devid");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QString>("toast");
    QTest::newRow("package with device") << QVariant(QVariantMap{
                                                {"confirm", true}, {"productid", 2}, {"devid", "860100000000001"}})
                                         << "860100000000001" << true << "";
    QTest::newRow("no device") << QVariant(QVariantMap{{"confirm", true}, {"productid", 2}, {"devid", ""}}) << ""
                               << true << "";
    QTest::newRow("refused") << QVariant(QVariantMap{{"confirm", true}, {"productid", 404}, {"devid", ""}}) << ""
                             << true << "Failed to recharge AI beans";
    QTest::newRow("not confirmed") << QVariant(QVariantMap{{"confirm", false}, {"productid", 1}}) << "" << false << "";
    // A default QVariant is invalid and holds no map, which is what is left when the dialog closes
    // without an answer. It must count as not confirmed.
    QTest::newRow("dismissed") << QVariant() << "" << false << "";
}

void TestBePeople::rechargeChoices()
{
    QFETCH(QVariant, choice);
    QFETCH(QString, devid);
    QFETCH(bool, sent);
    QFETCH(QString, toast);
    api->selectedOdmId = 2;
    auto *page = open<Tovik_Backend_Users>();
    // Hands the result straight to the step after the dialog, so every kind of answer can be tried
    // without opening one.
    runTask(page->giveChoice(QStringLiteral("user1"), choice));
    const auto requests = client->standin().requestsTo("/backend/addusertokens");
    QCOMPARE(requests.size(), sent ? 1 : 0);
    if (sent) {
        QCOMPARE(requests[0].param("odmid"), QStringLiteral("2"));
        QCOMPARE(requests[0].hasParam("devid"), !devid.isEmpty());
        // Also holds when the parameter is absent, since param then gives an empty text, equal to
        // the empty devid of the row.
        QCOMPARE(requests[0].param("devid"), devid);
    }
    if (!toast.isEmpty())
        QVERIFY(openToastTexts().contains(toast));
    // a successful recharge reloads the grid; a failed one does not
    const bool reloaded = sent && toast.isEmpty();
    // The page's opening load counts as one. For the "no device" row sent is true and the toast
    // empty, so 2 loads are expected; for "refused" the toast is set, so it stays at 1.
    QCOMPARE(client->standin().requestsTo("/backend/getuserlist").size(), reloaded ? 2 : 1);
}

void TestBePeople::userDetail()
{
    // the avatar address keeps the user name in one path segment
    QCOMPARE(Tovik_BackendUserDetail::avatarAddress(QStringLiteral("h:1"), QStringLiteral("user7")),
             QStringLiteral("https://h:1/tmp/user7.png"));
    // The slash becomes %2F, the question mark %3F, the hash %23 and the space %20. Left as they
    // are, these would start a new segment, a query or a fragment, and the address would no longer
    // name one file under tmp. The dots need no encoding.
    QCOMPARE(Tovik_BackendUserDetail::avatarAddress(QStringLiteral("h"), QStringLiteral("../a/b?c#d e")),
             QStringLiteral("https://h/tmp/..%2Fa%2Fb%3Fc%23d%20e.png"));

    auto *page = open<Tovik_Backend_Users>();
    const Json row = page->table()->stateManager()->row(1); // user1 has devices
    pressAction(page->table(), 1, 1);
    QVERIFY(waitDialog());
    auto *detail = topDialog()->findChild<Tovik_BackendUserDetail *>();
    QVERIFY(detail);
    // the bean line reads the grid row's figures
    QCOMPARE(detail->beanLine(), QStringLiteral("总可用AI豆：%1      已用AI豆：%2")
                                     .arg(row["alltoken"].get<qint64>())
                                     .arg(row["usagetoken"].get<qint64>()));
    // The two grids load separately and have no state manager until they are built, so each
    // pointer is tested before its rows are counted.
    QVERIFY(TestEnv::waitUntil([&] {
        return detail->deviceTable()->stateManager() && detail->deviceTable()->stateManager()->rowCount() > 0 &&
               detail->orderTable()->stateManager() && detail->orderTable()->stateManager()->rowCount() > 0;
    }));
    const Json device = detail->deviceTable()->stateManager()->row(0);
    QVERIFY(QString::fromStdString(device["device_id"].get<std::string>()).startsWith(QStringLiteral("86")));
    QCOMPARE(last("/backend/get_all_orders").param("orderuser"), QStringLiteral("user1"));
    QVERIFY(TestEnv::waitUntil([&] { return detail->avatar()->state() == QX_NetworkImage::State::Loaded; }));
    dismissDialogs();

    // a user without devices and orders: two empty grids, no pager
    auto *empty = new Tovik_BackendUserDetail(api, QStringLiteral("nobody"), QStringLiteral("无名"), 0, 0);
    // A second host beside the member one, because the users page is still open. It is local and
    // goes at the end of the test.
    PageHost other(empty, QSize(900, 800));
    QVERIFY(waitLoaded(empty->orderTable()));
    // waitLoaded covered only the order grid; the device grid may still be on its way, and the
    // next line would read a null pointer.
    QVERIFY(TestEnv::waitUntil([&] { return empty->deviceTable()->stateManager() != nullptr; }));
    QCOMPARE(empty->deviceTable()->stateManager()->rowCount(), 0);
    QCOMPARE(empty->orderTable()->stateManager()->rowCount(), 0);
    QVERIFY(!empty->deviceTable()->pager()->isVisible());
    QVERIFY(!empty->orderTable()->pager()->isVisible());
}

void TestBePeople::usersPageEmptiesTheSlot()
{
    open<Tovik_Backend_Users>();
    QVERIFY(api->onODMChange);
    // Destroying the host destroys the page, which has to take its routine out of the slot. A
    // routine left behind would refer to a page that is gone at the next change of dealer.
    host.reset();
    QVERIFY(!api->onODMChange);
    // another page's routine stays when the users page goes after it registered
    auto *orders = new Tovik_Backend_Orders(api);
    auto *users = new Tovik_Backend_Users(api);
    PageHost both(users, QSize(1400, 1000));
    orders->setParent(both.window.get());
    QVERIFY(waitLoaded(users->table()));
    // Shown only after the users page has loaded, so the orders page is the last to register. When
    // the users page is deleted it must notice that the slot is no longer its own and leave it
    // filled.
    orders->show();
    QCoreApplication::processEvents();
    delete users;
    QVERIFY(api->onODMChange);
}

void TestBePeople::gridScreenshots()
{
    // the order grid in English, at its left end and scrolled to its actions
    AppLocalizations::activate(QStringLiteral("en"));
    auto *page = open<Tovik_Backend_Orders>();
    QVERIFY(!Screenshots::saveLightDark(host->window.get(), QStringLiteral("console_order_grid_en")).dark.isNull());
    // The action column is at the far right of the grid, beyond the window's width, so the second
    // picture is taken at the end of the scroll range.
    QScrollBar *bar = page->table()->grid()->horizontalScrollBar();
    bar->setValue(bar->maximum());
    QVERIFY(
        !Screenshots::saveLightDark(host->window.get(), QStringLiteral("console_order_grid_en_actions")).dark.isNull());
    // The language belongs to the whole application and not to the page, so it is switched back
    // here.
    AppLocalizations::activate(QStringLiteral("zh"));
}

// Supplies main() with the application object and runs the slots. The moc include after it is
// needed because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestBePeople)
#include "tst_be_people.moc"
