// The row stack under the bot chat panel's list: rows stacked at the stack's width with their heights for it, in a
// scroll area whose viewport it follows; a row that changes is measured again alone and moves only the rows below
// it; rows shown, hidden, replaced, removed or deleted from outside keep the column without gaps or overlaps.
#include "common/qx_row_stack.h"
#include "support/test_env.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

namespace {

// A row as the panel makes them: a widget with a layout holding a word-wrapped text (height for width).
QWidget *textRow(const QString &text)
{
    auto *row = new QWidget;
    auto *layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *label = new QLabel(text, row);
    label->setObjectName(QStringLiteral("text"));
    label->setWordWrap(true);
    layout->addWidget(label);
    return row;
}

QLabel *textOf(QWidget *row)
{
    return row->findChild<QLabel *>(QStringLiteral("text"));
}

QString words(int n)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << QStringLiteral("word%1").arg(i);
    return out.join(QLatin1Char(' '));
}

struct Area
{
    std::unique_ptr<QScrollArea> scroll = std::make_unique<QScrollArea>();
    QX_RowStack *stack = new QX_RowStack;
    explicit Area(int spacing = 12, QSize size = QSize(400, 300))
    {
        scroll->setWidgetResizable(false);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        stack->setSpacing(spacing);
        scroll->setWidget(stack);
        scroll->resize(size);
        scroll->show();
    }
};

} // namespace

class TestBotPanelRows : public QObject
{
    Q_OBJECT

    // Every shown row spans the stack's width at its height for that width, one under the other with the spacing
    // between them, from the top; the stack is as tall as its rows (at least its viewport).
    static void verifyColumn(const Area &a)
    {
        const int w = a.stack->width();
        QCOMPARE(w, a.scroll->viewport()->width());
        int y = 0;
        int shown = 0;
        for (int i = 0; i < a.stack->count(); ++i) {
            QWidget *row = a.stack->rowAt(i);
            if (row->isHidden())
                continue;
            const QRect expected(0, y, w, row->heightForWidth(w));
            QVERIFY2(row->geometry() == expected,
                     qPrintable(QStringLiteral("row %1 at %2,%3 %4x%5, expected y %6 height %7")
                                    .arg(i)
                                    .arg(row->x())
                                    .arg(row->y())
                                    .arg(row->width())
                                    .arg(row->height())
                                    .arg(expected.y())
                                    .arg(expected.height())));
            y += expected.height() + a.stack->spacing();
            ++shown;
        }
        const int content = shown ? y - a.stack->spacing() : 0;
        QCOMPARE(a.stack->contentHeight(), content);
        QCOMPARE(a.stack->height(), qMax(content, a.scroll->viewport()->height()));
    }

private slots:
    void initTestCase() { TestEnv::init(); }

    void rowsStackAtTheirHeights()
    {
        Area a;
        for (int i = 0; i < 6; ++i)
            a.stack->insertRow(a.stack->count(), textRow(words(i * 15 + 1)));
        QVERIFY(QTest::qWaitForWindowExposed(a.scroll.get()));
        QCoreApplication::processEvents();
        verifyColumn(a);
        // taller than the viewport: the scroll bar's range is what lies below it
        QVERIFY(a.stack->contentHeight() > a.scroll->viewport()->height());
        QCOMPARE(a.scroll->verticalScrollBar()->maximum(), a.stack->contentHeight() - a.scroll->viewport()->height());
        // inserted at the top and in the middle
        a.stack->insertRow(0, textRow(QStringLiteral("first")));
        a.stack->insertRow(3, textRow(words(40)));
        QCoreApplication::processEvents();
        QCOMPARE(textOf(a.stack->rowAt(0))->text(), QStringLiteral("first"));
        QCOMPARE(textOf(a.stack->rowAt(3))->text(), words(40));
        verifyColumn(a);
    }

