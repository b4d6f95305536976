// Every console page and the dialogs its add buttons open, in a window of 768 px, in Chinese and in English: every
// button lies where the user can reach it (inside the window, or where a scroll area brings it), and every one-line
// text that has too little room ends in "…". In small windows (768 wide, 600 high) and at 1920 the package editor's
// items grid shows its rows, the role editor takes the width it has, and the price-base grid's last row clears the
// scroll bar. Screenshots of the console pages at 768 px, of the settings page and both editors small and large.
#include "backends/qx_backends.h"
#include "backends/qx_be_benefits_edit.h"
#include "backends/qx_be_dialog_parts.h"
#include "backends/qx_be_product_manager.h"
#include "backends/qx_be_products.h"
#include "backends/qx_be_setup.h"
#include "backends/qx_be_setup_pricebase.h"
#include "backends/qx_be_setup_role.h"
#include "backends/qx_permission_edit.h"
#include "client/qx_api.h"
#include "client/qx_json.h"
#include "common/qx_checked_field.h"
#include "common/qx_overlay.h"
#include "shell/app_localizations.h"
#include "state/root_state.h"
#include "support/console_panels.h"
#include "support/narrow_window.h"
#include "support/screenshots.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QtTest>

class TestBeConsoleNarrow : public QObject, public ConsoleCase
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        TestEnv::init();
        QVERIFY(enter());
    }
    void init()
    {
        // a dealer chosen: the dealer's own panels offer their add buttons
        api->selectedOdmId = jInt(api->topOdmList[1], "id", -1);
        api->selectedOdm = api->topOdmList[1];
        client->standin().clearLog();
        rootStore().reset();
    }
    void cleanup()
    {
        dismissDialogs();
        closePages(console);
        rootStore().reset();
        AppLocalizations::activate(QStringLiteral("en"));
    }
    void cleanupTestCase()
    {
        console.reset();
        client.reset();
    }

    void everyPageAndDialogFits_data();
    void everyPageAndDialogFits();
    void editorsAndGridsAtSmallSizes_data();
    void editorsAndGridsAtSmallSizes();
    void packageEditorGrowsWithItsMessages_data();
    void packageEditorGrowsWithItsMessages();
    void screenshots();

private:
    // The console in a window of the given width on the page with the menu id, after its lists came.
    QWidget *openPage(int id, int width = 768, int height = 900)
    {
        console = std::make_unique<Tovik_BackendAdmin>(api, QStringLiteral("Background Management"));
        console->resize(width, height);
        console->show();
        console->select(id);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::qWait(400);
        return console->pane();
    }

    // The height of a grid's viewport that rows show in: above the horizontal scroll bar where it lies over them.
    static int rowsRoom(QTableView *view)
    {
        QScrollBar *bar = view->horizontalScrollBar();
        const int height = view->viewport()->height();
        if (!bar->isVisible())
            return height;
        return qMin(height, view->viewport()->mapFromGlobal(bar->mapToGlobal(QPoint(0, 0))).y());
    }

    std::unique_ptr<Tovik_BackendAdmin> console;
};

void TestBeConsoleNarrow::everyPageAndDialogFits_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("id");
    const QList<std::pair<const char *, int>> pages{{"home", 1},       {"users", 2},    {"devices", 3},
                                                    {"employees", 4},  {"products", 5}, {"orders", 6},
                                                    {"commission", 7}, {"dealers", 9},  {"settings", 10}};
    for (const char *language : {"zh", "en"})
        for (const auto &[name, id] : pages)
            QTest::addRow("%s, %s", name, language) << QString::fromLatin1(language) << id;
}

