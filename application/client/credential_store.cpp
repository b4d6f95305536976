#include "client/credential_store.h"

#include <QCoroSignal>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QDebug>
#include <qt6keychain/keychain.h>

// The store is reached through QtKeychain (libsecret's Secret Service, or KWallet where libsecret is missing); its
// entries are QtKeychain's own (schema "org.qt.keychain": the key as "user", the service name as "server", "type"
// "plaintext" or "base64"), as every version of the app kept them. Secrets cross the bus in the library's encrypted
// session. There is no insecure fallback.
//
// Nothing here may hold up the caller beyond the store's own answer: a store that goes away (its bus name lost, e.g.
// the keyring daemon ended during its unlock prompt) ends the wait at once, as "no entry" for a read and as a failure
// for a write or a removal. A store that stays and never answers is waited on; callers that must not wait (the start)
// do not await it.
//
// QtKeychain runs its jobs one after another, and libsecret (0.20) never ends a look-up whose store went away during
// its prompt: a job left behind that way would hold every later one in the queue for ever. So once a job is left to
// the store that went away, later requests fail at once, saying why, until that job ends (the store answered after
// all); a new start of the app reaches the store again.

namespace {

constexpr auto kSecretServiceName = "org.freedesktop.secrets";

// Jobs we stopped waiting for (their store went away) that have not ended: QtKeychain would start no job after them.
int leftToAGoneStore = 0;

// How a job ended.
struct Outcome
{
    bool storeGone = false; // the store left the bus before the job ended
    bool blocked = false;   // not asked: a job left to a store that went away holds QtKeychain's queue
    QKeychain::Error error = QKeychain::NoError;
    QString errorString;
    QString text; // a read's value
};

// Ends when the job finishes or the Secret Service leaves the session bus, whichever comes first.
class JobWait : public QObject
{
    Q_OBJECT
public:
    explicit JobWait(QKeychain::Job *job)
    {
        connect(job, &QKeychain::Job::finished, this, [this](QKeychain::Job *finished) {
            if (ended)
                return;
            outcome.error = finished->error();
            outcome.errorString = finished->errorString();
            if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(finished))
                outcome.text = read->textData();
            end();
        });
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected()) {
            auto *watcher = new QDBusServiceWatcher(QString::fromLatin1(kSecretServiceName), bus,
                                                    QDBusServiceWatcher::WatchForUnregistration, this);
            connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this, job]() {
                if (ended)
                    return;
                outcome.storeGone = true;
                ++leftToAGoneStore;
                connect(job, &QKeychain::Job::finished, job, []() { --leftToAGoneStore; });
                end();
            });
        }
    }

    Outcome outcome;
    bool ended = false;

signals:
    void done();

private:
    void end()
    {
        if (ended)
            return;
        ended = true;
        emit done();
    }
};

// Starts `job` and waits for its end. The job deletes itself once it ends (also when we stopped waiting for it: the
// library's callbacks hold it, so it is never deleted while the store may still answer).
QCoro::Task<Outcome> run(QKeychain::Job *job, QString key)
{
    if (leftToAGoneStore > 0) {
        delete job; // never started
        Outcome blocked;
        blocked.storeGone = true;
        blocked.blocked = true;
        co_return blocked;
    }
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    JobWait wait(job);
    job->start();
    co_await qCoro(&wait, &JobWait::done);
    co_return wait.outcome;
}

QString why(const Outcome &outcome)
{
    if (outcome.blocked)
        return QStringLiteral("the store went away during an earlier request (the app reaches it again when it starts "
                              "anew)");
    return outcome.storeGone ? QStringLiteral("the store went away before it answered") : outcome.errorString;
}

} // namespace

namespace CredentialStore {

QString serviceName()
{
    const QString fromEnv = qEnvironmentVariable("LUMORA_KEYCHAIN_SERVICE");
    return fromEnv.isEmpty() ? QStringLiteral("Lumora") : fromEnv;
}

QCoro::Task<QString> read(QString key)
{
    const Outcome outcome = co_await run(new QKeychain::ReadPasswordJob(serviceName()), key);
    if (outcome.storeGone)
        qWarning().noquote() << "credential store: cannot read" << key << "-" << why(outcome) << "(read as none)";
    else if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound)
        qWarning().noquote() << "credential store: cannot read" << key << "-" << why(outcome);
    co_return outcome.storeGone || outcome.error != QKeychain::NoError ? QString() : outcome.text;
}

QCoro::Task<bool> write(QString key, QString value)
{
    auto *job = new QKeychain::WritePasswordJob(serviceName());
    job->setTextData(value);
    const Outcome outcome = co_await run(job, key);
    if (outcome.storeGone || outcome.error != QKeychain::NoError) {
        qWarning().noquote() << "credential store: cannot write" << key << "-" << why(outcome);
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> remove(QString key)
{
    const Outcome outcome = co_await run(new QKeychain::DeletePasswordJob(serviceName()), key);
    if (outcome.storeGone || (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound)) {
        qWarning().noquote() << "credential store: cannot remove" << key << "-" << why(outcome);
        co_return false;
    }
    co_return true;
}

} // namespace CredentialStore

#include "credential_store.moc"
