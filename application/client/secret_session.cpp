/*
 * Sets up a session with the desktop's Secret Service over D-Bus and converts secrets to and from
 * the form that session carries. The static open() first tries a Diffie-Hellman exchange that
 * gives both sides an AES key, and falls back to a plain session when encryption cannot be had.
 * The session's path and key are the state that the other methods share, and an empty key is what
 * marks a session as plain. seal() and the member open() follow that mark, so a session has to be
 * opened before secrets are exchanged, and close() tells the service it is over.
 */
#include "client/secret_session.h"

#include <QCoroDBusPendingCall>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDebug>

#include <memory>
#include <mutex>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/dh.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>

namespace {

constexpr auto kBusName = "org.freedesktop.secrets";
constexpr auto kServicePath = "/org/freedesktop/secrets";
constexpr auto kServiceInterface = "org.freedesktop.Secret.Service";
constexpr auto kEncrypted = "dh-ietf1024-sha256-aes128-cbc-pkcs7";
constexpr int kAesKeyBytes = 16;
// This is both the size of the IV and the most that padding can add to a text.
constexpr int kAesBlockBytes = 16;

// OpenSSL objects owned by a unique_ptr that frees them with their own function.
template <auto Free> struct Freed
{
    // The freeing function is part of the type, so the deleter holds no state and the pointer
    // needs no deleter argument.
    template <typename T> void operator()(T *p) const { Free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, Freed<EVP_PKEY_free>>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, Freed<EVP_PKEY_CTX_free>>;
using Bn = std::unique_ptr<BIGNUM, Freed<BN_free>>;

// A DH key of the 1024-bit MODP group (RFC 2409, generator 2): with `publicKey` the peer's public key, else a new
// key pair of our own.
Pkey groupKey(const QByteArray *publicKey)
{
    // Called with nullptr, this allocates a new BIGNUM, which the unique_ptr must free.
    const Bn p(BN_get_rfc2409_prime_1024(nullptr));
    const Bn g(BN_new());
    if (!p || !g || !BN_set_word(g.get(), 2))
        return nullptr;
    const std::unique_ptr<OSSL_PARAM_BLD, Freed<OSSL_PARAM_BLD_free>> build(OSSL_PARAM_BLD_new());
    // Declared outside the branch because the builder keeps only a pointer to a pushed number:
    // `p`, `g` and `pub` must all live until OSSL_PARAM_BLD_to_param has copied them.
    Bn pub;
    if (!build || !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_FFC_P, p.get()) ||
        !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_FFC_G, g.get()))
        return nullptr;
    if (publicKey) {
        pub.reset(BN_bin2bn(reinterpret_cast<const unsigned char *>(publicKey->constData()), int(publicKey->size()),
                            nullptr));
        if (!pub || !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_PUB_KEY, pub.get()))
            return nullptr;
    }
    const std::unique_ptr<OSSL_PARAM, Freed<OSSL_PARAM_free>> params(OSSL_PARAM_BLD_to_param(build.get()));
    const PkeyCtx fromData(EVP_PKEY_CTX_new_from_name(nullptr, "DH", nullptr));
    EVP_PKEY *made = nullptr;
    // The selection must match what was pushed: a public key for the peer, only the group's
    // parameters for ourselves. In the second case the result is not yet a key pair but the
    // template for the key generation below.
    if (!params || !fromData || EVP_PKEY_fromdata_init(fromData.get()) <= 0 ||
        EVP_PKEY_fromdata(fromData.get(), &made, publicKey ? EVP_PKEY_PUBLIC_KEY : EVP_PKEY_KEY_PARAMETERS,
                          params.get()) <= 0)
        return nullptr;
    Pkey key(made);
    if (publicKey)
        return key;
    const PkeyCtx generate(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    EVP_PKEY *pair = nullptr;
    if (!generate || EVP_PKEY_keygen_init(generate.get()) <= 0 || EVP_PKEY_keygen(generate.get(), &pair) <= 0)
        return nullptr;
    return Pkey(pair);
}

// Gives the public number as big-endian bytes, the form groupKey reads back with BN_bin2bn, or
// nothing on failure. Leading zero bytes are not written, so the result can be shorter than the
// 128 bytes of the prime.
QByteArray publicBytes(EVP_PKEY *key)
{
    // The null pointer makes OpenSSL allocate the number; from then on it is ours to free, which
    // `pub` does.
    BIGNUM *raw = nullptr;
    if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_PUB_KEY, &raw) <= 0)
        return {};
    const Bn pub(raw);
    QByteArray out(BN_num_bytes(pub.get()), Qt::Uninitialized);
    BN_bn2bin(pub.get(), reinterpret_cast<unsigned char *>(out.data()));
    return out;
}