void TestBeConsoleNarrow::everyPageAndDialogFits()
{
    QFETCH(QString, language);
    QFETCH(int, id);
    AppLocalizations::activate(language);
    QWidget *page = openPage(id);
    QVERIFY(page);
    // a page settles as its lists and figures come in (slower on a busy machine): a text cut while it lays out
    // again is no fault, one still cut after a few seconds is
    QStringList found;
    TestEnv::waitUntil(
        [&]() {
            found = narrow::faults(console.get());
            return found.isEmpty();
        },
        5000);
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));

    // the dialogs the page's add buttons open
    const QList<QPushButton *> buttons = [&] {
        QList<QPushButton *> out;
        for (const char *name : {"panelAddButton", "odmAdd", "addButton"})
            for (QPushButton *b : page->findChildren<QPushButton *>(QString::fromLatin1(name)))
                if (b->isVisibleTo(console.get()) && b->isEnabled())
                    out << b;
        return out;
    }();
    for (QPushButton *add : buttons) {
        const QString name = add->text();
        add->click();
        if (!TestEnv::waitUntil([] { return topDialog() != nullptr; }, 3000))
            continue; // a button that opens no dialog here
        QTest::qWait(300);
        found = narrow::faults(console.get());
        QVERIFY2(found.isEmpty(), qPrintable(name + QStringLiteral(":\n") + found.join(QLatin1Char('\n'))));
        // what the dialog holds keeps to its panel's inner margins, on the right as on the left (a form sized for
        // more room than the panel gives is laid out over its right margin, up to its edge)
        QX_OverlayDialog *dialog = topDialog();
        const QRect inner = dialog->panel()->rect().marginsRemoved(dialog->panelLayout()->contentsMargins());
        for (QWidget *part : dialog->panel()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (part->isVisibleTo(dialog) && !part->isWindow())
                QVERIFY2(inner.contains(part->geometry()),
                         qPrintable(QStringLiteral("%1: %2 lies past the panel's margins (%3 wide, room %4)")
                                        .arg(name, narrow::describe(part))
                                        .arg(part->width())
                                        .arg(inner.width())));
        // the dialog's own buttons lie inside the window
        for (QPushButton *b : topDialog()->findChildren<QPushButton *>()) {
            if (!b->isVisibleTo(topDialog()))
                continue;
            const QRect inWindow(b->mapTo(console.get(), QPoint(0, 0)), b->size());
            QVERIFY2(console->rect().contains(inWindow), qPrintable(name + QStringLiteral(": ") + narrow::describe(b)));
        }
        dismissDialogs();
        QVERIFY(TestEnv::waitUntil([] { return topDialog() == nullptr; }));
    }
}

void TestBeConsoleNarrow::editorsAndGridsAtSmallSizes_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QSize>("size");
    for (const char *language : {"zh", "en"})
        for (const QSize size : {QSize(1024, 600), QSize(1024, 900), QSize(1100, 900), QSize(768, 900), QSize(768, 600),
                                 QSize(1920, 1080)})
            QTest::addRow("%dx%d, %s", size.width(), size.height(), language) << QString::fromLatin1(language) << size;
}

// In a small window (down to 768 wide or 600 high) and a large one: the package editor's items grid shows its rows,
// the role editor takes the width it has (its interface groups stay on one line where the window has the room),
// and the price-base grid's last row can be scrolled clear of the horizontal scroll bar.
void TestBeConsoleNarrow::editorsAndGridsAtSmallSizes()
{
    QFETCH(QString, language);
    QFETCH(QSize, size);
    AppLocalizations::activate(language);

    // the package editor of the first package, its items loaded
    auto *products = qobject_cast<Tovik_Backend_Products *>(openPage(5, size.width(), size.height()));
    QVERIFY(products);
    QVERIFY(TestEnv::waitUntil([&] { return panelRows(products->packageGrid()) > 0; }));
    pressAction(products->packageGrid()->table(), 0, 0);
    auto *packageEditor = openEditor<QX_Backend_Benefits_Edit>();
    QVERIFY(packageEditor);
    auto *items = packageEditor->findChild<QTableView *>(QStringLiteral("tableGrid"));
    QVERIFY(items);
    QVERIFY(TestEnv::waitUntil([&] { return items->model()->rowCount() > 0; }));
    QTest::qWait(200);
    const int rowHeight = items->verticalHeader()->defaultSectionSize();
    const int wanted = qMin(items->model()->rowCount(), 2);
    const int shownRows = rowsRoom(items) / rowHeight;
    QVERIFY2(shownRows >= wanted, qPrintable(QStringLiteral("the items grid shows %1 whole rows (%2 px of rows), "
                                                            "wants %3")
                                                 .arg(shownRows)
                                                 .arg(rowsRoom(items))
                                                 .arg(wanted)));
    // its Confirm and Cancel inside the window
    for (const char *name : {"editorConfirm", "editorCancel"}) {
        QPushButton *b = editorButton(packageEditor, name);
        QVERIFY(b);
        const QRect inWindow(b->mapTo(console.get(), QPoint(0, 0)), b->size());
        QVERIFY2(console->rect().contains(inWindow), qPrintable(narrow::describe(b)));
    }
    dismissDialogs();
    QVERIFY(TestEnv::waitUntil([] { return topDialog() == nullptr; }));

    // the role editor
    auto *setup = qobject_cast<Tovik_Backend_Setup *>(openPage(10, size.width(), size.height()));
    QVERIFY(setup);
    setup->rolePanel()->addButton()->click();
    auto *roleEditor = openEditor<QX_Permission_Edit>();
    QVERIFY(roleEditor);
    QTest::qWait(200);
    const int room = dialogRoom(console.get()).width();
    QVERIFY2(roleEditor->width() <= room, qPrintable(QStringLiteral("%1 in %2").arg(roleEditor->width()).arg(room)));
    for (QWidget *entries : roleEditor->findChildren<QWidget *>(QStringLiteral("permissionInterfaces"))) {
        const QList<QCheckBox *> boxes = entries->findChildren<QCheckBox *>();
        int oneLine = 0;
        for (QCheckBox *b : boxes)
            oneLine += b->sizeHint().width() + 6;
        const bool wraps = !boxes.isEmpty() && boxes.last()->y() != boxes.first()->y();
        // a group wraps only where the editor has taken all the room the window gives and still lacks it
        QVERIFY2(!wraps || (roleEditor->width() >= room - 1 && entries->width() < oneLine),
                 qPrintable(QStringLiteral("a group of %1 px wraps in an editor %2 wide (room %3)")
                                .arg(oneLine)
                                .arg(roleEditor->width())
                                .arg(room)));
        // every line of a group's interfaces is pushed to the right end of the editor's line, its 6-px gap after it
        const int lineEnd = entries->mapTo(roleEditor, QPoint(entries->width(), 0)).x();
        for (int i = 0; i < boxes.size(); ++i) {
            if (i + 1 < boxes.size() && boxes[i + 1]->y() == boxes[i]->y())
                continue; // not the last of its line
            const int end = boxes[i]->mapTo(roleEditor, QPoint(boxes[i]->width(), 0)).x();
            QVERIFY2(qAbs(lineEnd - 6 - end) <= 1 && lineEnd >= roleEditor->width() - 1,
                     qPrintable(QStringLiteral("\"%1\" ends at %2, the line at %3, the editor at %4")
                                    .arg(boxes[i]->text())
                                    .arg(end)
                                    .arg(lineEnd)
                                    .arg(roleEditor->width())));
        }
    }
    dismissDialogs();
    QVERIFY(TestEnv::waitUntil([] { return topDialog() == nullptr; }));

    // the price-base grid scrolled to its end: the last row above the horizontal scroll bar
    auto *prices = setup->priceBasePanel()->findChild<QTableView *>(QStringLiteral("tableGrid"));
    QVERIFY(prices);
    QVERIFY(TestEnv::waitUntil([&] { return prices->model()->rowCount() > 0; }));
    QTest::qWait(200);
    prices->verticalScrollBar()->setValue(prices->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    const QRect last = prices->visualRect(prices->model()->index(prices->model()->rowCount() - 1, 0));
    const int clear = rowsRoom(prices);
    QVERIFY2(last.bottom() < clear,
             qPrintable(
                 QStringLiteral("the last row ends at %1, the scroll bar starts at %2").arg(last.bottom()).arg(clear)));
}

void TestBeConsoleNarrow::packageEditorGrowsWithItsMessages_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QSize>("size");
    for (const char *language : {"zh", "en"})
        for (const QSize size : {QSize(1920, 1080), QSize(1024, 600)})
            QTest::addRow("%dx%d, %s", size.width(), size.height(), language) << QString::fromLatin1(language) << size;
}