    // A row whose text grows is measured again alone: the rows above keep their places, those below move, and
    // it costs the same in a long list as in a short one.
    void aGrowingRowMovesOnlyTheRowsBelow_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("grown");
        QTest::newRow("last of 3") << 3 << 2;
        QTest::newRow("last of 300") << 300 << 299;
        QTest::newRow("middle of 30") << 30 << 15;
    }
    void aGrowingRowMovesOnlyTheRowsBelow()
    {
        QFETCH(int, rows);
        QFETCH(int, grown);
        Area a;
        for (int i = 0; i < rows; ++i)
            a.stack->insertRow(a.stack->count(), textRow(words(i % 7 * 9 + 1)));
        QVERIFY(QTest::qWaitForWindowExposed(a.scroll.get()));
        QCoreApplication::processEvents();
        QList<QRect> before;
        for (int i = 0; i < rows; ++i)
            before << a.stack->rowAt(i)->geometry();
        const quint64 measured = a.stack->measureCount();
        textOf(a.stack->rowAt(grown))->setText(words(120));
        QTRY_VERIFY(a.stack->rowAt(grown)->height() > before[grown].height());
        QCoreApplication::processEvents();
        verifyColumn(a);
        for (int i = 0; i < grown; ++i)
            QCOMPARE(a.stack->rowAt(i)->geometry(), before[i]);
        const int moved = a.stack->rowAt(grown)->height() - before[grown].height();
        for (int i = grown + 1; i < rows; ++i)
            QCOMPARE(a.stack->rowAt(i)->geometry(), before[i].translated(0, moved));
        // only the grown row was measured again (once per layout request of its own)
        QVERIFY2(a.stack->measureCount() - measured <= 3,
                 qPrintable(QString::number(a.stack->measureCount() - measured)));
    }

    // A new width (the viewport's, e.g. when the window is resized) measures every row again.
    void followsTheViewportsWidth()
    {
        Area a(8, QSize(600, 300));
        for (int i = 0; i < 5; ++i)
            a.stack->insertRow(a.stack->count(), textRow(words(30)));
        QVERIFY(QTest::qWaitForWindowExposed(a.scroll.get()));
        QCoreApplication::processEvents();
        verifyColumn(a);
        const int wide = a.stack->contentHeight();
        a.scroll->resize(250, 300);
        QCoreApplication::processEvents();
        verifyColumn(a);
        QVERIFY(a.stack->contentHeight() > wide); // narrower rows wrap into more lines
        a.scroll->resize(600, 300);
        QCoreApplication::processEvents();
        verifyColumn(a);
        QCOMPARE(a.stack->contentHeight(), wide);
        // taller than all rows: the stack fills the viewport (the rows hang from the top)
        a.scroll->resize(600, 2000);
        QCoreApplication::processEvents();
        verifyColumn(a);
        QCOMPARE(a.stack->rowAt(0)->y(), 0);
    }

    void hiddenRowsTakeNoRoom()
    {
        Area a;
        for (int i = 0; i < 4; ++i)
            a.stack->insertRow(a.stack->count(), textRow(words(10 + i)));
        QVERIFY(QTest::qWaitForWindowExposed(a.scroll.get()));
        QCoreApplication::processEvents();
        const int all = a.stack->contentHeight();
        const int second = a.stack->rowAt(1)->height();
        a.stack->rowAt(1)->hide();
        QCoreApplication::processEvents();
        verifyColumn(a);
        QCOMPARE(a.stack->contentHeight(), all - second - a.stack->spacing());
        a.stack->rowAt(1)->show();
        QCoreApplication::processEvents();
        verifyColumn(a);
        QCOMPARE(a.stack->contentHeight(), all);
        // a row hidden before it comes stays hidden
        QWidget *quiet = textRow(QStringLiteral("quiet"));
        quiet->hide();
        a.stack->insertRow(0, quiet);
        QCoreApplication::processEvents();
        QVERIFY(quiet->isHidden());
        verifyColumn(a);
    }

    void replaceRemoveClearAndOutsideDeletion()
    {
        Area a;
        for (int i = 0; i < 4; ++i)
            a.stack->insertRow(a.stack->count(), textRow(words(5 + i)));
        QVERIFY(QTest::qWaitForWindowExposed(a.scroll.get()));
        QPointer<QWidget> old = a.stack->rowAt(2);
        QWidget *fresh = textRow(words(80));
        a.stack->replaceRow(2, fresh);
        QVERIFY(old.isNull()); // the replaced row is gone
        QCOMPARE(a.stack->rowAt(2), fresh);
        QCOMPARE(a.stack->count(), 4);
        QCoreApplication::processEvents();
        verifyColumn(a);
        // the same row twice, or none, changes nothing
        a.stack->insertRow(0, fresh);
        a.stack->insertRow(0, nullptr);
        a.stack->replaceRow(1, fresh);
        QCOMPARE(a.stack->count(), 4);
        QCOMPARE(a.stack->indexOf(fresh), 2);
        QPointer<QWidget> first = a.stack->rowAt(0);
        a.stack->removeRow(0);
        a.stack->removeRow(17); // out of range: nothing
        QVERIFY(first.isNull());
        QCOMPARE(a.stack->count(), 3);
        QCoreApplication::processEvents();
        verifyColumn(a);
        // deleted by someone else: its place closes
        delete a.stack->rowAt(1);
        QCOMPARE(a.stack->count(), 2);
        QCoreApplication::processEvents();
        verifyColumn(a);
        a.stack->clear();
        QCOMPARE(a.stack->count(), 0);
        QCoreApplication::processEvents();
        QCOMPARE(a.stack->contentHeight(), 0);
        verifyColumn(a);
    }
};

QTEST_MAIN(TestBotPanelRows)
#include "tst_bot_panel_rows.moc"
