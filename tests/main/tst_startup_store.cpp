// The start against a credential store that keeps the user waiting: a Secret Service of the test's own (on a private
// D-Bus of its own, so that it never meets the session's keyring) whose saved sign-in is locked behind an unlock
// prompt. Whatever the store does, the start goes on: the preferences and the terms are read and `initFinished` sent
// while the prompt is open; a prompt answered later restores the sign-in then, and the home page opens the tabs; a
// store that goes away during its prompt ends the wait as "no saved sign-in" with a console line (never the token),
// and later writes fail saying so. The cases run in this order: a prompt left open holds the library's queue.
#include "client/credential_store.h"
#include "client/qx_api.h"
#include "main/tovik_home_page.h"
#include "support/secret_value.h"
#include "support/ui_helpers.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QSettings>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// A dbus-daemon of the test's own, with no service files (nothing is started on demand), as the session bus of the
// process: set before anything connects to a bus.
class PrivateBus
{
public:
    PrivateBus()
    {
        char dirTemplate[] = "/tmp/lumora-bus-XXXXXX";
        if (!mkdtemp(dirTemplate))
            return;
        m_dir = dirTemplate;
        const QByteArray config = m_dir + "/bus.conf";
        FILE *file = std::fopen(config.constData(), "w");
        if (!file)
            return;
        std::fprintf(file,
                     "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
                     " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                     "<busconfig><type>session</type><listen>unix:dir=%s</listen><auth>EXTERNAL</auth>\n"
                     "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                     "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n",
                     m_dir.constData());
        std::fclose(file);
        int out[2];
        if (pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const QByteArray configArg = "--config-file=" + config;
        char *argv[] = {const_cast<char *>("dbus-daemon"), const_cast<char *>(configArg.constData()),
                        const_cast<char *>("--nofork"), const_cast<char *>("--print-address=1"), nullptr};
        const int spawned = posix_spawnp(&m_pid, "dbus-daemon", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (spawned != 0) {
            m_pid = 0;
            close(out[0]);
            return;
        }
        QByteArray address;
        char c = 0;
        while (read(out[0], &c, 1) == 1 && c != '\n')
            address += c;
        close(out[0]);
        if (!address.isEmpty())
            qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        m_address = address;
    }
    ~PrivateBus()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (!m_dir.isEmpty())
            QDir(QString::fromLocal8Bit(m_dir)).removeRecursively();
    }
    QByteArray address() const { return m_address; }

private:
    pid_t m_pid = 0;
    QByteArray m_dir;
    QByteArray m_address;
};

using Secrets = QMap<QDBusObjectPath, SecretValue>;

} // namespace

Q_DECLARE_METATYPE(Secrets)

namespace {

const QString kStorePath = QStringLiteral("/org/freedesktop/secrets");
const QString kItemPath = QStringLiteral("/org/freedesktop/secrets/collection/login/1");
const QString kPromptPath = QStringLiteral("/org/freedesktop/secrets/prompt/p1");
const QString kPromptInterface = QStringLiteral("org.freedesktop.Secret.Prompt");

// The Secret Service's side, as far as a look-up of one locked entry goes: a plain session, the search (the entry is
// locked), the unlock (a prompt), the prompt, and the secret once the prompt is answered. It runs on a thread and a
// bus connection of its own; the test drives the prompt: answer it, or go away (the connection closes, and with it
// the service's name).
class SecretServiceSide : public QDBusVirtualObject
{
public:
    explicit SecretServiceSide(QString connectionName, QString secret)
        : m_connectionName(std::move(connectionName)), m_secret(std::move(secret))
    {
    }

