// The parameter controls: the key-value list and its record dialog (add, edit, delete, sub-records, Cancel on
// copies, sizes by scale), the parameter form that writes typed text straight into the records, the link-mapping
// dialog and the list of texts.
#include "common/qx_dict_input.h"
#include "common/qx_form_parts.h"
#include "common/qx_icon_button.h"
#include "common/qx_keyvalue.h"
#include "common/qx_link_edit.h"
#include "common/qx_strings_list.h"
#include "shell/app_localizations.h"
#include "state/root_state.h"
#include "support/screenshots.h"
#include "support/scroll_bar_look.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Member order matters in these literals: results are compared by their dumped text, and the tests
// expect the name member to come first.
Json j(const char *text)
{
    return Json::parse(text);
}

// A plain record: its first member is the name with its value, here city and Paris, followed by
// description and datatype.
const char *const kR1 = R"({"city":"Paris","description":"town","datatype":"string"})";
// A dict record: the value under the name is an array of further records, and datatype is "dict".
// The input form turns its two leaves into the paths addr.zip and addr.street.
const char *const kR2 = R"({"addr":[{"zip":"75001","description":"","datatype":"string"},
                                     {"street":"Rue","description":"","datatype":"string"}],
                            "description":"","datatype":"dict"})";

// Gives null both when no dialog is open and when the top one holds something else, so callers
// check the result before they rely on it.
KeyValueDialog *topRecordDialog()
{
    QX_OverlayDialog *d = topDialog();
    return d ? d->findChild<KeyValueDialog *>() : nullptr;
}

// A dialog hands its result on through a queued signal: let it arrive.
void settle()
{
    // Handling one event can post another, so a single pass may stop halfway through the chain
    // from a click to the changed list.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// Presses the button with the object name in the top dialog and lets its result arrive.
bool pressInTop(const char *name)
{
    // A missing dialog and a missing button both give false, so callers wrap the call in QVERIFY
    // to stop where the step failed. The button is not touched after click(), since the press may
    // close the dialog that owns it.
    QX_OverlayDialog *d = topDialog();
    QPushButton *b = d ? d->findChild<QPushButton *>(QLatin1String(name)) : nullptr;
    if (!b)
        return false;
    b->click();
    settle();
    return true;
}

// Fills the top record dialog's text fields (a null text leaves a field alone).
void fillTop(const QString &key, const QString &description, const QString &value)
{
    KeyValueDialog *d = topRecordDialog();
    // QVERIFY returns from this helper alone: the failure is recorded, but the calling test runs
    // on.
    QVERIFY(d);
    // isNull() tells QString() from an empty but non-null text: the first leaves the field alone,
    // the second would clear it.
    if (!key.isNull())
        d->findChild<QLineEdit *>(QStringLiteral("keyValueKey"))->setText(key);
    if (!description.isNull())
        d->findChild<QLineEdit *>(QStringLiteral("keyValueDescription"))->setText(description);
    if (!value.isNull())
        d->findChild<QLineEdit *>(QStringLiteral("keyValueValueField"))->setText(value);
}

// A tap on the dim area outside the top dialog's panel.
void tapOutsideTop()
{
    QX_OverlayDialog *d = topDialog();
    QVERIFY(d);
    // The click is sent to the overlay itself, close to its top left corner; the point has to stay
    // clear of the panel for this to count as a tap outside.
    QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(3, 3));
    settle();
}

// JSON values compared by their text, so that a failure shows both
#define QCOMPARE_JSON(actual, expected)                                                                                \
    QCOMPARE(QString::fromStdString(Json(actual).dump()), QString::fromStdString(Json(expected).dump()))

template <typename T> QList<T *> visibleChildren(QWidget *in, const QString &name)
{
    QList<T *> out;
    for (T *w : in->findChildren<T *>(name))
        if (w->isVisibleTo(in))
            out << w;
    return out;
}

} // namespace

// Each test gets a new host window and a change counter at zero. The controllers are locals of the
// tests, while the widgets under test hang on the host or on a page of their own, and the tests
// compare the controller's JSON with what the widgets were told to do.
class TestParamControls : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        TestEnv::init();
        // Captions such as "Add Key-Value Pair" are compared word for word, so the language has to
        // be fixed before a widget is built.
        AppLocalizations::activate(QStringLiteral("en"));
    }
    void init()
    {
        host = std::make_unique<QWidget>();
        host->resize(900, 700);
        auto *layout = new QVBoxLayout(host.get());
        // Keeps a list at its own height at the top of the 700 pixel host. Stretched over the free
        // space, it would fail the exact height checks.
        layout->setAlignment(Qt::AlignTop);
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
        changes = 0;
    }
    void cleanup()
    {
        // Dialogs go first, while the window they were opened over still exists; the host follows
        // with the widgets it owns.
        dismissDialogs();
        host.reset();
        // Objects released with deleteLater() wait for a DeferredDelete event. Sending those here
        // ends them within this test instead of during the next one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        rootStore().reset();
    }

    void listShowsRowsAndTheAddRow();
    void rowsScale_data();
    void rowsScale();
    void addAcceptsEmptyKeyAndValue();
    void addThenCancelOrTapOutsideChangesNothing_data();
    void addThenCancelOrTapOutsideChangesNothing();
    void editChangingOnlyTheDataType();
    void editReadsMissingKeysAsDefaults();
    void subRecordsMakeADictRecord();
    void editDictShowsNestedList();
    void cancelAfterNestedEditsChangesNothing();
    void deleteAsksFirst_data();
    void deleteAsksFirst();
    void dictInputFields_data();
    void dictInputFields();
    void typingWritesThroughAtOnce();
    void dictInputSurvivesReshapedRecords();
    void longListsUseTheKitScrollBars_data();
    void longListsUseTheKitScrollBars();
    void linkEditOkOrCancel_data();
    void linkEditOkOrCancel();
    void linkEditClosesWithItsPage();
    void stringListButtons_data();
    void stringListButtons();
    void screenshots();

