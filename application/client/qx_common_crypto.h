#pragma once
// AES-256-CBC signing of the e-mail code request: a fresh random vector per call, PKCS#7 padding, hex output.
#include <QByteArray>
#include <QString>

// The AES key made from the UTF-8 bytes of a key text (16, 24 or 32 bytes; anything else gives an empty key).
QByteArray getKey(const QString &keyText);
// 16 bytes from a cryptographically secure random source (empty if the source fails).
QByteArray getIV();
// Lower-case hex of the vector's 16 bytes followed by the ciphertext of the UTF-8 text. The empty text when the
// key text is not 16, 24 or 32 bytes long or the cipher fails.
QString encrypt(const QString &keyText, const QString &text);
// The reverse of encrypt (to check a signature); false on any failure.
bool decryptHex(const QString &keyText, const QString &hex, QString *plain);
