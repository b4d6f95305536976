#pragma once
// A session with the freedesktop Secret Service (the system's credential store on D-Bus): secrets travel between the
// store and us encrypted with a key the two agree on (Diffie-Hellman over the 1024-bit MODP group, HKDF-SHA256,
// AES-128-CBC with PKCS#7, as the service names "dh-ietf1024-sha256-aes128-cbc-pkcs7"), or plain where the service
// offers nothing else. Used by the credential store only.
#include <QByteArray>
#include <QCoroTask>
#include <QDBusObjectPath>
#include <QString>
#include <optional>

class QDBusArgument;

class SecretSession
{
public:
    // A secret as the service sends and takes it: (session, parameters, value, content type).
    struct Secret
    {
        QDBusObjectPath session;
        QByteArray parameters; // the vector of an encrypted value
        QByteArray value;
        QString contentType;
    };

    // Registers the D-Bus types the sessions use (once; any thread).
    static void registerTypes();
    // Opens a session; nullopt when the service cannot be reached or agrees on nothing.
    static QCoro::Task<std::optional<SecretSession>> open();

    QDBusObjectPath path() const { return m_path; }
    bool encrypted() const { return !m_key.isEmpty(); }
    // `plain` ready to be handed to the service.
    Secret seal(const QByteArray &plain, const QString &contentType) const;
    // The value of a secret the service sent; nullopt when it cannot be decrypted.
    std::optional<QByteArray> open(const Secret &secret) const;
    // Tells the service the session is over (not awaited).
    void close() const;

private:
    QDBusObjectPath m_path;
    QByteArray m_key; // AES-128 key; empty for a plain session
};

QDBusArgument &operator<<(QDBusArgument &argument, const SecretSession::Secret &secret);
const QDBusArgument &operator>>(const QDBusArgument &argument, SecretSession::Secret &secret);
Q_DECLARE_METATYPE(SecretSession::Secret)