private:
    // Adds a list to the host that counts its change callbacks in changes. The host owns the list,
    // so tests do not delete it. Two lists made in one test share the counter.
    keyValueList *makeList(keyValueListController *controller, double scale = 1)
    {
        auto *list = new keyValueList(
            controller, [this](keyValueListController *) { ++changes; }, scale, host.get());
        host->layout()->addWidget(list);
        list->show();
        // Lets the layout run, so that heights and widths can be read as soon as the list is
        // returned.
        QCoreApplication::processEvents();
        return list;
    }

    std::unique_ptr<QWidget> host;
    // How often a top-level list reported a change. Comparing it with an exact number catches a
    // missing report as well as a double one.
    int changes = 0;
};

void TestParamControls::listShowsRowsAndTheAddRow()
{
    keyValueListController empty;
    keyValueList *list = makeList(&empty);
    QCOMPARE(list->findChildren<QWidget *>(QStringLiteral("keyValueRow")).size(), 0);
    QCOMPARE(list->findChild<QPushButton *>(QStringLiteral("keyValueAdd"))->text(),
             QStringLiteral("Add Key-Value Pair"));
    // With no records the add row stands alone and gives the 20 pixels. Two records below make it
    // three rows: 3 * 20 = 60.
    QCOMPARE(list->height(), 20);

    keyValueListController two;
    two.value = Json::array({j(kR1), j(kR2)});
    keyValueList *shown = makeList(&two);
    const auto rows = shown->findChildren<QWidget *>(QStringLiteral("keyValueRow"));
    QCOMPARE(rows.size(), 2);
    QCOMPARE(shown->height(), 60);
    auto *name = rows[0]->findChild<QX_TextBox *>(QStringLiteral("keyValueName"));
    auto *value = rows[0]->findChild<QX_TextBox *>(QStringLiteral("keyValueValue"));
    QCOMPARE(name->text(), QStringLiteral("city"));
    QCOMPARE(value->text(), QStringLiteral("Paris"));
    // name and value share the row 4 : 4 with the two buttons' 1 : 1
    QVERIFY(qAbs(name->width() - value->width()) <= 1);
    // At scale 1 the button is 14 pixels wide, so the name has to be wider than 42.
    QVERIFY(name->width() > 3 * rows[0]->findChild<QX_IconButton *>(QStringLiteral("keyValueEdit"))->width());
    // a dict record's value cell shows its sub-records as a recognisable list
    const QString dictText = rows[1]->findChild<QX_TextBox *>(QStringLiteral("keyValueValue"))->text();
    QVERIFY2(dictText.startsWith(QLatin1Char('[')) && dictText.contains(QLatin1String("75001")), qPrintable(dictText));
}

void TestParamControls::rowsScale_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("text");
    QTest::addColumn<int>("button");
    QTest::newRow("1") << 1.0 << 20 << 12 << 14;
    QTest::newRow("2") << 2.0 << 40 << 24 << 28;
    QTest::newRow("0.5") << 0.5 << 10 << 6 << 7;
}

void TestParamControls::rowsScale()
{
    QFETCH(double, scale);
    QFETCH(int, row);
    QFETCH(int, text);
    QFETCH(int, button);
    keyValueListController controller;
    controller.value = Json::array({j(kR1)});
    keyValueList *list = makeList(&controller, scale);
    auto *line = list->findChild<QWidget *>(QStringLiteral("keyValueRow"));
    QCOMPARE(line->height(), row);
    QCOMPARE(line->findChild<QX_TextBox *>(QStringLiteral("keyValueName"))->font().pixelSize(), text);
    for (const char *name : {"keyValueEdit", "keyValueDelete"}) {
        auto *b = line->findChild<QX_IconButton *>(QLatin1String(name));
        QCOMPARE(b->size(), QSize(button, button));
        // An icon may list no fixed sizes and still be drawable, so either sign of content is
        // enough.
        QVERIFY(!b->icon().availableSizes().isEmpty() || !b->icon().isNull());
    }
    auto *add = list->findChild<QPushButton *>(QStringLiteral("keyValueAdd"));
    QCOMPARE(add->height(), row);
    // The add button's text size is looked up in its style sheet, not in its font: at scale 2 the
    // sheet must contain "font-size: 24px".
    QVERIFY(add->styleSheet().contains(QStringLiteral("font-size: %1px").arg(text)));
    // One record and the add row, both scaled: 80 pixels at scale 2 and 20 at scale 0.5.
    QCOMPARE(list->height(), 2 * row);
}

