#pragma once
// Helpers for tests of the console's list panels (backends/qx_be_grid_panel.h): the client signed into the console
// and the state between cases, the grid's cells, the row action buttons, and the editor shown in the dialog on top.
#include "backends/qx_be_grid_panel.h"
#include "client/qx_api.h"
#include "shell/app_localizations.h"
#include "state/root_state.h"
#include "support/client_fixture.h"
#include "support/ui_helpers.h"

#include <QAbstractItemModel>
#include <QSignalSpy>
#include <QTableView>
#include <QVBoxLayout>
#include <QtTest>

// A client signed into the console at the in-process stand-in, for a console test class (which derives from QObject
// and this): enter() in initTestCase after TestEnv::init, one of the fresh-case steps in init, closePages() in
// cleanup.
struct ConsoleCase
{
    std::unique_ptr<ClientFixture> client;
    Tovik_API *api = nullptr;
    Json seeded; // the stand-in's rows as they were once the console was entered

    // Texts in `language`, a fresh client signed into the console, the stand-in's rows kept in `seeded`. False when
    // the console refused the client.
    bool enter(const QString &language = QStringLiteral("en"))
    {
        AppLocalizations::activate(language);
        client = std::make_unique<ClientFixture>();
        api = client->api.get();
        if (!client->enterConsole())
            return false;
        seeded = client->standin().state;
        return true;
    }
    // A case that changes the stand-in's rows: the rows as seeded, an empty request log, a fresh store.
    void reseed()
    {
        client->standin().state = seeded;
        client->standin().clearLog();
        rootStore().reset();
    }
    // A case over every dealer: no dealer chosen (the top-level row), an empty request log, a fresh store.
    void allDealers()
    {
        api->selectedOdmId = -1;
        api->selectedOdm = api->topOdmList[0];
        client->standin().clearLog();
        rootStore().reset();
    }
};

// After a case: the pages (held in unique pointers) deleted, and what they left to delete later deleted now.
template <typename... Owners> void closePages(Owners &...owners)
{
    (owners.reset(), ...);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The text a grid cell shows.
inline QString panelCell(QX_BeGridPanel *panel, int row, int column)
{
    QAbstractItemModel *m = panel->table()->grid()->model();
    return m->data(m->index(row, column), Qt::DisplayRole).toString();
}

inline int panelRows(QX_BeGridPanel *panel)
{
    return panel->table()->grid()->model()->rowCount();
}

// Clicks the action button `index` of a row; false when the row shows no such button.
inline bool pressAction(QX_BeGridPanel *panel, int row, int index)
{
    const QRect r = panel->table()->actionButtonRect(row, index);
    if (!r.isValid())
        return false;
    QTest::mouseClick(panel->table()->grid()->viewport(), Qt::LeftButton, {}, r.center());
    return true;
}

// The editor of type T in the dialog on top, once a dialog is open (nullptr when none comes or it holds none).
template <typename T> T *openEditor()
{
    if (!waitDialog())
        return nullptr;
    QX_OverlayDialog *d = topDialog();
    return d ? d->findChild<T *>() : nullptr;
}

// The editor's own button of that object name ("editorConfirm", "editorCancel"), not one of an editor inside it.
inline QPushButton *editorButton(QWidget *editor, const char *name)
{
    for (QPushButton *b : editor->findChildren<QPushButton *>(QString::fromLatin1(name)))
        if (b->parentWidget() == editor)
            return b;
    return nullptr;
}

// A window holding one console page, as the console's page pane does.
struct PageHost
{
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    explicit PageHost(QWidget *page, QSize size = QSize(1400, 900))
    {
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        page->setParent(window.get());
        layout->addWidget(page);
        window->resize(size);
        window->show();
    }
};

// Waits for the table's next loaded page.
inline bool waitLoaded(Tovik_table_display *table)
{
    QSignalSpy spy(table, &Tovik_table_display::pageLoaded);
    return spy.wait(10000);
}

// Presses the action button `index` of a grid row, as the operator does (scrolled into view first).
inline void pressAction(Tovik_table_display *table, int row, int index)
{
    const QList<TableColumn> &cols = table->columns();
    for (int c = 0; c < cols.size(); ++c)
        if (cols[c].isAction)
            table->grid()->scrollTo(table->grid()->model()->index(row, c));
    QCoreApplication::processEvents();
    const QRect button = table->actionButtonRect(row, index);
    QVERIFY(button.isValid());
    QTest::mouseClick(table->grid()->viewport(), Qt::LeftButton, {}, button.center());
}
