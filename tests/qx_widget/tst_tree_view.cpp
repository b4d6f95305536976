// The tree view and its controller: row look-ups in both directions, expanding, taps, scrolling and loading more.
#include "qx_widget/qx_treeview.h"
#include "support/screenshots.h"
#include "support/scroll_bar_look.h"
#include "support/test_env.h"

#include <QCoroTimer>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

namespace {
TreeNodePtr node(const QString &title, int id)
{
    return std::make_shared<TreeNodeData>(title, id);
}

// g1 (3 chats), g2 (1 chat, itself holding a sub-node), g3 (empty)
QList<TreeNodePtr> sampleTree()
{
    auto g1 = node("g1", 1);
    for (int i = 0; i < 3; ++i)
        g1->addChild(node(QString("c1%1").arg(i), 100000000 + 10 + i));
    auto g2 = node("g2", 2);
    auto c20 = g2->addChild(node("c20", 100000020));
    c20->addChild(node("deep", 100000021));
    return {g1, g2, node("g3", 3)};
}

QWidget *labelRow(QWidget *parent, TreeNodeData *n)
{
    auto *label = new QLabel(QString(n->level * 2, ' ') + n->title, parent);
    label->setObjectName("rowLabel");
    return label;
}
} // namespace

class TestTreeView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestEnv::init(); }

    void countsAndRoundTrip()
    {
        QXTreeViewController c;
        c.treeNodes = sampleTree();
        QCOMPARE(&c.nodes, &c.treeNodes); // one list under both names
        QCOMPARE(c.numberOfVisibleChild(), 3);
        c.treeNodes[0]->expanded = true;
        QCOMPARE(c.numberOfVisibleChild(), 6);
        // the second top-level node follows the first one's three children
        QCOMPARE(c.indexOfItem(c.treeNodes[1].get()), 4);
        QCOMPARE(c.numberOfchild(c.treeNodes[1].get()), 1); // counted as if expanded, the collapsed sub-node hides
        c.treeNodes[1]->expanded = true;
        c.treeNodes[1]->children[0]->expanded = true;
        QCOMPARE(c.numberOfVisibleChild(), 8);
        QStringList order;
        for (int r = 0; r < c.numberOfVisibleChild(); ++r) {
            TreeNodeData *n = c.treeNodeOfIndex(r);
            order << n->title;
            QCOMPARE(c.indexOfItem(n), r);
            QCOMPARE(c.treeNodeOfIndex(c.indexOfItem(n))->id, n->id);
        }
        QCOMPARE(order, (QStringList{"g1", "c10", "c11", "c12", "g2", "c20", "deep", "g3"}));
        QCOMPARE(c.treeNodeOfIndex(8), nullptr);
        // a collapsed parent hides everything below it, whatever the children's own flags
        c.treeNodes[1]->expanded = false;
        QCOMPARE(c.indexOfItem(c.treeNodes[1]->children[0]->children[0].get()), -1);
        QCOMPARE(c.indexOfItem(c.treeNodes[2].get()), 5);
        // look-up by id: another object with the same id finds the row
        TreeNodeData probe("probe", 100000011);
        QCOMPARE(c.indexOfItem(&probe), 2);
    }

    void hiddenNodeUntilExpanded()
    {
        QXTreeViewController c;
        c.treeNodes = sampleTree();
        TreeNodeData *deep = c.treeNodes[1]->children[0]->children[0].get();
        QCOMPARE(c.indexOfItem(deep), -1);
        int notified = 0;
        connect(&c, &QXTreeViewController::changed, this, [&] { ++notified; });
        c.expandToNode(deep);
        QCOMPARE(notified, 1);
        QVERIFY(c.treeNodes[1]->expanded);
        QVERIFY(c.treeNodes[1]->children[0]->expanded);
        QCOMPARE(c.indexOfItem(deep), 3);
    }

    void emptyTreeShowsBlank()
    {
        QXTreeViewController c;
        int loads = 0;
        QXTreeView view(labelRow, &c, {}, {}, [&]() -> QCoro::Task<> {
            ++loads;
            co_return;
        });
        view.resize(300, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.builtRowCount(), 0);
        c.ScrollTo(500);
        view.verticalScrollBar()->setValue(100);
        QTest::qWait(50);
        QCOMPARE(loads, 0);
    }

    void tapExpandsAndCallsOnTap()
    {
        QXTreeViewController c;
        c.treeNodes = sampleTree();
        QList<QPair<QString, bool>> taps;
        QXTreeView view(labelRow, &c, [&](TreeNodeData *n) { taps << qMakePair(n->title, n->expanded); });
        view.resize(300, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.builtRowCount(), 3);
        // a real click on the first row's label
        QWidget *label = view.rowContent(0);
        QVERIFY(label);
        QTest::mouseClick(label, Qt::LeftButton);
        QCOMPARE(taps.size(), 1);
        QCOMPARE(taps.first(), qMakePair(QString("g1"), true)); // already expanded when onTap runs
        QCOMPARE(view.builtRowCount(), 6);
        QCOMPARE(qobject_cast<QLabel *>(view.rowContent(1))->text().trimmed(), QString("c10"));
        // a leaf toggles too, without visible effect
        view.tapRow(1);
        QCOMPARE(view.builtRowCount(), 6);
        QVERIFY(c.treeNodes[0]->children[0]->expanded);
    }

    void heightsPerRow()
    {
        // 30 folders of 45 px, each holding 10 rows of 90 px
        QXTreeViewController c;
        for (int f = 0; f < 30; ++f) {
            auto folder = node(QString("f%1").arg(f), f + 1);
            folder->level = 1;
            folder->expanded = f < 2;
            for (int k = 0; k < 10; ++k)
                folder->addChild(node(QString("r%1.%2").arg(f).arg(k), 1000 + f * 10 + k));
            c.treeNodes << folder;
        }
        QXTreeView view(labelRow, &c);
        view.setRowHeights([](const TreeNodeData *n) { return n->level == 1 ? 45 : 90; });
        view.resize(300, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.rowCount(), 50);
        QCOMPARE(view.rowHeightAt(0), 45);
        QCOMPARE(view.rowHeightAt(1), 90);
        QCOMPARE(view.rowTop(11), 45 + 10 * 90);
        // rows 0..4 reach 45 + 4 * 90 = 405 > 400
        QCOMPARE(view.builtRowCount(), 5);
        QCOMPARE(view.rowContent(1)->parentWidget()->geometry(), QRect(0, 45, view.viewport()->width(), 90));
        QScrollBar *bar = view.verticalScrollBar();
        QCOMPARE(bar->maximum(), 2 * 45 + 20 * 90 + 28 * 45 - 400);
        // scrolled into the middle of the second folder: only the rows on screen are built
        bar->setValue(45 + 10 * 90 + 45 + 5 * 90 + 10);
        QCOMPARE(view.builtRowCount(), 5);
        QCOMPARE(qobject_cast<QLabel *>(view.rowContent(17))->text().trimmed(), QString("r1.5"));
        QCOMPARE(view.rowContent(17)->parentWidget()->y(), -10);
        QVERIFY(!view.rowContent(16));
        // at the end: the collapsed folders, 45 px each
        bar->setValue(bar->maximum());
        QCOMPARE(view.builtRowCount(), 9);
        QCOMPARE(qobject_cast<QLabel *>(view.rowContent(49))->text().trimmed(), QString("f29"));
        // expanding a folder by a tap lists its rows again
        view.tapRow(49);
        QCOMPARE(view.rowCount(), 60);
        QCOMPARE(bar->maximum(), 2 * 45 + 30 * 90 + 28 * 45 - 400);
        // back to one height
        view.setRowHeights({});
        QCOMPARE(view.rowHeightAt(1), 50);
        QCOMPARE(view.rowCount(), 60);
    }

    void scrollToClampsAndNeedsAView()
    {
        QXTreeViewController c;
        for (int i = 0; i < 40; ++i)
            c.treeNodes << node(QString("n%1").arg(i), i);
        c.ScrollTo(300); // no view yet: nothing
        QCOMPARE(c.scrollOffset(), 0.0);
        QXTreeView view(labelRow, &c);
        view.resize(300, 500);
        c.ScrollTo(300); // not on screen yet: nothing
        QCOMPARE(c.scrollOffset(), 0.0);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const int maxExtent = 40 * 50 - view.viewport()->height();
        c.ScrollTo(c.indexOfItem(c.treeNodes[20].get()) * 50.0);
        QCOMPARE(c.scrollOffset(), 1000.0);
        QVERIFY(view.rowContent(20) != nullptr);
        QVERIFY(view.rowContent(0) == nullptr); // rows off screen are not kept
        c.ScrollTo(100000);
        QCOMPARE(c.scrollOffset(), double(maxExtent));
    }

    // A long list (the recordings, the chats, the study history) scrolls by the kit's thin bar in both looks, never
    // the platform's bevelled one with arrows (light in the dark look); also after the look changes.
    void scrollsByTheKitsBar()
    {
        QXTreeViewController c;
        for (int i = 0; i < 40; ++i)
            c.treeNodes << node(QString("n%1").arg(i), i);
        QXTreeView view(labelRow, &c);
        view.resize(300, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QScrollBar *bar = view.verticalScrollBar();
        QVERIFY(bar->isVisible());
        const auto back = qScopeGuard([] { Screenshots::setTheme(false); });
        for (const bool dark : {false, true, false, true}) {
            Screenshots::setTheme(dark);
            QTest::qWait(20);
            const QString fault = kitBarFault(bar, dark);
            QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("%1 look: ").arg(dark ? "dark" : "light") + fault));
        }
    }

    void loadMoreOneAtATime()
    {
        QXTreeViewController c;
        for (int i = 0; i < 30; ++i)
            c.treeNodes << node(QString("n%1").arg(i), i);
        int loads = 0;
        bool release = false;
        QXTreeView *viewPtr = nullptr;
        QXTreeView view(labelRow, &c, {}, {}, [&]() -> QCoro::Task<> {
            ++loads;
            while (!release) {
                QTimer t;
                t.start(10);
                co_await t;
            }
            for (int i = 0; i < 10; ++i)
                c.treeNodes << node(QString("more%1").arg(i), 1000 + loads * 100 + i);
        });
        viewPtr = &view;
        view.resize(300, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(loads, 0); // building alone loads nothing
        QScrollBar *bar = view.verticalScrollBar();
        bar->setValue(bar->maximum());
        QCOMPARE(loads, 1);
        QVERIFY(view.loading());
        QVERIFY(view.spinnerRow());
        QCOMPARE(view.spinnerRow()->height(), 50);
        // reaching the end again while the load runs starts nothing
        bar->setValue(bar->maximum() - 10);
        bar->setValue(bar->maximum());
        QCOMPARE(loads, 1);
        release = true;
        QVERIFY(TestEnv::waitUntil([&] { return !viewPtr->loading(); }));
        QCOMPARE(c.numberOfVisibleChild(), 40);
        QVERIFY(view.spinnerRow() == nullptr);
        release = false;
        bar->setValue(bar->maximum());
        QCOMPARE(loads, 2);
        release = true;
        QVERIFY(TestEnv::waitUntil([&] { return !viewPtr->loading(); }));
    }
};

QTEST_MAIN(TestTreeView)
#include "tst_tree_view.moc"
