// The live audio socket client against a loopback TCP peer played by the test: the login frame, frame reassembly
// across chunks, the keep-alive answer, written frames, the silence rule and frames that drop the connection.
#include "support/client_fixture.h"
#include "client/app_globals.h"
#include "client/qx_audio_server.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>
#include <QtTest>

namespace {

// One frame as the client reported it. The order of the members matters, as the tests build
// expected values by position: {6, 1, text} is type, flags, payload.
struct Received
{
    int type;
    int flags;
    QByteArray payload;
    bool operator==(const Received &o) const { return type == o.type && flags == o.flags && payload == o.payload; }
};

// A frame as the audio server would put it on the wire, written out here independently of the client's encoder.
QByteArray wireFrame(quint32 type, quint32 flags, const QByteArray &payload, quint32 magic = 0xFEEFFACE,
                     qint64 length = -1)
{
    // Four little-endian 32-bit fields: magic, type, flags, payload length. The bytes start
    // uninitialized, which is fine as long as all 16 are written below.
    QByteArray header(16, Qt::Uninitialized);
    qToLittleEndian<quint32>(magic, header.data());
    qToLittleEndian<quint32>(type, header.data() + 4);
    qToLittleEndian<quint32>(flags, header.data() + 8);
    // A negative length stands for the true payload size; another value lets the header claim what
    // does not follow. The parameter is 64 bits wide so that 0xFFFFFFF0 stays positive and is not
    // mistaken for "use the real size".
    qToLittleEndian<quint32>(quint32(length < 0 ? payload.size() : length), header.data() + 12);
    return header + payload;
}

// QCOMPARE finds this by argument lookup, so it has to stay in the namespace of Received. The
// caller frees the returned buffer. The payload is printed in hex because it may be binary.
char *toString(const Received &r)
{
    return QTest::toString(QStringLiteral("type %1 flags %2 payload %3")
                               .arg(r.type)
                               .arg(r.flags)
                               .arg(QString::fromLatin1(r.payload.toHex())));
}

} // namespace

// One listening server lasts for all tests, while the client is made anew for each. Both ends live
// in this thread, so nothing moves unless the event loop runs: the tests wait on a condition after
// each step instead of reading the result directly.
class TestAudioServer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void loginFrameIsSentFirst();
    void twoFramesInOneChunk();
    void oneFrameOverThreeChunks();
    void keepAliveIsAnswered();
    void emptyFramesAreNeitherAnsweredNorPassedOn();
    void audioFrameCarriesItsLength();
    void sendWithoutConnectionDoesNothing();
    void silenceDropsTheConnection();
    void oneByteStopsTheSilenceTimer();
    void badFramesDropTheConnection_data();
    void badFramesDropTheConnection();
    void peerCloseReachesTheCloseListener();
    void disconnectClosesTheConnection();
    void clientNotesTheLoginAndForgetsItOnClose();
    void addressFollowsTheDebugFlag_data();
    void addressFollowsTheDebugFlag();

private:
    // Connects m_client to the peer and waits until the login frame has arrived there.
    void connectClient(const QString &token = QStringLiteral("tok-123"));
    // Writes bytes from the peer and waits until they have left it.
    void peerWrite(const QByteArray &bytes);
    // Puts the token in as it stands, so it equals the client's frame for tokens that need no JSON
    // escaping; the test with quotes in its token spells out its own bytes.
    QByteArray loginFrame(const QString &token) const;

    QTcpServer m_server;
    // Becomes null by itself when the socket is deleted, which is why the waiting conditions test
    // it first.
    QPointer<QTcpSocket> m_peer;
    // All bytes received on the current connection, the login frame included, so tests measure
    // from the size it had after the login.
    QByteArray m_peerGot;
    bool m_peerClosed = false;
    std::unique_ptr<AudioServer> m_client;
    QList<Received> m_data;
    // Each onConnect call in order: {true, false} means connected once and dropped once.
    QList<bool> m_connects;
    QStringList m_errors;
    int m_closes = 0;
};

