#include "client/credential_store.h"

#include <QCoroSignal>
#include <QDebug>
#include <memory>
#include <qt6keychain/keychain.h>

namespace CredentialStore {

QString serviceName()
{
    const QString fromEnv = qEnvironmentVariable("LUMORA_KEYCHAIN_SERVICE");
    return fromEnv.isEmpty() ? QStringLiteral("Lumora") : fromEnv;
}

QCoro::Task<QString> read(QString key)
{
    auto owner = std::make_unique<QKeychain::ReadPasswordJob>(serviceName());
    auto *job = owner.get();
    job->setAutoDelete(false);
    job->setKey(key);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    if (job->error() != QKeychain::NoError) {
        if (job->error() != QKeychain::EntryNotFound)
            qWarning().noquote() << "credential store: cannot read" << key << "-" << job->errorString();
        co_return QString();
    }
    co_return job->textData();
}

QCoro::Task<bool> write(QString key, QString value)
{
    auto owner = std::make_unique<QKeychain::WritePasswordJob>(serviceName());
    auto *job = owner.get();
    job->setAutoDelete(false);
    job->setKey(key);
    job->setTextData(value);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    if (job->error() != QKeychain::NoError) {
        qWarning().noquote() << "credential store: cannot write" << key << "-" << job->errorString();
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> remove(QString key)
{
    auto owner = std::make_unique<QKeychain::DeletePasswordJob>(serviceName());
    auto *job = owner.get();
    job->setAutoDelete(false);
    job->setKey(key);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    co_return job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound;
}

} // namespace CredentialStore
