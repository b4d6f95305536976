// The credential store against the session's real Secret Service (gnome-keyring in the tests): what it keeps reads
// back, and its entries are those QtKeychain keeps, both ways, so a token kept by an earlier version is found (and one
// we keep is found by it), also one that the version which spoke to the Secret Service itself wrote.
#include "client/credential_store.h"
#include "support/secret_value.h"
#include "support/test_env.h"

#include <QCoroSignal>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QtTest>
#include <qt6keychain/keychain.h>

namespace {

QDBusMessage askStore(const QString &path, const QString &interface, const QString &method, const QVariantList &args)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"), path, interface, method);
    call.setArguments(args);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 20000);
}

// Keeps `value` under `key` as the version before this one did, speaking to the Secret Service itself: an item of
// the default collection labelled "<service>/<key>", with QtKeychain's attributes and the schema's name among them,
// its value the text's UTF-8 (here over a plain session); an empty text when kept, else the store's error.
QString writeAsTheEarlierVersion(const QString &key, const QString &value)
{
    const QString service = QStringLiteral("/org/freedesktop/secrets");
    const QDBusMessage opened =
        askStore(service, QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("OpenSession"),
                 {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
    if (opened.type() == QDBusMessage::ErrorMessage)
        return opened.errorMessage();
    const QDBusObjectPath session = qvariant_cast<QDBusObjectPath>(opened.arguments().value(1));
    const QMap<QString, QString> attributes{{QStringLiteral("user"), key},
                                            {QStringLiteral("server"), CredentialStore::serviceName()},
                                            {QStringLiteral("type"), QStringLiteral("plaintext")},
                                            {QStringLiteral("xdg:schema"), QStringLiteral("org.qt.keychain")}};
    const QVariantMap properties{
        {QStringLiteral("org.freedesktop.Secret.Item.Label"), CredentialStore::serviceName() + '/' + key},
        {QStringLiteral("org.freedesktop.Secret.Item.Attributes"), QVariant::fromValue(attributes)}};
    const SecretValue secret{session, {}, value.toUtf8(), QStringLiteral("text/plain")};
    const QDBusMessage created = askStore(
        QStringLiteral("/org/freedesktop/secrets/aliases/default"), QStringLiteral("org.freedesktop.Secret.Collection"),
        QStringLiteral("CreateItem"), {QVariant::fromValue(properties), QVariant::fromValue(secret), true});
    askStore(session.path(), QStringLiteral("org.freedesktop.Secret.Session"), QStringLiteral("Close"), {});
    if (created.type() == QDBusMessage::ErrorMessage)
        return created.errorMessage();
    if (qvariant_cast<QDBusObjectPath>(created.arguments().value(0)).path() == QLatin1String("/"))
        return QStringLiteral("the store asked to be unlocked");
    return {};
}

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
    void initTestCase()
    {
        TestEnv::init();
        qDBusRegisterMetaType<SecretValue>();
        qDBusRegisterMetaType<QMap<QString, QString>>();
    }

    // A token the version before this one kept is found, and goes with a removal.
    void entriesOfTheEarlierVersionReadBack()
    {
        const QString key = QStringLiteral("accessToken");
        const QString token = QStringLiteral("令牌-of-the-earlier-version");
        const QString failure = writeAsTheEarlierVersion(key, token);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(runTask(CredentialStore::read(key)), token);
        QVERIFY(runTask(CredentialStore::remove(key)));
        QCOMPARE(runTask(CredentialStore::read(key)), QString());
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