void TestParamControls::addAcceptsEmptyKeyAndValue()
{
    keyValueListController controller;
    keyValueList *list = makeList(&controller);
    QSignalSpy changed(list, &keyValueList::changed);
    list->findChild<QPushButton *>(QStringLiteral("keyValueAdd"))->click();
    KeyValueDialog *dialog = topRecordDialog();
    QVERIFY(dialog);
    // The title belongs to the overlay around the record dialog, so it is searched from overlay()
    // and not from the dialog's own children.
    QCOMPARE(dialog->overlay()->findChild<QLabel *>(QStringLiteral("messageTitle"))->text(),
             QStringLiteral("Add Key-Value Pair"));
    QVERIFY(!dialog->isDictMode());
    QVERIFY(dialog->findChild<QPushButton *>(QStringLiteral("keyValueAddSub"))->isVisibleTo(dialog));
    QCOMPARE(dialog->findChild<QComboBox *>(QStringLiteral("keyValueType"))->currentText(), QStringLiteral("string"));
    // Nothing was typed, and confirming still has to make a record: the dialog does not insist on
    // a key or a value.
    QVERIFY(pressInTop("keyValueConfirm"));
    QCOMPARE_JSON(controller.value, j(R"([{"": "", "description": "", "datatype": "string"}])"));
    // One confirmed record is reported once through the callback and once through the changed
    // signal.
    QCOMPARE(changes, 1);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(list->findChildren<QWidget *>(QStringLiteral("keyValueRow")).size(), 1);

    // a second record goes after the first, with what was typed
    list->findChild<QPushButton *>(QStringLiteral("keyValueAdd"))->click();
    fillTop(QStringLiteral("lang"), QStringLiteral("language"), QStringLiteral("fr"));
    QVERIFY(pressInTop("keyValueConfirm"));
    QCOMPARE_JSON(controller.value[1], j(R"({"lang": "fr", "description": "language", "datatype": "string"})"));
    QCOMPARE(changes, 2);
}

void TestParamControls::addThenCancelOrTapOutsideChangesNothing_data()
{
    QTest::addColumn<bool>("tapOutside");
    QTest::newRow("Cancel") << false;
    QTest::newRow("tap outside") << true;
}

void TestParamControls::addThenCancelOrTapOutsideChangesNothing()
{
    QFETCH(bool, tapOutside);
    keyValueListController controller;
    controller.value = Json::array({j(kR1)});
    keyValueList *list = makeList(&controller);
    list->findChild<QPushButton *>(QStringLiteral("keyValueAdd"))->click();
    // Both texts are typed before leaving, so a dialog that wrote into the list early would leave
    // a second record behind.
    fillTop(QStringLiteral("x"), QString(), QStringLiteral("y"));
    if (tapOutside)
        tapOutsideTop();
    else
        QVERIFY(pressInTop("keyValueCancel"));
    QVERIFY(!topDialog());
    QCOMPARE_JSON(controller.value, Json::array({j(kR1)}));
    // Leaving without confirming must not report a change either; an equal value alone would not
    // show a needless report.
    QCOMPARE(changes, 0);
}

void TestParamControls::editChangingOnlyTheDataType()
{
    keyValueListController controller;
    controller.value = Json::array({j(R"({"n":"12","description":"count","datatype":"string"})")});
    keyValueList *list = makeList(&controller);
    list->findChild<QX_IconButton *>(QStringLiteral("keyValueEdit"))->onTap();
    KeyValueDialog *dialog = topRecordDialog();
    QVERIFY(dialog);
    // an edited record offers no sub-records
    QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("keyValueAddSub"))->isVisibleTo(dialog));
    QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("keyValueKey"))->text(), QStringLiteral("n"));
    QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("keyValueValueField"))->text(), QStringLiteral("12"));
    auto *type = dialog->findChild<QComboBox *>(QStringLiteral("keyValueType"));
    QCOMPARE(type->count(), 4);
    type->setCurrentIndex(1);
    // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the user.
    // It is emitted by hand so that the dialog sees the change as a user's pick.
    emit type->activated(1);
    QVERIFY(pressInTop("keyValueConfirm"));
    // Only the label changes: the value stays the text "12" and is not turned into a number when
    // the type becomes integer.
    QCOMPARE_JSON(controller.value, j(R"([{"n":"12","description":"count","datatype":"integer"}])"));
    QCOMPARE(changes, 1);
}

void TestParamControls::editReadsMissingKeysAsDefaults()
{
    keyValueListController controller;
    // no description or datatype; and an item that is a list is read through its first record
    controller.value = j(R"([{"k":"v"}, [{"inner":"1","description":"d","datatype":"float"}]])");
    keyValueList *list = makeList(&controller);
    const auto rows = list->findChildren<QWidget *>(QStringLiteral("keyValueRow"));
    QCOMPARE(rows.size(), 2);
    // The second item is an array around one record, and its row shows the name of the record
    // inside, not an empty cell.
    QCOMPARE(rows[1]->findChild<QX_TextBox *>(QStringLiteral("keyValueName"))->text(), QStringLiteral("inner"));
    rows[0]->findChild<QX_IconButton *>(QStringLiteral("keyValueEdit"))->onTap();
    KeyValueDialog *dialog = topRecordDialog();
    QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("keyValueDescription"))->text(), QString());
    QCOMPARE(dialog->datatype(), QStringLiteral("string"));
    QVERIFY(pressInTop("keyValueConfirm"));
    // Confirming writes the defaults back: {"k":"v"} comes out with an empty description and the
    // datatype string, although nothing was edited.
    QCOMPARE_JSON(controller.value[0], j(R"({"k":"v","description":"","datatype":"string"})"));
    // the rows were drawn again after the change
    list->findChildren<QWidget *>(QStringLiteral("keyValueRow"))[1]
        ->findChild<QX_IconButton *>(QStringLiteral("keyValueEdit"))
        ->onTap();
    // Of the four types, float is not the default, so this shows that the type was read from the
    // record inside the array.
    QCOMPARE(topRecordDialog()->datatype(), QStringLiteral("float"));
    QVERIFY(pressInTop("keyValueConfirm"));
    // The array around the record is gone after confirming; the item is now the plain record.
    QCOMPARE_JSON(controller.value[1], j(R"({"inner":"1","description":"d","datatype":"float"})"));
}

