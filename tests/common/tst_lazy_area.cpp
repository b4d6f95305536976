// The lists that build only what is near their view (QX_LazyGrid, QX_LazyRow): what is on screen is built at once,
// what is near it a line per turn of the event loop, what is far let go; a short list of the caller's cards is held
// whole; a new list keeps the view's place or starts at the top.
#include "common/qx_lazy_area.h"
#include "support/test_env.h"

#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <set>

namespace {

constexpr int kCard = 100; // cards of 100 x 50, 10 apart and from the edges
constexpr int kCardHeight = 50;
constexpr int kGap = 10;
constexpr int kPitch = kCardHeight + kGap;

// A grid of `count` cards in a shown window of 560 x 400 (five columns, the view 400 high), counting what it builds.
struct Grid
{
    QX_LazyGrid grid;
    std::set<int> made; // every index the maker was asked for
    int builds = 0;

    explicit Grid(int count)
    {
        grid.setGeometryOfCards(QSize(kCard, kCardHeight), kGap, QMargins(kGap, kGap, kGap, kGap));
        grid.resize(560 + grid.verticalScrollBar()->sizeHint().width(), 400);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        grid.setItems(count, maker());
    }
    QX_LazyArea::Maker maker()
    {
        return [this](int index) -> QWidget * {
            made.insert(index);
            ++builds;
            auto *card = new QWidget;
            card->setObjectName(QString::number(index));
            return card;
        };
    }
    // The indexes of the cards now built.
    QList<int> built() const
    {
        QList<int> out;
        for (QWidget *item : grid.items())
            out << item->property("cardIndex").toInt();
        return out;
    }
    // The indexes of the cards that meet the rows from `top` to `bottom` (content coordinates), within `count`.
    static QList<int> rows(int top, int bottom, int count)
    {
        QList<int> out;
        const int columns = 5;
        for (int row = qMax(0, (top - kGap) / kPitch); row <= qMax(0, (bottom - kGap) / kPitch); ++row)
            for (int column = 0; column < columns && row * columns + column < count; ++column)
                out << row * columns + column;
        return out;
    }
    QList<int> onScreen(int count) const
    {
        const int at = grid.verticalScrollBar()->value();
        return rows(at, at + grid.viewport()->height() - 1, count);
    }
    // Lets the event loop come round until nothing is left to build near the view; false when one turn built more
    // than a line.
    bool settle()
    {
        for (int turn = 0; turn < 200; ++turn) {
            const int before = builds;
            QCoreApplication::processEvents();
            if (builds - before > grid.columns())
                return false;
            if (builds == before && turn > 2)
                return true;
        }
        return true;
    }
};

} // namespace

class TestLazyArea : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { TestEnv::init(); }

    void screenAtOnceNearALineAtATime();
    void scrollingBuildsTheNewPlaceAndLetsGoOfTheOld();
    void goneRowsHoldUpNothing();
    void heldCardsAreAllPlacedAndKept();
    void newListKeepsThePlaceOrStartsAtTheTop_data();
    void newListKeepsThePlaceOrStartsAtTheTop();
    void rowBuildsItsScreenAtOnce();
};

// A new list: the cards on screen are built before the call returns and nothing more; the event loop then builds
// those within half a screen below a line at a time, and none further.
void TestLazyArea::screenAtOnceNearALineAtATime()
{
    Grid g(10000);
    QCOMPARE(g.grid.columns(), 5);
    QCOMPARE(g.built(), g.onScreen(10000));
    QVERIFY(g.settle());
    QCOMPARE(g.built(), Grid::rows(0, 400 + 200 - 1, 10000));
    for (QWidget *card : g.grid.items()) {
        const int index = card->property("cardIndex").toInt();
        QCOMPARE(card->parentWidget(), g.grid.viewport());
        QCOMPARE(card->geometry(),
                 QRect(kGap + index % 5 * (kCard + kGap), kGap + index / 5 * kPitch, kCard, kCardHeight));
        QVERIFY(card->isVisible());
    }
}

