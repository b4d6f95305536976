// The shared test helpers: the time-zone switch and its restoring, and the screenshot pair in both looks.
#include "state/root_state.h"
#include "support/screenshots.h"
#include "support/test_env.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QtTest>

// Checks the helpers by their visible effects: local times computed from the epoch for the time
// zone, and pixels read back from the saved files for the screenshots.
class TestTestSupport : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { TestEnv::init(); }

    void timeZoneIsSetAndRestored_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("epochLocal");
        QTest::newRow("UTC+8") << QByteArray("Asia/Shanghai") << "1970-01-01 08:00";
        QTest::newRow("UTC") << QByteArray("UTC") << "1970-01-01 00:00";
        // Five hours behind UTC, the epoch falls on the evening before, so the expected text
        // carries the date as well as the time.
        QTest::newRow("UTC-5") << QByteArray("America/New_York") << "1969-12-31 19:00";
    }
    void timeZoneIsSetAndRestored()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, epochLocal);
        // Kept apart from the value because qgetenv returns an empty array both for an unset TZ
        // and for an empty one.
        const bool hadZone = qEnvironmentVariableIsSet("TZ");
        const QByteArray before = qgetenv("TZ");
        {
            TestEnv::ScopedTimeZone tz(zone);
            QCOMPARE(qgetenv("TZ"), zone);
            QCOMPARE(QDateTime::fromMSecsSinceEpoch(0).toString(QStringLiteral("yyyy-MM-dd HH:mm")), epochLocal);
            {
                // nested: the inner one gives the outer one back
                TestEnv::ScopedTimeZone inner("UTC");
                // In the UTC row this equals the outer zone, so only the other two rows can show
                // that the inner object gives back a different one, such as 08:00 for UTC+8.
                QCOMPARE(QDateTime::fromMSecsSinceEpoch(0).toString(QStringLiteral("HH")), QStringLiteral("00"));
            }
            QCOMPARE(QDateTime::fromMSecsSinceEpoch(0).toString(QStringLiteral("yyyy-MM-dd HH:mm")), epochLocal);
        }
        // The block above has ended, so the outer destructor has already run.
        QCOMPARE(qEnvironmentVariableIsSet("TZ"), hadZone);
        QCOMPARE(qgetenv("TZ"), before);
    }

    void screenshotsInBothLooks()
    {
        QLabel label(QStringLiteral("Lumora"));
        label.setAutoFillBackground(true);
        label.resize(200, 60);
        label.show();
        const QString dir = Screenshots::dir();
        // Pictures left by an earlier run would otherwise load below and hide a failed save.
        QFile::remove(QDir(dir).filePath(QStringLiteral("support_label_light.png")));
        QFile::remove(QDir(dir).filePath(QStringLiteral("support_label_dark.png")));
        const auto shots = Screenshots::saveLightDark(&label, QStringLiteral("support_label"));
        QVERIFY(dir.endsWith(QStringLiteral("/tests/screenshots")));
        QImage light(QDir(dir).filePath(QStringLiteral("support_label_light.png")));
        QImage dark(QDir(dir).filePath(QStringLiteral("support_label_dark.png")));
        QVERIFY(!light.isNull() && !dark.isNull());
        // the app's palette switch reached the widget
        QCOMPARE(light.pixelColor(2, 2), qx_theme::light().backgroundColor);
        // Pixel (2, 2) lies in the corner, clear of the text, which QLabel centres vertically in
        // the 60-pixel height.
        QCOMPARE(dark.pixelColor(2, 2), qx_theme::dark().backgroundColor);
        QCOMPARE(shots.light.pixelColor(2, 2), light.pixelColor(2, 2));
        QVERIFY(!isDark()); // light again afterwards
    }
};

QTEST_MAIN(TestTestSupport)
#include "tst_test_support.moc"
