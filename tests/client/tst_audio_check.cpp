// What the audio cache takes as the file, and how it reads playlists, without the network: the decision on the first
// bytes whatever the pieces they come in, and where a playlist's segments are fetched from (a signature never goes
// to another host, no address leaves http and https).
#include "client/qx_audio_check.h"
#include "client/qx_hls_playlist.h"
#include "support/id3_tag.h"
#include "support/test_env.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// MPEG 2 Layer III frames (16 kHz, 32 kbit/s mono: 144 bytes each), the first an encoder summary ("Info").
QByteArray frames(int count, bool summary)
{
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        QByteArray frame("\xFF\xF3\x48\xC4", 4);
        frame += QByteArray(140, char(i + 1));
        if (i == 0 && summary)
            frame.replace(4 + 9, 4, "Info");
        out += frame;
    }
    return out;
}

} // namespace

class TestAudioCheck : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { TestEnv::init(); }

    void kindWhateverThePieces_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<int>("kind");
        QTest::addColumn<qint64>("framesStart");
        QTest::addColumn<qint64>("summary");
        using K = AudioBodyCheck::Kind;
        QTest::newRow("frames") << frames(10, false) << QByteArray() << int(K::Mp3) << qint64(0) << qint64(0);
        QTest::newRow("summary frame first")
            << frames(10, true) << QByteArray() << int(K::Mp3) << qint64(0) << qint64(144);
        QTest::newRow("two tags and padding") << id3v2Tag(300) + id3v2Tag(40) + QByteArray(50, '\0') + frames(6, true)
                                              << QByteArray() << int(K::Mp3) << qint64(310 + 50 + 50) << qint64(144);
        QTest::newRow("two whole frames only")
            << frames(2, false) << QByteArray() << int(K::Mp3) << qint64(0) << qint64(0);
        QTest::newRow("a frame, then garbage")
            << frames(1, false) + QByteArray(500, 'x') << QByteArray() << int(K::NotAudio) << qint64(-1) << qint64(0);
        QTest::newRow("playlist text") << QByteArray("\xEF\xBB\xBF#EXTM3U\n#EXTINF:1,\na.mp3\n") << QByteArray()
                                       << int(K::Playlist) << qint64(-1) << qint64(0);
        QTest::newRow("playlist by type") << QByteArray("whatever") << QByteArray("Audio/X-MpegURL; charset=utf-8")
                                          << int(K::Playlist) << qint64(-1) << qint64(0);
        QTest::newRow("WAV") << QByteArray("RIFF\0\0\0\0WAVEfmt ", 16) + QByteArray(100, '\1') << QByteArray()
                             << int(K::Wav) << qint64(-1) << qint64(0);
        QTest::newRow("tag, then JSON") << id3v2Tag(40) + QByteArray("{\"code\":1}") << QByteArray() << int(K::NotAudio)
                                        << qint64(-1) << qint64(0);
        QTest::newRow("a lone tag") << id3v2Tag(40) << QByteArray() << int(K::NotAudio) << qint64(-1) << qint64(0);
        QTest::newRow("short text") << QByteArray("#EXT") << QByteArray() << int(K::NotAudio) << qint64(-1)
                                    << qint64(0);
    }

    // The same kind whether the body comes whole, byte by byte, or in pieces of 7 bytes.
    void kindWhateverThePieces()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, type);
        QFETCH(int, kind);
        QFETCH(qint64, framesStart);
        QFETCH(qint64, summary);
        for (const qsizetype piece : {body.size(), qsizetype(1), qsizetype(7)}) {
            AudioBodyCheck check(type);
            for (qsizetype at = 0; at < body.size() && check.kind() == AudioBodyCheck::Kind::Undecided; at += piece)
                check.feed(body.mid(at, piece));
            QCOMPARE(int(check.end()), kind);
            if (kind == int(AudioBodyCheck::Kind::Mp3)) {
                QCOMPARE(check.framesStart(), framesStart);
                QCOMPARE(check.summaryFrameLength(), summary);
            }
        }
    }

    // Segments are MP3 only.
    void segmentsAreMp3Only()
    {
        for (const QByteArray &body :
             {QByteArray("#EXTM3U\n"), QByteArray("RIFF\0\0\0\0WAVEfmt ", 16) + QByteArray(100, '\1')}) {
            AudioBodyCheck check("application/vnd.apple.mpegurl", true);
            check.feed(body);
            QCOMPARE(check.end(), AudioBodyCheck::Kind::NotAudio);
        }
    }

    // A local copy is read past its tag by seeking: a large tag costs no reading.
    void fileWithLargeTag()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.mp3"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(id3v2Tag(5 * 1024 * 1024) + frames(8, true));
        f.close();
        QCOMPARE(AudioBodyCheck::checkFile(path), AudioBodyCheck::Kind::Mp3);
        QCOMPARE(AudioBodyCheck::checkFile(dir.filePath(QStringLiteral("missing"))), AudioBodyCheck::Kind::Undecided);
    }

    void segmentAddresses_data()
    {
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("address"); // "" when refused
        const QString base = QStringLiteral("https://store.example.com/rec/a/list.m3u8?Expires=9&Signature=abc");
        QTest::newRow("relative name") << "seg0.mp3"
                                       << "https://store.example.com/rec/a/seg0.mp3?Expires=9&Signature=abc";
        QTest::newRow("absolute path, same host") << "/rec/b/seg0.mp3"
                                                  << "https://store.example.com/rec/b/seg0.mp3?Expires=9&Signature=abc";
        QTest::newRow("own query kept") << "seg0.mp3?Signature=own"
                                        << "https://store.example.com/rec/a/seg0.mp3?Signature=own";
        QTest::newRow("other host: no signature") << "https://cdn.example.net/seg0.mp3"
                                                  << "https://cdn.example.net/seg0.mp3";
        QTest::newRow("scheme-relative other host") << "//cdn.example.net/seg0.mp3"
                                                    << "https://cdn.example.net/seg0.mp3";
        QTest::newRow("same host written whole") << "https://store.example.com/rec/a/seg0.mp3"
                                                 << "https://store.example.com/rec/a/seg0.mp3";
        QTest::newRow("file:") << "file:///etc/passwd" << QString();
        QTest::newRow("data:") << "data:audio/mpeg;base64,AAAA" << QString();
        QTest::newRow("ftp") << "ftp://store.example.com/seg0.mp3" << QString();
        QTest::newRow("dot-dot stays on the host") << "../../../../etc/passwd"
                                                   << "https://store.example.com/etc/passwd?Expires=9&Signature=abc";
    }

    void segmentAddresses()
    {
        QFETCH(QString, written);
        QFETCH(QString, address);
        const QUrl base(QStringLiteral("https://store.example.com/rec/a/list.m3u8?Expires=9&Signature=abc"));
        const HlsPlaylist list =
            parseHlsPlaylist(("#EXTM3U\n#EXTINF:4,\n" + written + "\n#EXT-X-ENDLIST\n").toUtf8(), base);
        if (address.isEmpty()) {
            QCOMPARE(list.error, QStringLiteral("this kind of playlist cannot be played here: an address in it is "
                                                "not http or https"));
            QVERIFY(list.segments.isEmpty());
            return;
        }
        QVERIFY2(list.error.isEmpty(), qPrintable(list.error));
        QCOMPARE(list.segments, QList<QUrl>{QUrl(address)});
    }

    // A master playlist is followed to its first audio rendition, else its first variant.
    void masterPlaylist()
    {
        const QUrl base(QStringLiteral("https://h/m.m3u8"));
        const HlsPlaylist variants = parseHlsPlaylist(
            "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nlow.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=2\nhigh.m3u8\n", base);
        QCOMPARE(variants.variant, QUrl(QStringLiteral("https://h/low.m3u8")));
        const HlsPlaylist rendition =
            parseHlsPlaylist("#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"en\",URI=\"audio/en.m3u8\"\n"
                             "#EXT-X-STREAM-INF:BANDWIDTH=1,AUDIO=\"a\"\nvideo.m3u8\n",
                             base);
        QCOMPARE(rendition.variant, QUrl(QStringLiteral("https://h/audio/en.m3u8")));
    }
};

QTEST_GUILESS_MAIN(TestAudioCheck)
#include "tst_audio_check.moc"