void TestAudioServer::initTestCase()
{
    TestEnv::init();
    // Port 0 lets the system choose a free one, so parallel runs do not collide; the tests ask the
    // server for the number.
    QVERIFY(m_server.listen(QHostAddress::LocalHost, 0));
    connect(&m_server, &QTcpServer::newConnection, this, [this]() {
        while (QTcpSocket *s = m_server.nextPendingConnection()) {
            // A newer connection takes the place of the old peer. The old socket is deleted later,
            // not at once, because its signals may still be on their way.
            if (m_peer)
                m_peer->deleteLater();
            m_peer = s;
            // Counts and flags start again with each connection, so what an earlier one left
            // cannot satisfy a later wait.
            m_peerGot.clear();
            m_peerClosed = false;
            connect(s, &QTcpSocket::readyRead, this, [this, s]() { m_peerGot += s->readAll(); });
            connect(s, &QTcpSocket::disconnected, this, [this, s]() {
                // A late close of a replaced socket must not mark the present connection as
                // closed.
                if (s == m_peer)
                    m_peerClosed = true;
            });
        }
    });
}

void TestAudioServer::init()
{
    m_data.clear();
    m_connects.clear();
    m_errors.clear();
    m_closes = 0;
    // A fresh client also brings back the default time-out and frame limit, which some tests
    // change; they must do so before connecting.
    m_client = std::make_unique<AudioServer>();
    m_client->onData = [this](int type, int flags, const QByteArray &payload) {
        m_data << Received{type, flags, payload};
    };
    m_client->onConnect = [this](bool connected) { m_connects << connected; };
    m_client->onError = [this](const QString &error) { m_errors << error; };
    m_client->onClose = [this]() { ++m_closes; };
}

void TestAudioServer::cleanup()
{
    // The client goes first, so that aborting the peer cannot reach its callbacks, which write
    // into this object.
    m_client.reset();
    if (m_peer) {
        m_peer->abort();
        m_peer->deleteLater();
    }
    // deleteLater leaves the pointer set until the event loop runs; clearing it here keeps the
    // next test from taking the old peer for its own.
    m_peer = nullptr;
}

QByteArray TestAudioServer::loginFrame(const QString &token) const
{
    return wireFrame(1, 0, QByteArray(R"({"type":"APP","ak":")") + token.toUtf8() + QByteArray(R"("})"));
}

void TestAudioServer::connectClient(const QString &token)
{
    // Needs m_connects to be empty beforehand, since the next line demands exactly one entry; a
    // test that connects twice clears the list in between. A failed check here leaves this helper,
    // not the calling test.
    runTask(m_client->connectTo(QStringLiteral("127.0.0.1"), m_server.serverPort(), token));
    QCOMPARE(m_connects, QList<bool>{true});
    QVERIFY(m_client->socket);
    const qsizetype loginSize = loginFrame(token).size();
    QVERIFY(TestEnv::waitUntil([&] { return m_peer && m_peerGot.size() >= loginSize; }));
}

void TestAudioServer::peerWrite(const QByteArray &bytes)
{
    QVERIFY(m_peer);
    m_peer->write(bytes);
    // Empty buffers mean the bytes were handed to the system, not that the client has read them,
    // so callers still wait for the effect they expect.
    QVERIFY(TestEnv::waitUntil([this] { return m_peer && m_peer->bytesToWrite() == 0; }));
}

void TestAudioServer::loginFrameIsSentFirst()
{
    connectClient(QStringLiteral("tok-\"quoted\"-令牌"));
    // CE FA EF FE, type 1, flags 0, the length, then the JSON object without blanks, "type" first
    const QByteArray json =
        QByteArray(R"({"type":"APP","ak":"tok-\"quoted\"-)") + QStringLiteral("令牌").toUtf8() + QByteArray(R"("})");
    QByteArray expected = QByteArray::fromHex("CEFAEFFE0100000000000000");
    // One byte holds the length as long as the JSON stays under 256 bytes. Here it is 43: 20
    // before the token, 15 up to the second hyphen, 6 for the two characters and 2 at the end.
    expected += char(json.size()) + QByteArray(3, '\0');
    expected += json;
    QCOMPARE(m_peerGot, expected);
}

void TestAudioServer::twoFramesInOneChunk()
{
    connectClient();
    const QByteArray text = QStringLiteral("你好").toUtf8();
    // Both frames arrive in one read, so the client has to go on with what is left in its buffer
    // after the first one; waiting for more data would leave the second lying there.
    peerWrite(wireFrame(6, 1, text) + wireFrame(8, 0, "notice"));
    QVERIFY(TestEnv::waitUntil([this] { return m_data.size() >= 2; }));
    // Time for a surplus frame to show itself; the wait above ends as soon as two are there.
    QTest::qWait(50);
    QCOMPARE(m_data, (QList<Received>{{6, 1, text}, {8, 0, "notice"}}));
    QVERIFY(m_errors.isEmpty());
}