void TestParamControls::subRecordsMakeADictRecord()
{
    keyValueListController controller;
    keyValueList *list = makeList(&controller);
    list->findChild<QPushButton *>(QStringLiteral("keyValueAdd"))->click();
    KeyValueDialog *outer = topRecordDialog();
    // The null value leaves the value field alone, since the sub-records are going to take its
    // place.
    fillTop(QStringLiteral("addr"), QStringLiteral("address"), QString());
    outer->findChild<QPushButton *>(QStringLiteral("keyValueAddSub"))->click();
    KeyValueDialog *inner = topRecordDialog();
    // The inner dialog opens on top of the outer one, which stays open below it. From here
    // pressInTop() and fillTop() act on the inner one.
    QVERIFY(inner && inner != outer);
    fillTop(QStringLiteral("zip"), QString(), QStringLiteral("75001"));
    QVERIFY(pressInTop("keyValueConfirm"));
    // Confirming closed the inner dialog alone and handed its record to the outer one, which now
    // turns to dict mode: the type, the value and the add-sub button make way for the nested list.
    QCOMPARE(topRecordDialog(), outer);
    QVERIFY(outer->isDictMode());
    QVERIFY(!outer->findChild<QComboBox *>(QStringLiteral("keyValueType"))->isVisibleTo(outer));
    QVERIFY(!outer->findChild<QLineEdit *>(QStringLiteral("keyValueValueField"))->isVisibleTo(outer));
    QVERIFY(!outer->findChild<QPushButton *>(QStringLiteral("keyValueAddSub"))->isVisibleTo(outer));
    auto *nested = outer->findChild<keyValueList *>();
    QVERIFY(nested->isVisibleTo(outer));
    QCOMPARE(nested->scale(), 1.0);
    QVERIFY(outer->findChild<QScrollArea *>(QStringLiteral("keyValueSubArea"))->width() == 240);
    // the second one through the nested list's own add row
    nested->findChild<QPushButton *>(QStringLiteral("keyValueAdd"))->click();
    fillTop(QStringLiteral("street"), QString(), QStringLiteral("Rue"));
    QVERIFY(pressInTop("keyValueConfirm"));
    // The nested list shows both sub-records, while the controller gets nothing until the outer
    // dialog is confirmed.
    QCOMPARE(nested->findChildren<QWidget *>(QStringLiteral("keyValueRow")).size(), 2);
    QCOMPARE(changes, 0); // the nested list tells nobody
    QVERIFY(pressInTop("keyValueConfirm"));
    // One confirm delivers the whole tree. The datatype is "dict" although the type box started at
    // "string", because dict mode decides it.
    QCOMPARE_JSON(controller.value, j(R"([{"addr":[{"zip":"75001","description":"","datatype":"string"},
                                               {"street":"Rue","description":"","datatype":"string"}],
                                      "description":"address","datatype":"dict"}])"));
    QCOMPARE(changes, 1);
}

void TestParamControls::editDictShowsNestedList()
{
    keyValueListController controller;
    // Two shapes of dict value: kR2 holds an array of records, the second one a bare map.
    controller.value = Json::array({j(kR2), j(R"({"m":{"x":"1"},"description":"","datatype":"dict"})")});
    keyValueList *list = makeList(&controller);
    const auto edits = list->findChildren<QX_IconButton *>(QStringLiteral("keyValueEdit"));
    edits[0]->onTap();
    KeyValueDialog *dialog = topRecordDialog();
    QVERIFY(dialog->isDictMode());
    QVERIFY(!dialog->findChild<QComboBox *>(QStringLiteral("keyValueType"))->isVisibleTo(dialog));
    QCOMPARE(dialog->findChild<keyValueList *>()->findChildren<QWidget *>(QStringLiteral("keyValueRow")).size(), 2);
    QVERIFY(pressInTop("keyValueConfirm"));
    QCOMPARE_JSON(controller.value[0], j(kR2)); // unchanged content comes back alike
    // a map value is edited as a one-item sub-record list (the rows were drawn again)
    list->findChildren<QX_IconButton *>(QStringLiteral("keyValueEdit"))[1]->onTap();
    QVERIFY(topRecordDialog()->isDictMode());
    // The map {"x":"1"} is wrapped into an array, so that the nested list has one row to show. The
    // item itself gets no description or datatype by this.
    QCOMPARE_JSON(topRecordDialog()->subRecords().value, j(R"([{"x":"1"}])"));
    QVERIFY(pressInTop("keyValueConfirm"));
    // The wrapped form is what gets stored: confirming without an edit still changes the value
    // from a map to an array.
    QCOMPARE_JSON(controller.value[1], j(R"({"m":[{"x":"1"}],"description":"","datatype":"dict"})"));
}