    bool prompted() const
    {
        QMutexLocker lock(&m_mutex);
        return m_prompted;
    }

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QString member = message.member();
        QDBusMessage reply;
        if (member == QLatin1String("GetAll")) {
            reply = message.createReply(QVariant::fromValue(QVariantMap()));
        } else if (member == QLatin1String("OpenSession")) {
            if (message.arguments().value(0).toString() != QLatin1String("plain"))
                reply = message.createErrorReply(QDBusError::NotSupported, QStringLiteral("plain sessions only"));
            else
                reply = message.createReply({QVariant::fromValue(QDBusVariant(QString())),
                                             QVariant::fromValue(QDBusObjectPath(kStorePath + "/session/s1"))});
        } else if (member == QLatin1String("SearchItems")) {
            reply = message.createReply({QVariant::fromValue(QList<QDBusObjectPath>()),
                                         QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(kItemPath)})});
        } else if (member == QLatin1String("Unlock")) {
            reply = message.createReply(
                {QVariant::fromValue(QList<QDBusObjectPath>()), QVariant::fromValue(QDBusObjectPath(kPromptPath))});
        } else if (member == QLatin1String("Prompt")) {
            reply = message.createReply();
            QMutexLocker lock(&m_mutex);
            m_prompted = true;
        } else if (member == QLatin1String("Dismiss")) {
            reply = message.createReply();
        } else if (member == QLatin1String("GetSecrets")) {
            const QDBusObjectPath session = qvariant_cast<QDBusObjectPath>(message.arguments().value(1));
            const Secrets secrets{{QDBusObjectPath(kItemPath),
                                   SecretValue{session, {}, m_secret.toUtf8(), QStringLiteral("text/plain")}}};
            reply = message.createReply(QVariant::fromValue(secrets));
        } else {
            reply = message.createErrorReply(QDBusError::UnknownMethod, member);
        }
        connection.send(reply);
        return true;
    }

    // The user unlocked the store: the prompt completes with the unlocked entry.
    void answerPrompt()
    {
        QDBusMessage completed = QDBusMessage::createSignal(kPromptPath, kPromptInterface, QStringLiteral("Completed"));
        completed << false
                  << QVariant::fromValue(
                         QDBusVariant(QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(kItemPath)})));
        QDBusConnection(m_connectionName).send(completed);
    }

private:
    QString m_connectionName;
    QString m_secret;
    mutable QMutex m_mutex;
    bool m_prompted = false;
};

// The fake store on its thread, under the well-known name of the Secret Service.
class FakeStore
{
public:
    explicit FakeStore(const QString &secret)
        : m_name(QStringLiteral("fake-store-%1").arg(++s_count)), m_side(new SecretServiceSide(m_name, secret))
    {
        m_thread.start();
        m_side->moveToThread(&m_thread);
        onThread([this]() {
            QDBusConnection bus =
                QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), m_name);
            bus.registerVirtualObject(kStorePath, m_side, QDBusConnection::SubPath);
            m_registered = bus.registerService(QStringLiteral("org.freedesktop.secrets"));
        });
    }
    ~FakeStore()
    {
        goAway();
        onThread([this]() { delete m_side; });
        m_thread.quit();
        m_thread.wait();
    }
    bool registered() const { return m_registered; }
    bool prompted() const { return m_side->prompted(); }
    void answerPrompt()
    {
        onThread([this]() { m_side->answerPrompt(); });
    }
    // The store ends: its connection closes, and with it the service's name.
    void goAway()
    {
        onThread([this]() { QDBusConnection::disconnectFromBus(m_name); });
    }

private:
    void onThread(const std::function<void()> &work)
    {
        QMetaObject::invokeMethod(m_side, work, Qt::BlockingQueuedConnection);
    }

    static inline int s_count = 0;
    QString m_name;
    QThread m_thread;
    SecretServiceSide *m_side;
    bool m_registered = false;
};

const QString kSavedToken = QStringLiteral("saved-token-4f1c2a");

// Every console line of the test, to look for words in (and for the token, which no line may show).
QStringList consoleLines;
QtMessageHandler previousHandler = nullptr;
void keepLine(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    consoleLines << text;
    previousHandler(type, context, text);
}

bool consoleHas(const QString &words)
{
    return std::any_of(consoleLines.cbegin(), consoleLines.cend(),
                       [&](const QString &line) { return line.contains(words); });
}

} // namespace