void TestAudioServer::oneFrameOverThreeChunks()
{
    connectClient();
    const QByteArray payload(3000, 'p');
    const QByteArray frame = wireFrame(6, 7, payload);
    // The cuts fall at the awkward places: 5 bytes end inside the type field, 11 more complete the
    // 16-byte header, and the 3000 bytes of payload come last. The pauses keep the pieces from
    // arriving as one.
    peerWrite(frame.left(5));
    QTest::qWait(60);
    peerWrite(frame.mid(5, 11));
    QTest::qWait(60);
    // With the header complete and no payload yet, nothing may be reported.
    QVERIFY(m_data.isEmpty());
    peerWrite(frame.mid(16));
    QVERIFY(TestEnv::waitUntil([this] { return !m_data.isEmpty(); }));
    QTest::qWait(50);
    QCOMPARE(m_data, (QList<Received>{{6, 7, payload}}));
}

void TestAudioServer::keepAliveIsAnswered()
{
    connectClient();
    const qsizetype loginSize = m_peerGot.size();
    peerWrite(wireFrame(9, 0, "hi"));
    // The answer is a bare header of 16 bytes: the "hi" is not echoed, but the frame still reaches
    // onData.
    QVERIFY(TestEnv::waitUntil([&] { return m_peerGot.size() >= loginSize + 16; }));
    QCOMPARE(m_peerGot.mid(loginSize), QByteArray::fromHex("CEFAEFFE090000000000000000000000"));
    QCOMPARE(m_data, (QList<Received>{{9, 0, "hi"}}));
}

void TestAudioServer::emptyFramesAreNeitherAnsweredNorPassedOn()
{
    connectClient();
    const qsizetype loginSize = m_peerGot.size();
    // an empty type-9 frame alone, then an empty one followed by a text frame in the same chunk
    peerWrite(wireFrame(9, 0, {}));
    QTest::qWait(60);
    // The client's own answer is just such an empty type-9 frame, so answering these could go back
    // and forth without end. The text behind it shows that the 16 bytes of the empty frame were
    // consumed and the stream stayed in step.
    peerWrite(wireFrame(9, 0, {}) + wireFrame(6, 0, "x"));
    QVERIFY(TestEnv::waitUntil([this] { return !m_data.isEmpty(); }));
    QTest::qWait(60);
    QCOMPARE(m_data, (QList<Received>{{6, 0, "x"}}));
    QCOMPARE(m_peerGot.size(), loginSize);
}

void TestAudioServer::audioFrameCarriesItsLength()
{
    connectClient();
    const qsizetype loginSize = m_peerGot.size();
    QByteArray audio(3200, Qt::Uninitialized);
    // The factor 7 is odd, so the pattern runs through all 256 byte values, zero included; a
    // payload cut at a zero byte or shifted by one would show.
    for (int i = 0; i < audio.size(); ++i)
        audio[i] = char(i * 7);
    m_client->SendData(5, audio);
    m_client->SendData(4);
    QVERIFY(TestEnv::waitUntil([&] { return m_peerGot.size() >= loginSize + 3216 + 16; }));
    const QByteArray frame = m_peerGot.mid(loginSize, 3216);
    // 3200 is 0x0C80, sent low byte first as 80 0c 00 00.
    QCOMPARE(frame.left(16).toHex(), QByteArray("cefaeffe0500000000000000800c0000"));
    QCOMPARE(frame.mid(16), audio);
    // the stop command follows without payload
    QCOMPARE(m_peerGot.mid(loginSize + 3216).toHex(), QByteArray("cefaeffe040000000000000000000000"));
}

void TestAudioServer::sendWithoutConnectionDoesNothing()
{
    // Sending and disconnecting without a connection must be harmless, because a caller may do
    // either after a drop it has not noticed yet. No callback may fire for it.
    m_client->SendData(5, "abc");
    QVERIFY(!m_client->socket);
    runTask(m_client->Disconnect());
    QVERIFY(m_connects.isEmpty() && m_errors.isEmpty() && m_closes == 0);
}

