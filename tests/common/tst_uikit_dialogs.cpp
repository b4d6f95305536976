// The kit's dialogs, toast and clipboard routines, driven through their real widgets offscreen.
#include "common/qx_common.h"
#include "common/qx_overlay.h"
#include "common/qx_toast.h"
#include "shell/app_localizations.h"
#include "support/test_env.h"

#include <QClipboard>
#include <QDialog>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

namespace {
// The last entry of the open list is taken as the dialog a test has just opened. That holds
// because cleanup() dismisses leftovers after every test function, so an older dialog should not
// be mistaken for the new one. With nothing open it gives null.
QX_OverlayDialog *topOverlay()
{
    const auto open = QX_OverlayDialog::openDialogs();
    return open.isEmpty() ? nullptr : open.last();
}

// Picks out the buttons that carry a "messageResult" property, which leaves out other push buttons
// in the dialog. The test is isValid() and not the value itself, so a Cancel button whose result
// is 0 still counts. Tests index into the returned list, so the order in which findChildren meets
// the buttons is part of what they check.
QList<QPushButton *> resultButtons(QX_OverlayDialog *dialog)
{
    QList<QPushButton *> out;
    for (auto *b : dialog->findChildren<QPushButton *>())
        if (b->property("messageResult").isValid())
            out << b;
    return out;
}

// Clicks near the top left corner in the dialog's own coordinates. This only counts as outside
// while the overlay covers the window and its panel stays clear of that corner, which the 1000 by
// 700 test window leaves room for.
void tapOutside(QX_OverlayDialog *dialog)
{
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));
}
} // namespace

// The tests share one parent window and follow one pattern: call a kit function, which returns
// with its dialog already open, find the real widgets by object name or property, click them, then
// check what the callback or the awaited task reported. The callbacks capture locals by reference,
// so a dialog must be finished with before its test returns.
class TestUikitDialogs : public QObject
{
    Q_OBJECT
    QWidget *m_window = nullptr;

private slots:
    void initTestCase()
    {
        TestEnv::init();
        // Button and toast texts are compared literally below, so the language is fixed here and
        // restored in cleanup().
        AppLocalizations::activate(QStringLiteral("en"));
        m_window = new QWidget;
        m_window->resize(1000, 700);
        m_window->show();
        // Simulated clicks and the screen grab in panelShadowFollowsThePanel() need a window that
        // is really shown, so a failure here stops the run early.
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }
    void cleanupTestCase() { delete m_window; }
    // QTest runs this after each test function and each data row, also when a check failed and
    // returned early. A dialog left open or the Chinese texts therefore do not leak into the next
    // test.
    void cleanup()
    {
        for (auto *d : QX_OverlayDialog::openDialogs())
            d->dismiss();
        AppLocalizations::activate(QStringLiteral("en"));
    }

    // The two lists run in parallel: the button at position i shows texts[i] and must report
    // values[i]. Confirm and Yes give 1, No gives 2 and Cancel gives 0. The yesNo flag swaps
    // Confirm for the Yes and No pair, while cancelable appends Cancel at the end.
    void showMessageButtons_data()
    {
        QTest::addColumn<bool>("cancelable");
        QTest::addColumn<bool>("yesNo");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QList<int>>("values");
        QTest::newRow("info") << false << false << QStringList{"Confirm"} << QList<int>{1};
        QTest::newRow("confirm") << true << false << QStringList{"Confirm", "Cancel"} << QList<int>{1, 0};
        QTest::newRow("yes-no") << false << true << QStringList{"Yes", "No"} << QList<int>{1, 2};
        QTest::newRow("yes-no-cancel") << true << true << QStringList{"Yes", "No", "Cancel"} << QList<int>{1, 2, 0};
    }
    void showMessageButtons()
    {
        QFETCH(bool, cancelable);
        QFETCH(bool, yesNo);
        QFETCH(QStringList, texts);
        QFETCH(QList<int>, values);
        // A click closes the box, so a fresh one is opened for each button. The "yes-no-cancel"
        // row opens three boxes and clicks position 0, then 1, then 2.
        for (int i = 0; i < values.size(); ++i) {
            // A list instead of a plain int, so that a callback which ran twice would fail the
            // comparison as well as one that never ran.
            QList<int> reported;
            bool dialogGoneInCallback = false;
            ShowMessage("Title", "Body", cancelable, [&](int v) {
                reported << v;
                dialogGoneInCallback = QX_OverlayDialog::openDialogs().isEmpty();
            }, m_window, yesNo);
            QX_OverlayDialog *dialog = topOverlay();
            QVERIFY(dialog);
            const auto buttons = resultButtons(dialog);
            QStringList shown;
            for (auto *b : buttons)
                shown << b->text();
            QCOMPARE(shown, texts);
            // The icon depends on cancelable alone: the "yes-no" row asks a question too, yet
            // expects "info".
            QCOMPARE(dialog->findChild<QLabel *>("dialogIcon")->property("iconName").toString(),
                     cancelable ? QString("question") : QString("info"));
            // click() emits its signal synchronously, so the callback's effects can be checked on
            // the next line without running the event loop.
            buttons.at(i)->click();
            QCOMPARE(reported, QList<int>{values.at(i)});
            QVERIFY(dialogGoneInCallback); // the box is closed before the callback runs
        }
    }

