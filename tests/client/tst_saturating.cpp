// Sums and page counts of numbers the service sends stay within the integer's range at both ends.
#include "client/saturating.h"

#include <QtTest>
#include <limits>

namespace {
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();
} // namespace

// The sums clamp at the end of the range that would be crossed, and the page counts round up
// without leaving it.
class TestSaturating : public QObject
{
    Q_OBJECT
private slots:
    void sums_data()
    {
        QTest::addColumn<qint64>("a");
        QTest::addColumn<qint64>("b");
        QTest::addColumn<qint64>("sum");
        QTest::newRow("small") << qint64(120) << qint64(30) << qint64(150);
        QTest::newRow("largest + 1") << kMax << qint64(1) << kMax;
        QTest::newRow("largest + largest") << kMax << kMax << kMax;
        // Terms of opposite sign cannot overflow, so the exact sum is expected here and not a
        // clamped one.
        QTest::newRow("largest + a negative") << kMax << qint64(-7) << kMax - 7;
        QTest::newRow("smallest - 1") << kMin << qint64(-1) << kMin;
        QTest::newRow("smallest + smallest") << kMin << kMin << kMin;
        // The range reaches one further below zero than above it, which makes this sum -1 and not
        // 0.
        QTest::newRow("smallest + largest") << kMin << kMax << qint64(-1);
    }
    void sums()
    {
        QFETCH(qint64, a);
        QFETCH(qint64, b);
        QFETCH(qint64, sum);
        QCOMPARE(saturatingAdd(a, b), sum);
        // The terms are swapped to check that clamping does not depend on their order.
        QCOMPARE(saturatingAdd(b, a), sum);
        QCOMPARE(saturatingSum({a, b}), sum);
    }

    void pageCounts_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<qint64>("pageSize");
        QTest::addColumn<qint64>("pages");
        QTest::newRow("none") << qint64(0) << qint64(50) << qint64(0);
        QTest::newRow("negative") << qint64(-1) << qint64(50) << qint64(0);
        QTest::newRow("one short page") << qint64(1) << qint64(50) << qint64(1);
        QTest::newRow("full pages") << qint64(100) << qint64(50) << qint64(2);
        QTest::newRow("one past") << qint64(101) << qint64(50) << qint64(3);
        // The largest count leaves 7 over when divided by 50, hence the extra page. Rounding up by
        // first adding pageSize - 1 to the count would overflow here.
        QTest::newRow("largest") << kMax << qint64(50) << kMax / 50 + 1;
        QTest::newRow("largest in pages of one") << kMax << qint64(1) << kMax;
        // A page size of 0 gives no pages and must not reach a division.
        QTest::newRow("no page size") << qint64(10) << qint64(0) << qint64(0);
    }
    void pageCounts()
    {
        QFETCH(qint64, count);
        QFETCH(qint64, pageSize);
        QFETCH(qint64, pages);
        QCOMPARE(pageCountFor(count, pageSize), pages);
    }
};

QTEST_GUILESS_MAIN(TestSaturating)
#include "tst_saturating.moc"
