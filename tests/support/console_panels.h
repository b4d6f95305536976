#pragma once
// Helpers for tests of the console's list panels (backends/qx_be_grid_panel.h): the grid's cells, the row action
// buttons, and the editor shown in the dialog on top.
#include "backends/qx_be_grid_panel.h"
#include "support/ui_helpers.h"

#include <QAbstractItemModel>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QTableView>
#include <QtTest>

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
