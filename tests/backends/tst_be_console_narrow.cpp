// Every console page and the dialogs its add buttons open, in a window of 768 px, in Chinese and in English: every
// button lies where the user can reach it (inside the window, or where a scroll area brings it), and every one-line
// text that has too little room ends in "…". Screenshots of the products page and the package editor at 768 px.
#include "backends/qx_backends.h"
#include "client/qx_api.h"
#include "client/qx_json.h"
#include "common/qx_overlay.h"
#include "shell/app_localizations.h"
#include "state/root_state.h"
#include "support/console_panels.h"
#include "support/narrow_window.h"
#include "support/screenshots.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"

#include <QPushButton>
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
    void screenshots();

private:
    // The console in a window of the given width on the page with the menu id, after its lists came.
    QWidget *openPage(int id, int width = 768)
    {
        console = std::make_unique<Tovik_BackendAdmin>(api, QStringLiteral("Background Management"));
        console->resize(width, 900);
        console->show();
        console->select(id);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::qWait(400);
        return console->pane();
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
        // the package editor over the products page
        const auto editor = Screenshots::saveLightDark(QStringLiteral("package_editor_768_%1").arg(suffix), [&]() {
            QWidget *page = openPage(5);
            if (QPushButton *add = page->findChild<QPushButton *>(QStringLiteral("panelAddButton")))
                add->click();
            TestEnv::waitUntil([] { return topDialog() != nullptr; }, 3000);
            QTest::qWait(300);
            auto owned = std::move(console);
            return std::unique_ptr<QWidget>(owned.release());
        });
        QVERIFY(!editor.light.isNull() && !editor.dark.isNull());
        dismissDialogs();
    }
}

QTEST_MAIN(TestBeConsoleNarrow)
#include "tst_be_console_narrow.moc"