void TestParamControls::cancelAfterNestedEditsChangesNothing()
{
    keyValueListController controller;
    controller.value = Json::array({j(kR2)});
    // A copy of its own, so the comparison at the end would show an edit that reached the
    // controller's records.
    const Json before = controller.value;
    keyValueList *list = makeList(&controller);
    list->findChild<QX_IconButton *>(QStringLiteral("keyValueEdit"))->onTap();
    KeyValueDialog *dialog = topRecordDialog();
    auto *nested = dialog->findChild<keyValueList *>();
    // edit the first sub-record, add a third, delete the second
    nested->findChildren<QX_IconButton *>(QStringLiteral("keyValueEdit"))[0]->onTap();
    // Renames zip to postcode and replaces its value; the null description leaves that field as it
    // is.
    fillTop(QStringLiteral("postcode"), QString(), QStringLiteral("69000"));
    QVERIFY(pressInTop("keyValueConfirm"));
    nested->findChild<QPushButton *>(QStringLiteral("keyValueAdd"))->click();
    fillTop(QStringLiteral("city"), QString(), QStringLiteral("Lyon"));
    QVERIFY(pressInTop("keyValueConfirm"));
    // The list has three rows by now, so index 1 is street. What remains is postcode and city, the
    // two counted below.
    nested->findChildren<QX_IconButton *>(QStringLiteral("keyValueDelete"))[1]->onTap();
    QVERIFY(waitDialog());
    // Answer 1 confirms the deletion and 0 would cancel it. The question lies over the record
    // dialog, which is on top again afterwards.
    answerDialog(1);
    settle();
    QCOMPARE(dialog->subRecords().value.size(), size_t(2));
    // begin() is the name member of the edited record, its value the array of sub-records. The
    // renamed key has to come first in its sub-record, or the record would be read under another
    // name.
    QCOMPARE(dialog->currentRecord().begin().value()[0].begin().key(), "postcode");
    QVERIFY(pressInTop("keyValueCancel"));
    QVERIFY(!topDialog());
    // The dialog did hold all three edits a moment ago, so equality here shows that it worked on
    // copies.
    QCOMPARE_JSON(controller.value, before);
    QCOMPARE(changes, 0);
}

// Cancelling and tapping outside have to end alike; nothing but an explicit yes may remove a
// record.
void TestParamControls::deleteAsksFirst_data()
{
    QTest::addColumn<QString>("answer"); // "confirm", "cancel" or "outside"
    QTest::addColumn<bool>("removed");
    QTest::newRow("confirm") << "confirm" << true;
    QTest::newRow("cancel") << "cancel" << false;
    QTest::newRow("tap outside") << "outside" << false;
}

void TestParamControls::deleteAsksFirst()
{
    QFETCH(QString, answer);
    QFETCH(bool, removed);
    keyValueListController controller;
    controller.value = Json::array({j(kR1), j(kR2)});
    keyValueList *list = makeList(&controller);
    list->findChildren<QX_IconButton *>(QStringLiteral("keyValueDelete"))[0]->onTap();
    QVERIFY(waitDialog());
    // The question has to be open before a record goes. The record and the row count are checked
    // after the answer.
    QCOMPARE(openMessageTexts(), QStringList{"Are you sure you want to delete the key-value pair?"});
    QVERIFY(dialogText().contains(QLatin1String("Information")));
    if (answer == QLatin1String("confirm"))
        answerDialog(1);
    else if (answer == QLatin1String("cancel"))
        answerDialog(0);
    else
        tapOutsideTop();
    settle();
    QVERIFY(!topDialog());
    QCOMPARE_JSON(controller.value, removed ? Json::array({j(kR2)}) : Json::array({j(kR1), j(kR2)}));
    QCOMPARE(changes, removed ? 1 : 0);
    // The rows must follow the records: after the confirmed deletion the list is drawn again with
    // one row.
    QCOMPARE(list->findChildren<QWidget *>(QStringLiteral("keyValueRow")).size(), removed ? 1 : 2);
}

void TestParamControls::dictInputFields_data()
{
    QTest::addColumn<QString>("records");
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("none") << "[]" << QStringList{} << QStringList{};
    // A dict record has no field of its own; its leaves have. With an empty array there is nothing
    // to type into.
    QTest::newRow("dict without sub-records")
        << R"([{"addr":[],"description":"","datatype":"dict"}])" << QStringList{} << QStringList{};
    // A leaf's path is its name, and a sub-record's path is the parent's name, a dot and its own
    // name. The fields come in the order of the records.
    QTest::newRow("leaf and dict") << QString::fromLatin1("[%1,%2]").arg(QLatin1String(kR1), QLatin1String(kR2))
                                   << QStringList{"city", "addr.zip", "addr.street"}
                                   << QStringList{"Paris", "75001", "Rue"};
    // A null shows as an empty field and the number 12 as the text "12".
    QTest::newRow("missing and non-text values")
        << R"([{"a":null,"description":""},{"b":12}])" << QStringList{"a", "b"} << QStringList{"", "12"};
}

void TestParamControls::longListsUseTheKitScrollBars_data()
{
    QTest::addColumn<bool>("dialog"); // the key-value dialog's nested list, else the input form
    QTest::addColumn<bool>("dark");
    QTest::newRow("nested list, light") << true << false;
    QTest::newRow("nested list, dark") << true << true;
    QTest::newRow("input form, light") << false << false;
    QTest::newRow("input form, dark") << false << true;
}