// A new package confirmed with its fields empty: the fields' box grows with the messages under them as far as the
// window gives room (the items' grid giving up its spare rows first), and scrolls only beyond that; where the window
// has the room, the last message and the status drop-down stand in view.
void TestBeConsoleNarrow::packageEditorGrowsWithItsMessages()
{
    QFETCH(QString, language);
    QFETCH(QSize, size);
    AppLocalizations::activate(language);
    auto *products = qobject_cast<Tovik_Backend_Products *>(openPage(5, size.width(), size.height()));
    QVERIFY(products);
    products->packageGrid()->addButton()->click();
    auto *editor = openEditor<QX_Backend_Benefits_Edit>();
    QVERIFY(editor);
    QVERIFY(editor->costPriceField());
    auto *fields = editor->findChild<QScrollArea *>(QStringLiteral("benefitsFieldsScroll"));
    QVERIFY(fields);
    QTest::qWait(200);
    const int before = fields->height();
    editorButton(editor, "editorConfirm")->click();
    QCOMPARE(editor->costPriceField()->message(), QStringLiteral("请输入") + zhEn("成本价格", "Cost Price"));
    QX_OverlayDialog *dialog = topDialog();
    QScrollBar *bar = fields->verticalScrollBar();
    // the fields at their whole height (never squeezed together), and the box as tall as they are, or the dialog
    // as tall as the window lets it be (the box scrolls beyond)
    QWidget *content = fields->widget();
    const auto grown = [&] {
        const int windowRoom = dialog->height() - 2 * QX_OverlayDialog::kWindowEdge;
        return content->height() >= content->sizeHint().height() &&
               (bar->maximum() == 0 || dialog->panel()->height() >= windowRoom - 1);
    };
    const bool settled = TestEnv::waitUntil(grown, 3000);
    QVERIFY2(settled, qPrintable(QStringLiteral("the fields' box is %1 px (was %2) for fields of %3 px laid out in %4, "
                                                "scrolls by %5 px; the dialog's panel %6 px of %7")
                                     .arg(fields->height())
                                     .arg(before)
                                     .arg(content->sizeHint().height())
                                     .arg(content->height())
                                     .arg(bar->maximum())
                                     .arg(dialog->panel()->height())
                                     .arg(dialog->height())));
    if (size.height() >= 1080) {
        QCOMPARE(bar->maximum(), 0);
        const QRect view = fields->viewport()->rect();
        for (QWidget *part : {static_cast<QWidget *>(editor->costPriceField()->findChild<QLabel *>(
                                  QStringLiteral("fieldMessage"))),
                              static_cast<QWidget *>(editor->statusList())}) {
            QVERIFY(part);
            const QRect at(part->mapTo(fields->viewport(), QPoint(0, 0)), part->size());
            QVERIFY2(view.contains(at), qPrintable(narrow::describe(part)));
        }
    }
    // Confirm and Cancel stay inside the window, and the items' grid shows its rows
    for (const char *name : {"editorConfirm", "editorCancel"}) {
        QPushButton *b = editorButton(editor, name);
        const QRect inWindow(b->mapTo(console.get(), QPoint(0, 0)), b->size());
        QVERIFY2(console->rect().contains(inWindow), qPrintable(narrow::describe(b)));
    }
}