// The AES key both sides derive: HKDF-SHA256 (no salt, no info) over the DH secret padded to the prime's length.
QByteArray agreedKey(EVP_PKEY *ours, const QByteArray &theirPublic)
{
    const Pkey theirs = groupKey(&theirPublic);
    const PkeyCtx derive(EVP_PKEY_CTX_new_from_pkey(nullptr, ours, nullptr));
    size_t length = 0;
    // Padding keeps the leading zeros of the shared secret. Without it, about one exchange in 256
    // would give fewer than 128 bytes, and the two sides would derive different AES keys. The last
    // call has no buffer and only asks for the length.
    if (!theirs || !derive || EVP_PKEY_derive_init(derive.get()) <= 0 ||
        EVP_PKEY_CTX_set_dh_pad(derive.get(), 1) <= 0 || EVP_PKEY_derive_set_peer(derive.get(), theirs.get()) <= 0 ||
        EVP_PKEY_derive(derive.get(), nullptr, &length) <= 0)
        return {};
    QByteArray shared(qsizetype(length), Qt::Uninitialized);
    if (EVP_PKEY_derive(derive.get(), reinterpret_cast<unsigned char *>(shared.data()), &length) <= 0)
        return {};
    shared.resize(qsizetype(length));

    const std::unique_ptr<EVP_KDF, Freed<EVP_KDF_free>> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    const std::unique_ptr<EVP_KDF_CTX, Freed<EVP_KDF_CTX_free>> kdfCtx(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr);
    if (!kdfCtx)
        return {};
    // A writable array, since the parameter constructor takes a non-const pointer; the size 0
    // passed with it makes OpenSSL measure the text itself.
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, shared.data(), size_t(shared.size())),
        OSSL_PARAM_construct_end()};
    QByteArray key(kAesKeyBytes, Qt::Uninitialized);
    if (EVP_KDF_derive(kdfCtx.get(), reinterpret_cast<unsigned char *>(key.data()), size_t(key.size()), params) <= 0)
        return {};
    // The shared secret would otherwise stay in freed memory, and the AES key can be computed from
    // it. OPENSSL_cleanse is not optimised away as a plain memset before a release may be.
    OPENSSL_cleanse(shared.data(), size_t(shared.size()));
    return key;
}

// Runs AES-128-CBC in either direction, with the PKCS#7 padding that OpenSSL applies by default.
// Gives nullopt for a key or IV of the wrong size and when the cipher fails, as it does on
// decrypting data whose padding does not fit.
std::optional<QByteArray> aes(bool encrypt, const QByteArray &key, const QByteArray &iv, const QByteArray &in)
{
    // OpenSSL receives bare pointers and reads 16 bytes from each, so a shorter IV sent by the
    // service would be read past its end.
    if (key.size() != kAesKeyBytes || iv.size() != kAesBlockBytes)
        return std::nullopt;
    const std::unique_ptr<EVP_CIPHER_CTX, Freed<EVP_CIPHER_CTX_free>> ctx(EVP_CIPHER_CTX_new());
    // One spare block is enough for the padding: 20 bytes encrypt to 32 in a buffer of 36, and 16
    // bytes encrypt to 32 in a buffer of 32.
    QByteArray out(in.size() + kAesBlockBytes, Qt::Uninitialized);
    int written = 0;
    int last = 0;
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *v = reinterpret_cast<const unsigned char *>(iv.constData());
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    const auto *i = reinterpret_cast<const unsigned char *>(in.constData());
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, k, v, encrypt ? 1 : 0) <= 0 ||
        EVP_CipherUpdate(ctx.get(), o, &written, i, int(in.size())) <= 0 ||
        EVP_CipherFinal_ex(ctx.get(), o + written, &last) <= 0)
        return std::nullopt;
    // Only the two counts together give the true length. Decrypting those 32 bytes writes 16 in
    // the update and 4 in the final step, so the result shrinks to 20.
    out.resize(written + last);
    return out;
}

} // namespace