// A list longer than its box scrolls with the kit's thin bar, with nothing lighter than the border colour in the
// dark look (the platform's bar is a light bevelled groove with arrows).
void TestParamControls::longListsUseTheKitScrollBars()
{
    QFETCH(bool, dialog);
    QFETCH(bool, dark);
    Screenshots::setTheme(dark);
    // Sets the light theme again however the test ends. A failing QVERIFY returns early and would
    // otherwise leave the dark look to the tests after it.
    const auto restore = qScopeGuard([] { Screenshots::setTheme(false); });
    Json many = Json::array();
    // Forty records overflow both boxes: in the nested list they take 40 * 20 pixels and the add
    // row 20 more, 820 in all.
    for (int i = 0; i < 40; ++i)
        many.push_back(Json{{"k" + std::to_string(i), "v"}, {"description", ""}, {"datatype", "string"}});
    keyValueListController controller;
    Tovik_DictInputController inputs;
    QScrollArea *area = nullptr;
    if (dialog) {
        // The forty records become sub-records of one dict record, so that its dialog opens with
        // them in the scroll area.
        controller.value = Json::array({Json{{"deep", many}, {"description", ""}, {"datatype", "dict"}}});
        keyValueList *list = makeList(&controller);
        list->findChild<QX_IconButton *>(QStringLiteral("keyValueEdit"))->onTap();
        QVERIFY(topRecordDialog());
        area = topRecordDialog()->findChild<QScrollArea *>(QStringLiteral("keyValueSubArea"));
    } else {
        inputs.value = many;
        host->resize(500, 300);
        auto *form = new Tovik_DictInput(&inputs, host.get());
        host->layout()->addWidget(form);
        // The fixed height stops the form from growing with its fields, so it has to scroll.
        form->setFixedHeight(260);
        area = form->findChild<QScrollArea *>();
    }
    QVERIFY(area);
    QScrollBar *bar = area->verticalScrollBar();
    // The bar appears after the area has been laid out, which can take some turns of the event
    // loop.
    QTRY_VERIFY(bar->isVisible());
    QVERIFY2(barThickness(bar) <= 8, qPrintable(QString::number(barThickness(bar))));
    // The limit follows the active theme: the grey value of the border colour plus 24 steps of
    // leeway. A border of grey 60, for instance, would give 84.
    const int light = lightBarPixels(bar, qGray(qx_theme::theme().borderColor.rgb()) + 24);
    // Light pixels count against the bar in the dark look alone; in the light look the bar is held
    // to its thickness.
    if (dark)
        QVERIFY2(light == 0, qPrintable(QStringLiteral("%1 light pixels").arg(light)));
}

void TestParamControls::dictInputFields()
{
    QFETCH(QString, records);
    QFETCH(QStringList, paths);
    QFETCH(QStringList, texts);
    Tovik_DictInputController controller;
    controller.value = Json::parse(records.toStdString());
    auto *form = new Tovik_DictInput(&controller, host.get());
    host->layout()->addWidget(form);
    QCoreApplication::processEvents();
    QStringList shownPaths, shownTexts;
    for (QLineEdit *f : form->fields()) {
        shownPaths << f->property("path").toString();
        shownTexts << f->text();
    }
    QCOMPARE(shownPaths, paths);
    QCOMPARE(shownTexts, texts);
    // itemCount() counts fields and not records: the row with kR1 and kR2 has two records and
    // three items.
    QCOMPARE(controller.itemCount(), paths.size());
    // each field is labelled with its path
    for (QLineEdit *f : form->fields())
        QCOMPARE(f->parentWidget()->findChild<QLabel *>(QStringLiteral("fieldCaption"))->text(),
                 f->property("path").toString());
}

void TestParamControls::typingWritesThroughAtOnce()
{
    Tovik_DictInputController controller;
    controller.value = Json::array({j(kR1), j(kR2)});
    auto *form = new Tovik_DictInput(&controller, host.get());
    host->layout()->addWidget(form);
    QCoreApplication::processEvents();
    QLineEdit *city = form->field(QStringLiteral("city"));
    // With the old text selected, the first key replaces it; typing without this would add to
    // "Paris".
    city->selectAll();
    QTest::keyClicks(city, QStringLiteral("Lyon"));
    // No confirm step comes between: the record holds the new text as soon as the keys are
    // handled, and its description and datatype are untouched.
    QCOMPARE_JSON(controller.value[0], j(R"({"city":"Lyon","description":"town","datatype":"string"})"));
    QLineEdit *street = form->field(QStringLiteral("addr.street"));
    street->setText(QStringLiteral("Rue de la Paix & co"));
    // The path addr.street leads to the second record, into its addr array and to the item that
    // holds street. The ampersand has to arrive unchanged.
    QCOMPARE_JSON(controller.value[1]["addr"][1]["street"], "Rue de la Paix & co");
    // Writing one sub-record must leave its neighbour alone.
    QCOMPARE_JSON(controller.value[1]["addr"][0]["zip"], "75001");
    // a redraw keeps the typed texts
    form->refresh();
    QCoreApplication::processEvents();
    // The fields are looked up by path again, because pointers taken before refresh() may belong
    // to widgets that the redraw replaced.
    QCOMPARE(form->field(QStringLiteral("city"))->text(), QStringLiteral("Lyon"));
    QCOMPARE(form->field(QStringLiteral("addr.street"))->text(), QStringLiteral("Rue de la Paix & co"));
    form->field(QStringLiteral("addr.zip"))->setText(QString());
    // Clearing a field stores an empty text; the member is neither removed nor set to null.
    QCOMPARE_JSON(controller.value[1]["addr"][0]["zip"], "");
    // the order of members stays: name first
    QCOMPARE(controller.value[0].begin().key(), "city");
}

void TestParamControls::dictInputSurvivesReshapedRecords()
{
    Tovik_DictInputController controller;
    controller.value = Json::array({j(kR2)});
    auto *form = new Tovik_DictInput(&controller, host.get());
    host->layout()->addWidget(form);
    QLineEdit *street = form->field(QStringLiteral("addr.street"));
    // the owner takes the records away and puts a shorter list in; typing into the old field harms nothing
    controller.value = Json::array({j(kR1)});
    // The field still stands for addr.street, a path the new list does not have. The write has to
    // be dropped: it may neither add a member nor land in the city record.
    street->setText(QStringLiteral("gone"));
    QCOMPARE_JSON(controller.value, Json::array({j(kR1)}));
    controller.value.push_back(j(R"({"x":"1"})"));
    // The form does not watch the controller's records, so the owner calls refresh() after
    // changing them; then the fields match the two new leaves.
    form->refresh();
    QCOMPARE(form->fields().size(), 2);
    form->field(QStringLiteral("x"))->setText(QStringLiteral("2"));
    QCOMPARE_JSON(controller.value[1]["x"], "2");
}