// Far down the list: the new place's cards are built at once, the old ones let go (hidden, deleted when the event loop
// comes round), and the cards near the new place come a line at a time, above and below.
void TestLazyArea::scrollingBuildsTheNewPlaceAndLetsGoOfTheOld()
{
    Grid g(10000);
    QVERIFY(g.settle());
    QPointer<QWidget> first = g.grid.items().first();
    QScrollBar *bar = g.grid.verticalScrollBar();
    bar->setValue(kGap + 1000 * kPitch);
    QCOMPARE(g.built(), g.onScreen(10000));
    QVERIFY(first && first->isHidden());
    QVERIFY(g.settle());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!first);
    const int at = bar->value();
    QCOMPARE(g.built(), Grid::rows(at - 200, at + 400 + 200, 10000));
    // the last card, shown: built, at the bottom of the view
    QWidget *last = g.grid.showItem(9999);
    QVERIFY(last);
    QCOMPARE(last->property("cardIndex").toInt(), 9999);
    QCOMPARE(last->geometry().bottom(), g.grid.viewport()->height() - 1);
    QVERIFY2(g.grid.items().size() <= 5 * 12, qPrintable(QString::number(g.grid.items().size())));
}

// Rows that are gone (the maker gives nothing) take no room: the cards near the view still come, a line at a time.
void TestLazyArea::goneRowsHoldUpNothing()
{
    QX_LazyGrid grid;
    grid.setGeometryOfCards(QSize(kCard, kCardHeight), kGap, QMargins(kGap, kGap, kGap, kGap));
    grid.resize(560 + grid.verticalScrollBar()->sizeHint().width(), 400);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    grid.setItems(1000, [](int index) -> QWidget * { return index % 2 ? new QWidget : nullptr; });
    for (int turn = 0; turn < 50; ++turn)
        QCoreApplication::processEvents();
    QList<int> built;
    for (QWidget *card : grid.items())
        built << card->property("cardIndex").toInt();
    QList<int> odd;
    for (int index : Grid::rows(0, 400 + 200 - 1, 1000))
        if (index % 2)
            odd << index;
    QCOMPARE(built, odd);
}

// Cards the caller made: all placed at once and kept wherever the view goes; a new list lets them go.
void TestLazyArea::heldCardsAreAllPlacedAndKept()
{
    Grid g(0);
    QList<QWidget *> cards;
    QList<QPointer<QWidget>> watched;
    for (int i = 0; i < 200; ++i) {
        cards << new QWidget;
        watched << cards.last();
    }
    g.grid.setHeldItems(cards);
    QCOMPARE(g.grid.items(), cards);
    g.grid.verticalScrollBar()->setValue(g.grid.verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const QPointer<QWidget> &card : watched)
        QVERIFY(card && card->parentWidget() == g.grid.viewport());
    QCOMPARE(cards.last()->geometry().bottom(), g.grid.viewport()->height() - 1 - kGap);
    g.grid.setItems(3, g.maker());
    QCOMPARE(g.built(), (QList<int>{0, 1, 2}));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const QPointer<QWidget> &card : watched)
        QVERIFY(!card);
}

void TestLazyArea::newListKeepsThePlaceOrStartsAtTheTop_data()
{
    QTest::addColumn<bool>("fromTop");
    QTest::addColumn<int>("count");
    QTest::newRow("the same list again") << false << 10000;
    QTest::newRow("a shorter list: its end") << false << 600;
    QTest::newRow("another list: the top") << true << 10000;
}

// A new list stands where the old one stood, as far as it reaches, or at its top; nothing is built for a place the
// view does not show.
void TestLazyArea::newListKeepsThePlaceOrStartsAtTheTop()
{
    QFETCH(bool, fromTop);
    QFETCH(int, count);
    Grid g(10000);
    QScrollBar *bar = g.grid.verticalScrollBar();
    bar->setValue(500 * kPitch);
    const int at = bar->value();
    g.made.clear();
    g.grid.setItems(count, g.maker(), fromTop);
    const int expected = fromTop ? 0 : qMin(at, bar->maximum());
    QCOMPARE(bar->value(), expected);
    QCOMPARE(g.built(), g.onScreen(count));
    for (int index : g.made)
        QVERIFY2(g.onScreen(count).contains(index), qPrintable(QString::number(index)));
}

// A row that scrolls sideways: the items on screen at once, those near it one at a time.
void TestLazyArea::rowBuildsItsScreenAtOnce()
{
    QX_LazyRow row;
    row.setGaps(10, 10);
    row.resize(500, 80);
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));
    int builds = 0;
    row.setItems(std::vector<int>(1000, 90), [&builds](int) {
        ++builds;
        return new QWidget;
    });
    // items start at 10, 110, 210, ...: five meet the 500 wide view
    QCOMPARE(builds, 5);
    for (int turn = 0; turn < 20; ++turn) {
        const int before = builds;
        QCoreApplication::processEvents();
        QVERIFY(builds - before <= 1);
    }
    // and half a screen after it
    QCOMPARE(builds, 8);
}

QTEST_MAIN(TestLazyArea)
#include "tst_lazy_area.moc"