    // Dismissing by a tap outside is not the same as Cancel: Cancel reports 0, whereas here the
    // callback must not run at all, even though the box is cancelable.
    void showMessageTapOutsideAndNoCallback()
    {
        int calls = 0;
        ShowMessage("T", "B", true, [&](int) { ++calls; }, m_window, true);
        QX_OverlayDialog *dialog = topOverlay();
        QVERIFY(dialog);
        tapOutside(dialog);
        QVERIFY(QX_OverlayDialog::openDialogs().isEmpty());
        QCOMPARE(calls, 0);
        // no callback at all: Confirm just closes
        ShowMessage("T", "B", false, nullptr, m_window);
        resultButtons(topOverlay()).first()->click();
        QVERIFY(QX_OverlayDialog::openDialogs().isEmpty());
    }

    // The awaitable form opens its box before it is awaited, which is why the dialog can be looked
    // up and clicked first and the task run to its end afterwards. A click made before runTask()
    // must therefore not be lost.
    void showMessageChineseAndAwaited()
    {
        AppLocalizations::activate(QStringLiteral("zh"));
        auto task = showMessageAsync("标题", "内容", true, m_window, true);
        QX_OverlayDialog *dialog = topOverlay();
        QStringList shown;
        for (auto *b : resultButtons(dialog))
            shown << b->text();
        QCOMPARE(shown, (QStringList{"是", "否", "取消"}));
        // Position 1 is the "No" button, so the awaited value is 2.
        resultButtons(dialog).at(1)->click();
        QCOMPARE(runTask(std::move(task)), std::optional<int>(2));
        auto dismissed = showMessageAsync("T", "B", false, m_window);
        tapOutside(topOverlay());
        // A tap outside yields an empty optional, which a caller can tell apart from the 0 of
        // Cancel. It works on a box that is not cancelable too.
        QCOMPARE(runTask(std::move(dismissed)), std::optional<int>());
    }

    void toastClosesAfterTwoSeconds()
    {
        QElapsedTimer clock;
        // Started before the toast is shown, so the measured time can only be longer than the
        // toast's life, never shorter. The lower bound of 1900 ms further down leaves 100 ms of
        // slack for timers that fire early.
        clock.start();
        ShowToast("Saved", m_window);
        auto toasts = QX_Toast::openToasts();
        QCOMPARE(toasts.size(), 1);
        // QPointer turns null when the object is deleted, so the later isNull() wait proves that
        // the toast was destroyed and not merely hidden.
        QPointer<QX_Toast> toast = toasts.first();
        QCOMPARE(toast->text(), QString("Saved"));
        QCOMPARE(toast->parentWidget(), m_window);
        // at the top right once it has slid in
        QVERIFY(TestEnv::waitUntil([&] { return toast && toast->y() == 16; }, 5000));
        // QRect::right() is left + width - 1, hence the + 1. In the 1000 pixel wide window the
        // toast must end at 984.
        QCOMPARE(toast->geometry().right() + 1, m_window->width() - 16);
        QVERIFY(TestEnv::waitUntil([&] { return toast.isNull(); }, 8000));
        QVERIFY2(clock.elapsed() >= 1900, qPrintable(QString::number(clock.elapsed())));
    }

    void persistentToastStaysUntilClosed()
    {
        QPointer<QX_Toast> toast = ShowPersistentToast("Stopping generation...", m_window, "stop", true, true);
        // Longer than the two seconds after which an ordinary toast goes away, so a toast still
        // visible here has no such timer running.
        QTest::qWait(2600);
        QVERIFY(toast);
        QVERIFY(toast->isVisible());
        // The toast's geometry is relative to its parent window, so it can be compared directly
        // with the window's own rectangle.
        QCOMPARE(toast->geometry().center(), m_window->rect().center());
        toast->close();
        QVERIFY(TestEnv::waitUntil([&] { return toast.isNull(); }));
    }