void TestAudioServer::silenceDropsTheConnection()
{
    // Set before connecting, as the wait for the first byte begins with the connection. The peer
    // sends nothing at all in this test.
    m_client->silenceTimeoutMs = 300;
    connectClient();
    QVERIFY(TestEnv::waitUntil([this] { return m_connects.size() == 2; }));
    // The drop is told through onConnect(false) and not as an error, so a listener has to watch
    // that callback to notice it.
    QCOMPARE(m_connects, (QList<bool>{true, false}));
    QVERIFY(!m_client->socket);
    QVERIFY(TestEnv::waitUntil([this] { return m_peerClosed; }));
    QVERIFY(m_errors.isEmpty());
    // the connection is gone: frames are dropped
    const qsizetype got = m_peerGot.size();
    m_client->SendData(5, "late");
    QTest::qWait(50);
    QCOMPARE(m_peerGot.size(), got);
}

void TestAudioServer::oneByteStopsTheSilenceTimer()
{
    m_client->silenceTimeoutMs = 1000;
    runTask(m_client->connectTo(QStringLiteral("127.0.0.1"), m_server.serverPort(), QStringLiteral("t")));
    QVERIFY(TestEnv::waitUntil([this] { return bool(m_peer); }));
    peerWrite(QByteArray(1, '\xCE')); // the first byte of a header, nothing more
    // Two and a half times the time-out: a single byte ends the silence rule for good, it does not
    // merely start the wait again.
    QTest::qWait(2500);
    QCOMPARE(m_connects, QList<bool>{true});
    QVERIFY(m_client->socket);
    QVERIFY(!m_peerClosed);
    // the held byte starts the next frame
    peerWrite(wireFrame(6, 0, "after").mid(1));
    QVERIFY(TestEnv::waitUntil([this] { return !m_data.isEmpty(); }));
    QCOMPARE(m_data, (QList<Received>{{6, 0, "after"}}));
}

void TestAudioServer::badFramesDropTheConnection_data()
{
    // The second column is a piece of the error text that must appear, so the message has to name
    // the offending value.
    QTest::addColumn<QByteArray>("bad");
    QTest::addColumn<QString>("errorPart");
    QTest::newRow("wrong magic") << wireFrame(6, 0, "text", 0xDEADBEEF) << QStringLiteral("magic");
    // One byte over the limit of 4096 that the test sets. No payload follows, so the refusal must
    // come from the header alone and not after waiting for 4097 bytes.
    QTest::newRow("length past the cap") << wireFrame(6, 0, {}, 0xFEEFFACE, 4097) << QStringLiteral("4097");
    // 4294967280 in the message shows that the length is treated as unsigned; read as a signed
    // 32-bit number it would be -16 and could slip under the limit.
    QTest::newRow("length near 4 GiB") << wireFrame(5, 0, {}, 0xFEEFFACE, 0xFFFFFFF0) << QStringLiteral("4294967280");
}

void TestAudioServer::badFramesDropTheConnection()
{
    QFETCH(QByteArray, bad);
    QFETCH(QString, errorPart);
    m_client->maxFrameLength = 4096;
    connectClient();
    // Has to stand before the write that causes the warning. It also makes the warning mandatory:
    // the test fails if none comes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^error ----")));
    // a good frame, then the bad one and a good one behind it, all in one chunk
    peerWrite(wireFrame(6, 0, "before") + bad + wireFrame(6, 0, "behind"));
    QVERIFY(TestEnv::waitUntil([this] { return m_closes == 1; }));
    // What came before the bad frame is delivered, what came behind it is not, since after a wrong
    // header there is no telling where the next frame starts.
    QCOMPARE(m_data, (QList<Received>{{6, 0, "before"}}));
    QCOMPARE(m_errors.size(), 1);
    QVERIFY2(m_errors.first().contains(errorPart), qPrintable(m_errors.first()));
    QVERIFY(!m_client->socket);
    QVERIFY(TestEnv::waitUntil([this] { return m_peerClosed; }));

    // the client can connect again and works as before
    m_connects.clear();
    connectClient();
    peerWrite(wireFrame(8, 0, "fresh"));
    // The list was not cleared after the drop, so the second entry is the new one. It arrives
    // whole, which shows that no bytes of the old connection were left in the buffer.
    QVERIFY(TestEnv::waitUntil([this] { return m_data.size() == 2; }));
    QCOMPARE(m_data.last(), (Received{8, 0, "fresh"}));
}