// OK hands back the whole mapping, with the entry that was there before. Cancel and a tap outside
// both hand back an empty object.
void TestParamControls::linkEditOkOrCancel_data()
{
    QTest::addColumn<QString>("how"); // "ok", "cancel" or "outside"
    QTest::addColumn<QString>("result");
    QTest::newRow("OK") << "ok"
                        << R"({"other":"kept","name":"second"})";
    QTest::newRow("CANCEL") << "cancel"
                            << "{}";
    QTest::newRow("tap outside") << "outside"
                                 << "{}";
}

void TestParamControls::linkEditOkOrCancel()
{
    QFETCH(QString, how);
    QFETCH(QString, result);
    Json mapping = j(R"({"other":"kept"})");
    // Empty until the callback runs, which keeps "never called" apart from "called with an empty
    // object".
    std::optional<Json> got;
    int calls = 0;
    // The coroutine opens the dialog before it first suspends, so topDialog() finds it right after
    // this call. The callback refers to locals of this test, which therefore waits for the task to
    // finish before it returns.
    QCoro::Task<> task = ShowLinkEdit(
        {QStringLiteral("name")}, {"first", "second", "third"}, &mapping,
        [&](Json r) {
            got = r;
            ++calls;
        },
        host.get());
    QX_OverlayDialog *d = topDialog();
    QVERIFY(d);
    QCOMPARE(d->findChild<QLabel *>(QStringLiteral("messageTitle"))->text(), QStringLiteral("Link Mapping Edit"));
    QCOMPARE(d->findChild<Tovik_LinkEdit *>()->width(), 400);
    auto *choice = d->findChild<QComboBox *>(QStringLiteral("linkEditChoice"));
    QCOMPARE(choice->count(), 3);
    QCOMPARE(choice->currentIndex(), -1); // no entry yet: no choice shown
    choice->setCurrentIndex(1);
    // Emitted by hand, since setting the index from code does not count as a user's choice for
    // activated().
    emit choice->activated(1);
    QCOMPARE_JSON(mapping, j(R"({"other":"kept","name":"second"})")); // lands at once
    if (how == QLatin1String("ok"))
        QVERIFY(pressInTop("linkEditOk"));
    else if (how == QLatin1String("cancel"))
        QVERIFY(pressInTop("linkEditCancel"));
    else
        tapOutsideTop();
    // The result arrives through the event loop. The count must be exactly one, and the task must
    // have ended with it.
    QVERIFY(TestEnv::waitUntil([&] { return calls == 1; }));
    QVERIFY(task.isReady());
    QVERIFY(got.has_value());
    QCOMPARE(got->dump(), j(result.toUtf8().constData()).dump());
    QCOMPARE_JSON(mapping, j(R"({"other":"kept","name":"second"})")); // the caller's map holds the choice anyway
}

void TestParamControls::linkEditClosesWithItsPage()
{
    // A page of its own inside the host, so that it can be deleted while the host window lives on.
    auto *page = new QWidget(host.get());
    Json mapping = j(R"({"a":"unknown"})");
    int calls = 0;
    QCoro::Task<> task = ShowLinkEdit(
        {QStringLiteral("a")}, {"x", "y"}, &mapping, [&](Json) { ++calls; }, page);
    auto *choice = topDialog()->findChild<QComboBox *>(QStringLiteral("linkEditChoice"));
    // a mapped value that the options do not hold is shown, and not changed
    QCOMPARE(choice->currentIndex(), -1);
    // Index -1 means that none of the options is chosen; the old value appears as the placeholder,
    // so it can be seen without being one of the options.
    QCOMPARE(choice->placeholderText(), QStringLiteral("unknown"));
    // Deleting the page takes the dialog with it. The waiting task still has to finish, but
    // without a call, so the owner of a vanished page gets no result.
    delete page;
    QVERIFY(!topDialog());
    QVERIFY(TestEnv::waitUntil([&] { return task.isReady(); }));
    QCOMPARE(calls, 0);
    // a dialog whose whole window closes calls nobody either
    auto window = std::make_unique<QWidget>();
    window->show();
    QCoro::Task<> second = ShowLinkEdit(
        {QStringLiteral("a")}, {"x"}, &mapping, [&](Json) { ++calls; }, window.get());
    QVERIFY(topDialog());
    window.reset();
    // Gives a late callback the chance to run before the count is checked.
    settle();
    QCOMPARE(calls, 0);
    QCOMPARE_JSON(mapping, j(R"({"a":"unknown"})"));
}

void TestParamControls::stringListButtons_data()
{
    QTest::addColumn<bool>("withEdit");
    QTest::newRow("with edit") << true;
    QTest::newRow("without edit") << false;
}

