/*
 * Encrypts a text with AES in CBC mode into hex and reads such hex back. The byte length of the
 * key text picks the AES variant, and runCipher serves both directions. The random vector travels
 * in front of the ciphertext, so decryptHex needs only the key text and the hex.
 */
#include "client/qx_common_crypto.h"

#include <QDebug>
#include <memory>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace {

const EVP_CIPHER *cipherFor(qsizetype keyLength)
{
    switch (keyLength) {
    case 16:
        return EVP_aes_128_cbc();
    case 24:
        return EVP_aes_192_cbc();
    case 32:
        return EVP_aes_256_cbc();
    // The null result is also how getKey recognises a key of unusable length.
    default:
        return nullptr;
    }
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Runs the cipher over the input in one go; false on failure.
bool runCipher(bool encrypting, const QByteArray &key, const QByteArray &iv, const QByteArray &in, QByteArray *out)
{
    const EVP_CIPHER *cipher = cipherFor(key.size());
    // An empty vector from a failed getIV ends here too, before OpenSSL would read 16 bytes from
    // it.
    if (!cipher || iv.size() != 16)
        return false;
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx)
        return false;
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *v = reinterpret_cast<const unsigned char *>(iv.constData());
    if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, k, v, encrypting ? 1 : 0) != 1)
        return false;
    // Padding adds 1 to 16 bytes (5 bytes become 16, and 16 become 32), so 32 spare bytes are
    // enough.
    QByteArray buffer(in.size() + 32, Qt::Uninitialized);
    int written = 0;
    int tail = 0;
    auto *b = reinterpret_cast<unsigned char *>(buffer.data());
    if (EVP_CipherUpdate(ctx.get(), b, &written, reinterpret_cast<const unsigned char *>(in.constData()),
                         static_cast<int>(in.size())) != 1)
        return false;
    // Writes the last block behind the earlier output; when decrypting it fails on malformed
    // padding.
    if (EVP_CipherFinal_ex(ctx.get(), b + written, &tail) != 1)
        return false;
    buffer.truncate(written + tail);
    *out = buffer;
    return true;
}

} // namespace

QByteArray getKey(const QString &keyText)
{
    // Bytes count, not characters: an accented letter may take two.
    const QByteArray key = keyText.toUtf8();
    return cipherFor(key.size()) ? key : QByteArray();
}

QByteArray getIV()
{
    QByteArray iv(16, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(iv.data()), 16) != 1)
        return {};
    return iv;
}

QString encrypt(const QString &keyText, const QString &text)
{
    const QByteArray key = getKey(keyText);
    if (key.isEmpty()) {
        qWarning() << "encrypt: the key must be 16, 24 or 32 bytes long";
        return {};
    }
    const QByteArray iv = getIV();
    QByteArray cipherText;
    if (!runCipher(true, key, iv, text.toUtf8(), &cipherText)) {
        qWarning() << "encrypt: the cipher failed";
        return {};
    }
    return QString::fromLatin1((iv + cipherText).toHex());
}

bool decryptHex(const QString &keyText, const QString &hex, QString *plain)
{
    const QByteArray raw = QByteArray::fromHex(hex.toLatin1());
    // The shortest result is 32 bytes, the vector and one block, since even an empty text is
    // padded to a block.
    if (raw.size() < 32 || raw.size() % 16 != 0)
        return false;
    QByteArray out;
    if (!runCipher(false, getKey(keyText), raw.left(16), raw.mid(16), &out))
        return false;
    // A null pointer only asks whether decryption succeeds.
    if (plain)
        *plain = QString::fromUtf8(out);
    return true;
}