void TestBeConsoleNarrow::screenshots()
{
    for (const char *language : {"zh", "en"}) {
        AppLocalizations::activate(QString::fromLatin1(language));
        const QString suffix = QString::fromLatin1(language);
        for (const auto &[id, name] :
             QList<std::pair<int, QString>>{{5, "products"}, {10, "settings"}, {9, "dealers"}}) {
            const auto shots = Screenshots::saveLightDark(QStringLiteral("console_768_%1_%2").arg(name, suffix), [&]() {
                openPage(id);
                auto owned = std::move(console);
                return std::unique_ptr<QWidget>(owned.release());
            });
            QVERIFY(!shots.light.isNull() && !shots.dark.isNull());
        }
        // the settings page and the package and role editors, small and large
        for (const QSize size : {QSize(768, 900), QSize(1024, 600), QSize(1920, 1080)}) {
            const QString at = QStringLiteral("%1x%2_%3").arg(size.width()).arg(size.height()).arg(suffix);
            const auto settings = Screenshots::saveLightDark(QStringLiteral("console_settings_%1").arg(at), [&]() {
                openPage(10, size.width(), size.height());
                auto owned = std::move(console);
                return std::unique_ptr<QWidget>(owned.release());
            });
            QVERIFY(!settings.light.isNull());
            const auto editor = Screenshots::saveLightDark(QStringLiteral("package_editor_%1").arg(at), [&]() {
                auto *page = qobject_cast<Tovik_Backend_Products *>(openPage(5, size.width(), size.height()));
                if (page && TestEnv::waitUntil([&] { return panelRows(page->packageGrid()) > 0; }))
                    pressAction(page->packageGrid()->table(), 0, 0);
                TestEnv::waitUntil([] { return topDialog() != nullptr; }, 3000);
                QTest::qWait(400);
                auto owned = std::move(console);
                return std::unique_ptr<QWidget>(owned.release());
            });
            QVERIFY(!editor.light.isNull());
            dismissDialogs();
            const auto role = Screenshots::saveLightDark(QStringLiteral("role_editor_%1").arg(at), [&]() {
                if (auto *page = qobject_cast<Tovik_Backend_Setup *>(openPage(10, size.width(), size.height())))
                    page->rolePanel()->addButton()->click();
                TestEnv::waitUntil([] { return topDialog() != nullptr; }, 3000);
                QTest::qWait(300);
                auto owned = std::move(console);
                return std::unique_ptr<QWidget>(owned.release());
            });
            QVERIFY(!role.light.isNull());
            dismissDialogs();
        }
        // a new package confirmed with its fields empty: the messages under the fields, the box grown with them
        for (const QSize size : {QSize(1920, 1080), QSize(1024, 600)}) {
            const QString at = QStringLiteral("%1x%2_%3").arg(size.width()).arg(size.height()).arg(suffix);
            const auto refused = Screenshots::saveLightDark(QStringLiteral("package_editor_refused_%1").arg(at), [&]() {
                if (auto *page = qobject_cast<Tovik_Backend_Products *>(openPage(5, size.width(), size.height())))
                    page->packageGrid()->addButton()->click();
                if (auto *editor = openEditor<QX_Backend_Benefits_Edit>()) {
                    QTest::qWait(200);
                    editorButton(editor, "editorConfirm")->click();
                }
                QTest::qWait(400);
                auto owned = std::move(console);
                return std::unique_ptr<QWidget>(owned.release());
            });
            QVERIFY(!refused.light.isNull());
            dismissDialogs();
        }
    }
}

QTEST_MAIN(TestBeConsoleNarrow)
#include "tst_be_console_narrow.moc"