    // Confirm hands over the text exactly as typed, blanks and empty text included. Cancel reports
    // false with an empty string, and what was typed is dropped.
    void inputMessage_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<bool>("expectedOk");
        QTest::addColumn<QString>("expectedText");
        QTest::newRow("confirm keeps blanks") << "  a b " << true << true << "  a b ";
        QTest::newRow("confirm empty") << "" << true << true << "";
        QTest::newRow("cancel after typing") << "typed" << false << false << "";
    }
    void inputMessage()
    {
        QFETCH(QString, typed);
        QFETCH(bool, confirm);
        QFETCH(bool, expectedOk);
        QFETCH(QString, expectedText);
        // The optional separates a callback that never ran from one that reported false, which the
        // cancel row needs.
        std::optional<std::pair<bool, QString>> got;
        InputMessage("Edit", "start", [&](bool ok, QString text) { got = {ok, text}; }, m_window);
        QX_OverlayDialog *dialog = topOverlay();
        auto *field = dialog->findChild<QLineEdit *>("inputField");
        QCOMPARE(field->text(), QString("start"));
        field->setText(typed);
        const auto buttons = resultButtons(dialog);
        QCOMPARE(buttons.size(), 2);
        QCOMPARE(buttons.at(0)->text(), QString("Confirm"));
        QCOMPARE(buttons.at(1)->text(), QString("Cancel"));
        buttons.at(confirm ? 0 : 1)->click();
        QVERIFY(got.has_value());
        QCOMPARE(got->first, expectedOk);
        QCOMPARE(got->second, expectedText);
        QVERIFY(QX_OverlayDialog::openDialogs().isEmpty());
    }

    // Unlike the Cancel button, which calls back with false, a tap outside closes the box without
    // calling back.
    void inputMessageTapOutside()
    {
        bool called = false;
        InputMessage("Edit", "x", [&](bool, QString) { called = true; }, m_window);
        tapOutside(topOverlay());
        QVERIFY(QX_OverlayDialog::openDialogs().isEmpty());
        QVERIFY(!called);
    }

    // The callback receives the zero-based position in the list, so clicking "b" reports 1. The
    // same list collects for the second dialog, and finding it still equal to {1} at the end shows
    // that the tap outside added nothing.
    void optionsDialog()
    {
        QList<int> chosen;
        showOptionsDialog("Pick", {"a", "b", "c"}, [&](int i) { chosen << i; }, m_window);
        auto options = topOverlay()->findChildren<QPushButton *>("option");
        QCOMPARE(options.size(), 3);
        QCOMPARE(options.at(1)->text(), QString("b"));
        options.at(1)->click();
        QCOMPARE(chosen, QList<int>{1});
        // an empty list shows the title alone; a tap outside reports nothing
        showOptionsDialog("Empty", {}, [&](int i) { chosen << i; }, m_window);
        QVERIFY(topOverlay()->findChildren<QPushButton *>("option").isEmpty());
        tapOutside(topOverlay());
        QVERIFY(QX_OverlayDialog::openDialogs().isEmpty());
        QCOMPARE(chosen, QList<int>{1});
    }

    // This editor is a modal QDialog that is a child of the window, not an overlay, so
    // openDialogs() is not used to find it. Typing goes straight into the caller's controller, and
    // only the callback depends on which button closes the dialog.
    void editTextDialog()
    {
        QX_TextController controller("first");
        QStringList reported;
        auto task = editText(&controller, m_window, [&](QString t) { reported << t; });
        QDialog *dialog = m_window->findChild<QDialog *>("editText");
        QVERIFY(dialog && dialog->isVisible() && dialog->isModal());
        auto *field = dialog->findChild<QPlainTextEdit *>("editField");
        QCOMPARE(field->toPlainText(), QString("first"));
        QVERIFY(field->minimumHeight() >= 4 * field->fontMetrics().lineSpacing());
        // "Cancel" then "OK", whatever the platform's own order of buttons
        QVERIFY(dialog->findChild<QPushButton *>("cancelButton")->mapTo(dialog, QPoint(0, 0)).x() <
                dialog->findChild<QPushButton *>("okButton")->mapTo(dialog, QPoint(0, 0)).x());
        // a click outside the dialog does not close it
        QTest::mouseClick(m_window, Qt::LeftButton, {}, QPoint(2, 2));
        // The dialog is modal, so the click on its parent window should be blocked and must not
        // count as a dismissal.
        QVERIFY(dialog->isVisible());
        field->setPlainText("typed\nlines");
        QCOMPARE(controller.text(), QString("typed\nlines")); // the caller's controller is edited directly
        dialog->findChild<QPushButton *>("cancelButton")->click();
        runTask(std::move(task));
        QVERIFY(reported.isEmpty());
        // Cancel withholds the callback but does not roll the controller back, so the typed text
        // is still there and the second dialog starts from it.
        QCOMPARE(controller.text(), QString("typed\nlines"));

        auto second = editText(&controller, m_window, [&](QString t) { reported << t; });
        dialog = nullptr;
        // The first dialog may still be a hidden child with the same object name, so findChild()
        // could return the wrong one. Visibility picks out the one now open.
        for (auto *d : m_window->findChildren<QDialog *>("editText"))
            if (d->isVisible())
                dialog = d;
        QVERIFY(dialog);
        dialog->findChild<QPushButton *>("okButton")->click();
        runTask(std::move(second));
        QCOMPARE(reported, QStringList{"typed\nlines"});
    }

    void clipboardCopies()
    {
        AppLocalizations::activate(QStringLiteral("zh"));
        // Copying an empty text still counts as a success and shows the toast.
        copymsg("", m_window);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());
        QVERIFY(!QX_Toast::openToasts().isEmpty());
        QCOMPARE(QX_Toast::openToasts().last()->text(), QString("复制成功"));
        copymsg("plain 文本", m_window);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("plain 文本"));
        // The Chinese toasts may still be open at this point. With the language switched, the
        // final text check can only be met by the toast of the HTML copy.
        AppLocalizations::activate(QStringLiteral("en"));
        runTask(copyhtmlmsg("bold", "<b>bold</b>", m_window));
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        // One clipboard entry carries both forms, so a plain text target gets "bold" and a rich
        // text target gets the markup. The HTML is checked with contains(), which tolerates a
        // wrapper around the fragment.
        QCOMPARE(data->text(), QString("bold"));
        QVERIFY(data->html().contains("<b>bold</b>"));
        QCOMPARE(QX_Toast::openToasts().last()->text(), QString("Copy successful"));
    }

    void currentTimeText()
    {
        const QString t = getcurrenttime();
        // Ten characters of date, one blank and eight of time, as in "2024-03-05 09:01:00". The
        // pattern checks the shape only, not whether month or hour is in range.
        QCOMPARE(t.size(), 19);
        QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$").match(t).hasMatch());
    }

    void panelShadowFollowsThePanel()
    {
        // the panel casts a shadow on the dimmed window; when the panel shrinks, the window as shown keeps no trace
        // of the shadow's old place (read back from what the window shows, not painted anew)
        auto *dialog = new QX_OverlayDialog(m_window, true);
        auto *tall = new QLabel(QStringLiteral("tall content"));
        // Forces the panel to at least 400 pixels. Hiding this label later lets the layout shrink
        // the panel below 200.
        tall->setMinimumHeight(400);
        dialog->panelLayout()->addWidget(tall);
        dialog->panelLayout()->addWidget(new QLabel(QStringLiteral("shadowed panel")));
        dialog->open();
        auto shown = [this] { return m_window->screen()->grabWindow(m_window->winId()).toImage(); };
        QVERIFY(TestEnv::waitUntil([&] { return dialog->panel()->height() >= 400; }));
        // Kept as a copy, because the sample point must stay at the old place after the panel has
        // changed size.
        const QRect big = dialog->panel()->geometry();
        const QPoint below(big.center().x(), big.bottom() + 5);
        // A corner that shows the dimmed window without any shadow, used as the reference colour
        // for both comparisons.
        const QPoint far(3, 3);
        QImage image;
        QVERIFY(TestEnv::waitUntil([&] {
            image = shown();
            // The point under the panel must be at least 7 grey levels darker than the corner:
            // with a corner of 110, a value of 103 passes while 104 gives 110 < 110 and fails.
            // This proves the shadow was there before its removal is tested.
            return qGray(image.pixel(below)) + 6 < qGray(image.pixel(far));
        }));
        tall->hide();
        QVERIFY(TestEnv::waitUntil([&] { return dialog->panel()->height() < 200; }));
        // Makes sure that the point lies more than 40 pixels away from the shrunken panel, so
        // darkness found there would come from the old shadow and not the new one.
        QVERIFY(!dialog->panel()->geometry().adjusted(-40, -40, 40, 40).contains(below));
        QVERIFY2(TestEnv::waitUntil([&] {
                     image = shown();
                     return image.pixel(below) == image.pixel(far);
                 }),
                 "the old shadow stays on the window");
        dialog->dismiss();
    }

    void bottomSheet()
    {
        auto *content = new QLabel("sheet");
        QX_OverlayDialog *sheet = showBottomSheet(content, m_window);
        // For the 700 pixel high window this is 595. QRect::bottom() is inclusive, so a sheet
        // resting on the lower edge ends at 699 and starts at 105, which leaves the tap at y = 3
        // outside it.
        QCOMPARE(sheet->panel()->height(), qRound(m_window->height() * 0.85));
        QCOMPARE(sheet->panel()->geometry().bottom(), m_window->height() - 1);
        // Taken before the tap, so that the dismissal has a waiting result to complete. Dismissing
        // gives an invalid value.
        auto result = sheet->result();
        tapOutside(sheet);
        QVERIFY(!runTask(std::move(result)).isValid());
    }
};

// Creates the QApplication and runs the private slots. The .moc include after it is needed because
// a Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestUikitDialogs)
#include "tst_uikit_dialogs.moc"
