// encrypt / getKey / getIV: AES-CBC with PKCS#7 and a fresh random vector, checked by decrypting.
#include "client/qx_common_crypto.h"

#include <QtTest>

// Turns texts into hex with encrypt and back with decryptHex, so both must agree on one layout:
// the vector's 32 hex digits, then the ciphertext. The _data methods feed their namesakes row by
// row: the round trip gets keys of 16, 24 and 32 bytes, the failure test lengths that fit no AES
// key. No state is shared, so the tests can run in any order.
class TestCommonCrypto : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::newRow("AES-256, 32-byte key") << "LumoraMailSign161734567890123456"
                                              << "me@example.com";
        QTest::newRow("AES-128") << "0123456789abcdef"
                                 << "";
        QTest::newRow("AES-192, block-sized text") << "0123456789abcdef01234567"
                                                   << "0123456789abcdef";
        QTest::newRow("non-ASCII text") << "LumoraMailSign161734567890123456"
                                        << "用户@例子.中国";
    }
    void roundTrip()
    {
        QFETCH(QString, key);
        QFETCH(QString, text);
        const QString hex = encrypt(key, text);
        QCOMPARE(hex, hex.toLower());
        // The length is counted in UTF-8 bytes, not characters: the non-ASCII row has 8 characters
        // but 20 bytes, so it fills two blocks.
        const int plainBytes = text.toUtf8().size();
        // Padding is added even to a full block: 0 bytes give 32 + 32 = 64 digits, 16 bytes give
        // 32 + 64 = 96.
        QCOMPARE(hex.size(), 32 + 2 * (plainBytes / 16 + 1) * 16); // vector, then PKCS#7-padded blocks
        QString plain;
        QVERIFY(decryptHex(key, hex, &plain));
        QCOMPARE(plain, text);
    }
    void freshVectorEachCall()
    {
        const QString key = "LumoraMailSign161734567890123456";
        const QString a = encrypt(key, "same"), b = encrypt(key, "same");
        QVERIFY(a.left(32) != b.left(32));
        QVERIFY(a != b);
        QCOMPARE(getIV().size(), 16);
        QVERIFY(getIV() != getIV());
    }
    void wrongKeyLengthsFail_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("empty") << "";
        QTest::newRow("15 bytes") << "0123456789abcde";
        QTest::newRow("33 bytes") << "0123456789abcdef0123456789abcdef0";
        QTest::newRow("16 characters but 18 bytes") << "0123456789abcd中";
    }
    void wrongKeyLengthsFail()
    {
        QFETCH(QString, key);
        QVERIFY(getKey(key).isEmpty());
        QVERIFY(encrypt(key, "text").isEmpty());
    }
    void wrongKeyDoesNotDecrypt()
    {
        const QString hex = encrypt("0123456789abcdef0123456789abcdef", "secret text");
        QString plain;
        const bool ok = decryptHex("fedcba9876543210fedcba9876543210", hex, &plain);
        // A wrong key can by chance leave valid-looking padding, so success alone proves nothing;
        // the text must differ too.
        QVERIFY(!ok || plain != "secret text");
    }
};

QTEST_GUILESS_MAIN(TestCommonCrypto)
#include "tst_common_crypto.moc"
