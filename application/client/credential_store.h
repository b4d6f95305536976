#pragma once
// The system's credential store (Secret Service through QtKeychain). Access tokens live here, never in the plain
// preferences. There is no insecure fallback: without a credential store reads give "" and writes fail.
#include <QCoroTask>
#include <QString>

namespace CredentialStore {
// The service name under which entries are kept ("Lumora"; tests use their own through LUMORA_KEYCHAIN_SERVICE).
QString serviceName();
QCoro::Task<QString> read(QString key);
QCoro::Task<bool> write(QString key, QString value);
QCoro::Task<bool> remove(QString key);
} // namespace CredentialStore
