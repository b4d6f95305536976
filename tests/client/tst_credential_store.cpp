// The credential store against the session's real Secret Service (gnome-keyring in the tests): what it keeps reads
// back, and its entries are those QtKeychain keeps, both ways, so a token kept by an earlier version is found (and one
// we keep is found by it). Secrets cross the bus encrypted where the store offers it.
#include "client/credential_store.h"
#include "client/secret_session.h"
#include "support/test_env.h"

#include <QCoroSignal>
#include <QtTest>
#include <qt6keychain/keychain.h>

namespace {

// QtKeychain's own reading of `key`, as an earlier version of the app read it; nullopt when it finds no entry.
std::optional<QByteArray> keychainRead(const QString &key)
{
    QKeychain::ReadPasswordJob job(CredentialStore::serviceName());
    job.setAutoDelete(false);
    job.setKey(key);
    QSignalSpy done(&job, &QKeychain::Job::finished);
    job.start();
    if (!done.wait(20000) || job.error() != QKeychain::NoError)
        return std::nullopt;
    return job.binaryData();
}

bool keychainWrite(const QString &key, const QByteArray &value, bool binary)
{
    QKeychain::WritePasswordJob job(CredentialStore::serviceName());
    job.setAutoDelete(false);
    job.setKey(key);
    if (binary)
        job.setBinaryData(value);
    else
        job.setTextData(QString::fromUtf8(value));
    QSignalSpy done(&job, &QKeychain::Job::finished);
    job.start();
    return done.wait(20000) && job.error() == QKeychain::NoError;
}

} // namespace

class TestCredentialStore : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { TestEnv::init(); }

    void sessionIsEncrypted()
    {
        const std::optional<SecretSession> session = runTask(SecretSession::open());
        QVERIFY(session.has_value());
        QVERIFY(session->encrypted());
        const SecretSession::Secret sealed = session->seal("a token", QStringLiteral("text/plain"));
        QVERIFY(sealed.value != "a token");
        QCOMPARE(sealed.parameters.size(), 16);
        QCOMPARE(session->open(sealed).value_or(QByteArray()), QByteArray("a token"));
        session->close();
    }

    void valuesReadBack_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("a token") << QStringLiteral("b6f1c9e2-token");
        QTest::newRow("text of other scripts") << QStringLiteral("令牌 ✓ 🎧 ключ");
        QTest::newRow("a block's length") << QString(16, QLatin1Char('x'));
        QTest::newRow("long") << QString(5000, QLatin1Char('t'));
    }
    void valuesReadBack()
    {
        QFETCH(QString, value);
        const QString key = QStringLiteral("roundTrip");
        QVERIFY(runTask(CredentialStore::write(key, value)));
        QCOMPARE(runTask(CredentialStore::read(key)), value);
        // written again: one entry, the new value
        QVERIFY(runTask(CredentialStore::write(key, value + QStringLiteral("2"))));
        QCOMPARE(runTask(CredentialStore::read(key)), value + QStringLiteral("2"));
        QVERIFY(runTask(CredentialStore::remove(key)));
        QCOMPARE(runTask(CredentialStore::read(key)), QString());
    }

    void missingEntries()
    {
        QCOMPARE(runTask(CredentialStore::read(QStringLiteral("neverKept"))), QString());
        QVERIFY(runTask(CredentialStore::remove(QStringLiteral("neverKept"))));
    }

    // An entry kept by QtKeychain (as text, or as bytes it kept in base64) is ours to read and remove, and one we keep
    // is QtKeychain's to read.
    void entriesAreQtKeychains()
    {
        QVERIFY(keychainWrite(QStringLiteral("fromKeychain"), "令牌-text", false));
        QCOMPARE(runTask(CredentialStore::read(QStringLiteral("fromKeychain"))), QStringLiteral("令牌-text"));
        QVERIFY(runTask(CredentialStore::remove(QStringLiteral("fromKeychain"))));
        QVERIFY(!keychainRead(QStringLiteral("fromKeychain")));

        QVERIFY(keychainWrite(QStringLiteral("bytesFromKeychain"), "token-in-base64", true));
        QCOMPARE(runTask(CredentialStore::read(QStringLiteral("bytesFromKeychain"))),
                 QStringLiteral("token-in-base64"));
        QVERIFY(runTask(CredentialStore::remove(QStringLiteral("bytesFromKeychain"))));
        QVERIFY(!keychainRead(QStringLiteral("bytesFromKeychain")));

        QVERIFY(runTask(CredentialStore::write(QStringLiteral("fromUs"), QStringLiteral("ours ✓"))));
        QCOMPARE(keychainRead(QStringLiteral("fromUs")).value_or(QByteArray()), QStringLiteral("ours ✓").toUtf8());
        QVERIFY(runTask(CredentialStore::remove(QStringLiteral("fromUs"))));
    }

    // Another service name's entries are not ours.
    void servicesStandApart()
    {
        QVERIFY(runTask(CredentialStore::write(QStringLiteral("shared"), QStringLiteral("mine"))));
        {
            TestEnv::ScopedSetting other("KEYCHAIN_SERVICE", CredentialStore::serviceName().toUtf8() + "-other");
            QCOMPARE(runTask(CredentialStore::read(QStringLiteral("shared"))), QString());
        }
        QCOMPARE(runTask(CredentialStore::read(QStringLiteral("shared"))), QStringLiteral("mine"));
        QVERIFY(runTask(CredentialStore::remove(QStringLiteral("shared"))));
    }
};

QTEST_GUILESS_MAIN(TestCredentialStore)
#include "tst_credential_store.moc"