void TestParamControls::stringListButtons()
{
    QFETCH(bool, withEdit);
    StringListViewController controller;
    QStringList calls;
    // An empty edit callback means that the view offers no editing: it then builds its rows
    // without edit buttons.
    auto *view = new StringListView(
        &controller, QStringLiteral("工具"), [&]() { calls << QStringLiteral("add"); },
        withEdit ? StringListView::TextCallback([&](const QString &t) { calls << QStringLiteral("edit:") + t; })
                 : StringListView::TextCallback(),
        [&](const QString &t) { calls << QStringLiteral("delete:") + t; }, host.get());
    host->layout()->addWidget(view);
    QCoreApplication::processEvents();
    // empty: only the add button
    QCOMPARE(view->findChildren<QWidget *>(QStringLiteral("stringListRow")).size(), 0);
    // The caption puts 添加 before the label handed to the constructor, here 工具.
    QCOMPARE(view->addButton()->text(), QStringLiteral("添加工具"));
    QVERIFY(view->addButton()->isVisible());
    // Pressed while the list is empty, so "add" is the first entry in calls.
    view->addButton()->click();

    controller.value = {QStringLiteral("Hello there, what can you do?"), QStringLiteral("weather.json")};
    // Setting the controller's value does not redraw the view by itself here; the owner asks for
    // it.
    view->refresh();
    QCoreApplication::processEvents();
    const auto rows = view->findChildren<QWidget *>(QStringLiteral("stringListRow"));
    QCOMPARE(rows.size(), 2);
    QCOMPARE(view->findChildren<QX_IconButton *>(QStringLiteral("stringListEdit")).size(), withEdit ? 2 : 0);
    const auto deletes = view->findChildren<QX_IconButton *>(QStringLiteral("stringListDelete"));
    QCOMPARE(deletes.size(), 2);
    QCOMPARE(deletes[0]->size(), QSize(14, 14));
    // Edit is pressed in the second row and delete in the first, so a button that passed on the
    // text of the wrong row would show in calls.
    if (withEdit)
        view->findChildren<QX_IconButton *>(QStringLiteral("stringListEdit"))[1]->onTap();
    deletes[0]->onTap();
    QStringList expected{QStringLiteral("add")};
    if (withEdit)
        expected << QStringLiteral("edit:weather.json");
    expected << QStringLiteral("delete:Hello there, what can you do?");
    QCOMPARE(calls, expected);
    // the view never changes the texts itself
    QCOMPARE(controller.value.size(), 2);
    QCOMPARE(rows[0]->findChild<QX_TextBox *>(QStringLiteral("stringListText"))->text(),
             QStringLiteral("Hello there, what can you do?"));
}

void TestParamControls::screenshots()
{
    // The controllers are declared here and not inside build, because the pages keep pointers to
    // them and outlive a call of the lambda.
    keyValueListController params;
    params.value = Json::array(
        {j(kR1), j(kR2),
         j(R"({"a rather long parameter name":"with a long value that will not fit","description":"","datatype":"string"})")});
    Tovik_DictInputController inputs;
    inputs.value = Json::array({j(kR1), j(kR2)});
    StringListViewController starters;
    starters.value = {QStringLiteral("What is on my calendar today?"), QStringLiteral("Summarise this document")};
    // Builds a complete new page at each call from the same controllers, so that pages differ in
    // theme and not in content.
    const auto build = [&]() {
        auto page = std::make_unique<QWidget>();
        page->resize(820, 560);
        page->setAutoFillBackground(true);
        auto *row = new QHBoxLayout(page.get());
        auto *left = new QVBoxLayout;
        left->addWidget(new QLabel(QStringLiteral("Input parameters"), page.get()));
        auto *list = new keyValueList(&params, {}, 1, page.get());
        list->setFixedWidth(360);
        left->addWidget(list);
        left->addSpacing(16);
        left->addWidget(new QLabel(QStringLiteral("Scale 2"), page.get()));
        auto *big = new keyValueList(&params, {}, 2, page.get());
        big->setFixedWidth(360);
        left->addWidget(big);
        left->addSpacing(16);
        auto *strings = new StringListView(
            &starters, QStringLiteral("开场白建议"), {}, [](const QString &) {}, [](const QString &) {}, page.get());
        strings->setFixedWidth(360);
        left->addWidget(strings);
        left->addStretch(1);
        row->addLayout(left);
        auto *form = new Tovik_DictInput(&inputs, page.get());
        form->setFixedWidth(360);
        row->addWidget(form);
        page->show();
        return page;
    };
    const auto forms = Screenshots::saveLightDark(QStringLiteral("param_forms"), build);
    QVERIFY(!forms.light.isNull() && !forms.dark.isNull());

    // the record dialog in dict mode over a form
    const auto dialogs = Screenshots::saveLightDark(
        QStringLiteral("param_keyvalue_dialog"),
        [&]() {
            auto page = build();
            auto *list = page->findChild<keyValueList *>();
            // Index 1 is kR2, the dict record, so the dialog opens with its nested list.
            list->findChildren<QX_IconButton *>(QStringLiteral("keyValueEdit"))[1]->onTap();
            QCoreApplication::processEvents();
            return page;
        },
        [](QWidget *) { QTest::qWait(100); });
    QVERIFY(!dialogs.light.isNull());
    const auto links = Screenshots::saveLightDark(
        QStringLiteral("param_link_edit"),
        [&]() {
            auto page = build();
            // Static because the dialog keeps a pointer to the mapping after this lambda has
            // returned; a plain local would be gone by then.
            static Json mapping;
            // Set again on each call, so a page starts from the same choice whatever an earlier
            // dialog wrote into the map.
            mapping = j(R"({"city":"out.town"})");
            ShowLinkEdit({"city", "addr.zip", "addr.street"}, {"out.town", "out.zip", "out.road"}, &mapping, {},
                         page.get());
            QCoreApplication::processEvents();
            return page;
        },
        [](QWidget *) { QTest::qWait(100); });
    QVERIFY(!links.light.isNull());
    // Closes dialogs left open by the pictures while the controllers they work on still exist.
    dismissDialogs();
}

QTEST_MAIN(TestParamControls)
#include "tst_param_controls.moc"