void TestAudioServer::peerCloseReachesTheCloseListener()
{
    connectClient();
    peerWrite(wireFrame(6, 0, "last words"));
    // Closes right behind the last frame, so data and close may reach the client together; the
    // frame must be delivered and not lost with the connection.
    m_peer->disconnectFromHost();
    QVERIFY(TestEnv::waitUntil([this] { return m_closes == 1; }));
    QCOMPARE(m_data, (QList<Received>{{6, 0, "last words"}}));
    QVERIFY(!m_client->socket);
    QVERIFY(m_errors.isEmpty());
}

void TestAudioServer::disconnectClosesTheConnection()
{
    connectClient();
    // A close asked for by the client itself is no error, and the peer has to see it as well.
    runTask(m_client->Disconnect());
    QVERIFY(!m_client->socket);
    QVERIFY(TestEnv::waitUntil([this] { return m_peerClosed; }));
    QVERIFY(m_errors.isEmpty());
}

void TestAudioServer::clientNotesTheLoginAndForgetsItOnClose()
{
    // the service client connects through the resolved address (the audio host setting and port)
    ClientFixture c;
    // The port is read from the environment while the address is resolved, so it must be set
    // before ConnectServer. It is removed right after, as the address test further down expects
    // the default port.
    qputenv("LUMORA_AUDIO_SERVER_PORT", QByteArray::number(m_server.serverPort()));
    QList<Received> pageData;
    int pageCloses = 0;
    c.api->onAudioData = [&](int type, int flags, const QByteArray &payload) {
        pageData << Received{type, flags, payload};
    };
    c.api->onAudioClose = [&]() { ++pageCloses; };

    runTask(c.api->audioServer->ConnectServer(c.api->accessToken));
    qunsetenv("LUMORA_AUDIO_SERVER_PORT");
    const QByteArray login = loginFrame(c.api->accessToken);
    QVERIFY(TestEnv::waitUntil([&] { return m_peer && m_peerGot.size() >= login.size(); }));
    QCOMPARE(m_peerGot, login);
    // Having sent the login is not being logged in: the flag waits for the server's type-1 reply
    // with code 0.
    QVERIFY(!c.api->audioLoggedIn);

    const QByteArray reply = R"({"code":0,"msg":"ok"})";
    peerWrite(wireFrame(1, 0, reply));
    QVERIFY(TestEnv::waitUntil([&] { return !pageData.isEmpty(); }));
    QVERIFY(c.api->audioLoggedIn);
    // The login reply is passed on to the page too, not swallowed by the client.
    QCOMPARE(pageData, (QList<Received>{{1, 0, reply}}));

    m_peer->disconnectFromHost();
    QVERIFY(TestEnv::waitUntil([&] { return pageCloses == 1; }));
    // The flag must fall with the connection, or a later one would count as logged in before its
    // own reply.
    QVERIFY(!c.api->audioLoggedIn);
}

void TestAudioServer::addressFollowsTheDebugFlag_data()
{
    QTest::addColumn<bool>("debug");
    QTest::addColumn<QString>("server");
    QTest::newRow("production: the audio host") << false << QStringLiteral("audio.example.test");
    QTest::newRow("debug: the debug service host") << true << QStringLiteral("debug.example.test");
}

void TestAudioServer::addressFollowsTheDebugFlag()
{
    QFETCH(bool, debug);
    QFETCH(QString, server);
    TestEnv::ScopedSetting audio("AUDIO_SERVER_HOST", "audio.example.test");
    // The debug host carries a port of its own for the web service. The expected address has the
    // bare name and 8701 in both modes, so that port must be cut off and not used for audio.
    TestEnv::ScopedSetting debugHost("DEBUG_HOST", "debug.example.test:8443");
    const bool before = debugMode;
    debugMode = debug;
    const AudioServerAddress address = runTask(ResolveServer());
    // The global flag is put back before the comparisons, because a failing QCOMPARE returns at
    // once and would leave it changed for later tests.
    debugMode = before;
    QCOMPARE(address.server, server);
    QCOMPARE(address.port, 8701);
}

QTEST_GUILESS_MAIN(TestAudioServer)
#include "tst_audio_server.moc"