// The four fields must go out in the order of the service's secret structure, and operator>> must
// read them in the same order, because D-Bus matches structure members by position and not by
// name.
QDBusArgument &operator<<(QDBusArgument &argument, const SecretSession::Secret &secret)
{
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, SecretSession::Secret &secret)
{
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

void SecretSession::registerTypes()
{
    // Registration is needed once per process, before the first of these types is marshalled;
    // call_once also holds when several threads arrive together.
    static std::once_flag once;
    std::call_once(once, []() {
        qDBusRegisterMetaType<SecretSession::Secret>();
        qDBusRegisterMetaType<QMap<QString, QString>>();
        qDBusRegisterMetaType<QList<QDBusObjectPath>>();
    });
}

QCoro::Task<std::optional<SecretSession>> SecretSession::open()
{
    registerTypes();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return std::nullopt;
    // The key pair lives in the coroutine's frame and so outlasts the wait for the reply, when its
    // private half is needed. If it cannot be made, `ourPublic` is empty and the plain session is
    // tried directly.
    const Pkey ours = groupKey(nullptr);
    const QByteArray ourPublic = ours ? publicBytes(ours.get()) : QByteArray();
    if (!ourPublic.isEmpty()) {
        QDBusMessage request =
            QDBusMessage::createMethodCall(kBusName, kServicePath, kServiceInterface, QStringLiteral("OpenSession"));
        request.setArguments({QString::fromLatin1(kEncrypted), QVariant::fromValue(QDBusVariant(ourPublic))});
        QDBusPendingCall pending = bus.asyncCall(request);
        const QDBusMessage reply = co_await pending;
        if (reply.type() != QDBusMessage::ErrorMessage && reply.arguments().size() >= 2) {
            // The reply carries the service's public key in a variant, then the path of the new
            // session object.
            const QByteArray theirPublic = qvariant_cast<QDBusVariant>(reply.arguments().at(0)).variant().toByteArray();
            SecretSession session;
            session.m_path = qvariant_cast<QDBusObjectPath>(reply.arguments().at(1));
            session.m_key = agreedKey(ours.get(), theirPublic);
            if (!session.m_key.isEmpty())
                co_return session;
            // The service already holds an encrypted session that this side cannot use, so it is
            // ended before a plain one is requested.
            session.close();
            qWarning() << "credential store: no key agreed with the store; the session is plain";
        } else if (reply.errorName() != QLatin1String("org.freedesktop.DBus.Error.NotSupported")) {
            qWarning().noquote() << "credential store: no session with the store -" << reply.errorMessage();
            co_return std::nullopt;
        }
    }
    // a service that offers no encryption: secrets go over the session's own bus as they are
    QDBusMessage request =
        QDBusMessage::createMethodCall(kBusName, kServicePath, kServiceInterface, QStringLiteral("OpenSession"));
    request.setArguments({QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
    QDBusPendingCall pending = bus.asyncCall(request);
    const QDBusMessage reply = co_await pending;
    if (reply.type() == QDBusMessage::ErrorMessage || reply.arguments().size() < 2) {
        qWarning().noquote() << "credential store: no session with the store -" << reply.errorMessage();
        co_return std::nullopt;
    }
    SecretSession session;
    session.m_path = qvariant_cast<QDBusObjectPath>(reply.arguments().at(1));
    // The key is left unset, which makes seal() and open() pass values through unchanged.
    co_return session;
}

// Packs a text for the service under this session: the path tells the service which key applies,
// and `parameters` carries the IV, staying empty in a plain session.
SecretSession::Secret SecretSession::seal(const QByteArray &plain, const QString &contentType) const
{
    Secret secret;
    secret.session = m_path;
    secret.contentType = contentType;
    if (m_key.isEmpty()) {
        secret.value = plain;
        return secret;
    }
    // Each secret gets a new random IV, so the same text sealed twice does not give the same
    // bytes.
    QByteArray iv(kAesBlockBytes, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(iv.data()), int(iv.size())) != 1)
        return secret; // an empty value: the store keeps nothing readable, never the text in the clear
    secret.parameters = iv;
    // A failed encryption also ends as an empty value, not as the plain text.
    secret.value = aes(true, m_key, iv, plain).value_or(QByteArray());
    return secret;
}

std::optional<QByteArray> SecretSession::open(const Secret &secret) const
{
    if (m_key.isEmpty())
        return secret.value;
    // The IV comes from the secret itself; one of the wrong length gives nullopt, which stays
    // distinct from a secret that is truly empty.
    return aes(false, m_key, secret.parameters, secret.value);
}

void SecretSession::close() const
{
    // A session that was never opened has no object on the bus to call.
    if (m_path.path().isEmpty() || m_path.path() == QLatin1String("/"))
        return;
    const QDBusMessage request = QDBusMessage::createMethodCall(
        kBusName, m_path.path(), QStringLiteral("org.freedesktop.Secret.Session"), QStringLiteral("Close"));
    QDBusConnection::sessionBus().asyncCall(request); // not awaited
}
