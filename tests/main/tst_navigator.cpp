// The frame's page stack: each pushed page hands its own result to its own push(), also when several pages close
// at once (popUntilRoot), when a page is deleted from outside, or when the stack itself goes away.
#include "shell/navigator.h"
#include "support/test_env.h"

#include <QtTest>

namespace {
// Pushes a page and records what its push() completed with.
struct Pushed
{
    QPointer<QWidget> page;
    int completions = 0;
    QVariant result;
};

QCoro::Task<> pushAndRecord(Navigator *nav, QWidget *page, std::shared_ptr<Pushed> record)
{
    record->page = page;
    const QVariant result = co_await nav->push(page);
    ++record->completions;
    record->result = result;
}
} // namespace

class TestNavigator : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { TestEnv::init(); }
    void popHandsTheResultToItsOwnPush();
    void popUntilRootCompletesEveryPushOnce();
    void deletedPageCompletesItsPush();
    void closingTheStackCompletesOpenPushes();
};

void TestNavigator::popHandsTheResultToItsOwnPush()
{
    Navigator nav(new QWidget);
    auto a = std::make_shared<Pushed>(), b = std::make_shared<Pushed>();
    pushAndRecord(&nav, new QWidget, a);
    pushAndRecord(&nav, new QWidget, b);
    QCOMPARE(nav.depth(), 3);
    QCOMPARE(nav.top(), b->page.data());
    nav.pop(QStringLiteral("first"), a->page); // a page below the top closes with its own result
    QVERIFY(TestEnv::waitUntil([&] { return a->completions == 1; }));
    QCOMPARE(a->result.toString(), QStringLiteral("first"));
    QCOMPARE(b->completions, 0);
    QCOMPARE(nav.top(), b->page.data());
    nav.pop(42);
    QVERIFY(TestEnv::waitUntil([&] { return b->completions == 1; }));
    QCOMPARE(b->result.toInt(), 42);
    nav.pop(); // the root never closes
    QCOMPARE(nav.depth(), 1);
}

void TestNavigator::popUntilRootCompletesEveryPushOnce()
{
    Navigator nav(new QWidget);
    QList<std::shared_ptr<Pushed>> records;
    for (int i = 0; i < 4; ++i) {
        records << std::make_shared<Pushed>();
        pushAndRecord(&nav, new QWidget, records.last());
    }
    nav.popUntilRoot();
    QCOMPARE(nav.depth(), 1);
    QVERIFY(TestEnv::waitUntil(
        [&] { return std::all_of(records.begin(), records.end(), [](const auto &r) { return r->completions > 0; }); }));
    QTest::qWait(50);
    for (const auto &r : records) {
        QCOMPARE(r->completions, 1);
        QVERIFY(!r->result.isValid());
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const auto &r : records)
        QVERIFY(!r->page); // the closed pages are freed
}

void TestNavigator::deletedPageCompletesItsPush()
{
    Navigator nav(new QWidget);
    auto a = std::make_shared<Pushed>();
    pushAndRecord(&nav, new QWidget, a);
    delete a->page.data();
    QVERIFY(TestEnv::waitUntil([&] { return a->completions == 1; }));
    QVERIFY(!a->result.isValid());
    QCOMPARE(nav.depth(), 1);
    auto b = std::make_shared<Pushed>();
    pushAndRecord(&nav, new QWidget, b); // the stack goes on working
    nav.pop(7);
    QVERIFY(TestEnv::waitUntil([&] { return b->completions == 1; }));
    QCOMPARE(b->result.toInt(), 7);
}

void TestNavigator::closingTheStackCompletesOpenPushes()
{
    auto nav = std::make_unique<Navigator>(new QWidget);
    auto a = std::make_shared<Pushed>(), b = std::make_shared<Pushed>();
    pushAndRecord(nav.get(), new QWidget, a);
    pushAndRecord(nav.get(), new QWidget, b);
    nav.reset();
    QVERIFY(TestEnv::waitUntil([&] { return a->completions == 1 && b->completions == 1; }));
    QVERIFY(!a->result.isValid() && !b->result.isValid());
}

QTEST_MAIN(TestNavigator)
#include "tst_navigator.moc"