class TestStartupStore : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        TestEnv::init();
        qDBusRegisterMetaType<SecretValue>();
        qDBusRegisterMetaType<Secrets>();
        previousHandler = qInstallMessageHandler(keepLine);
        fx = std::make_unique<StandinFixture>();
        fx->pointAppAtStandin();
    }
    void cleanupTestCase() { qInstallMessageHandler(previousHandler); }
    void init()
    {
        TestEnv::clearPreferences();
        consoleLines.clear();
    }

    // The store's prompt stays open: the start reads the preferences and the terms and sends `initFinished` (within
    // the constructor), and the client stays signed out meanwhile. The prompt answered at last, the saved sign-in is
    // the client's.
    void startGoesOnWhileTheStoreAsks()
    {
        FakeStore store(kSavedToken);
        QVERIFY(store.registered());
        QSettings(QStringLiteral("Lumora"), QStringLiteral("Lumora")).setValue(QStringLiteral("agreePrivacy"), true);
        Tovik_API api(fx->host());
        QVERIFY2(api.isInitialized(), "the start waited for the store");
        QVERIFY(api.agreePrivacy);
        QVERIFY2(TestEnv::waitUntil([&] { return store.prompted(); }), "the store was never asked");
        QVERIFY2(TestEnv::waitUntil([&] { return !api.privacyText.isEmpty(); }), "the terms were not read");
        QTest::qWait(500);
        QVERIFY(!api.isSavedSignInRead());
        QVERIFY(api.accessToken.isEmpty());
        QSignalSpy answered(&api, &Tovik_API::savedSignInAnswered);
        store.answerPrompt();
        QVERIFY(answered.wait(10000));
        QCOMPARE(answered.first().first().toBool(), true);
        QCOMPARE(api.accessToken, kSavedToken);
        QVERIFY(!consoleHas(kSavedToken));
    }

    // The user unlocks the store after the start check showed the sign-in pane: the saved sign-in is restored then
    // and the tabs open.
    void promptAnsweredLateOpensTheTabs()
    {
        FakeStore store(fx->signIn());
        QVERIFY(store.registered());
        std::unique_ptr<AppView> view;
        TovikHomePage *home = startApp(view);
        QVERIFY(home);
        QVERIFY(store.prompted());
        QCOMPARE(home->pageIndex(), 0);
        QVERIFY(home->signInPane() && home->signInPane()->isVisible());
        store.answerPrompt();
        QVERIFY2(TestEnv::waitUntil([&] { return home->pageIndex() == 1 && home->tabsPage(); }),
                 "the saved sign-in given late did not open the tabs");
        QVERIFY(home->tabsPage()->isVisible());
        view.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The store goes away while its prompt is open: the wait ends as "no saved sign-in", said on the console without
    // the token, and the client is signed out.
    void storeGoneDuringItsPrompt()
    {
        auto store = std::make_unique<FakeStore>(kSavedToken);
        QVERIFY(store->registered());
        Tovik_API api(fx->host());
        QSignalSpy answered(&api, &Tovik_API::savedSignInAnswered);
        QVERIFY(api.isInitialized());
        QVERIFY(TestEnv::waitUntil([&] { return store->prompted(); }));
        store.reset();
        QVERIFY2(TestEnv::waitUntil([&] { return answered.size() == 1; }, 5000),
                 "the start kept waiting for a store that went away");
        QCOMPARE(answered.first().first().toBool(), false);
        QVERIFY(api.accessToken.isEmpty());
        QVERIFY2(consoleHas(QStringLiteral("credential store: cannot read accessToken - the store went away")),
                 qPrintable(consoleLines.join('\n')));
        QVERIFY(!consoleHas(kSavedToken));
    }

    // After that, a write or a removal fails at once and says so (the read left to the store that went away holds
    // the library's queue), also when a store is back.
    void laterRequestsFailAndSaySo()
    {
        FakeStore back(kSavedToken);
        QVERIFY(!runTask(CredentialStore::write(QStringLiteral("accessToken"), kSavedToken)));
        QVERIFY(consoleHas(QStringLiteral("credential store: cannot write accessToken - the store went away")));
        QVERIFY(!runTask(CredentialStore::remove(QStringLiteral("accessToken"))));
        QVERIFY(consoleHas(QStringLiteral("credential store: cannot remove accessToken - the store went away")));
        QVERIFY(!consoleHas(kSavedToken));
    }

private:
    std::unique_ptr<StandinFixture> fx;
};

int main(int argc, char **argv)
{
    // the bus comes first: Qt and libsecret read its address when they first connect
    PrivateBus bus;
    if (bus.address().isEmpty()) {
        std::fprintf(stderr, "no private D-Bus could be started (dbus-daemon)\n");
        return 1;
    }
    QApplication app(argc, argv);
    TestStartupStore test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup_store.moc"
