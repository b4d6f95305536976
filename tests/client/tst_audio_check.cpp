// What the audio cache takes as the file, and how it reads playlists, without the network: the decision on the first
// bytes whatever the pieces they come in, and where a playlist's segments are fetched from (a signature never goes
// to another host, no address leaves http and https, none leads from a public host into a private network).
#include "client/qx_address_check.h"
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
    // The header bytes fix the frame length: 72 * 32000 / 16000 = 144, so 4 header bytes and 140
    // payload bytes put the next sync exactly where a reader computes it. A payload of another
    // size would break the chain and the body would no longer count as MP3.
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        QByteArray frame("\xFF\xF3\x48\xC4", 4);
        // The filler is the frame's number plus one, so no 0xFF appears in it for the small counts
        // used here and no false sync can be found inside a frame.
        frame += QByteArray(140, char(i + 1));
        // "Info" belongs behind the side information, which is 9 bytes for mono MPEG 2, hence
        // offset 4 + 9 = 13. Replacing four bytes by four keeps the frame at 144.
        if (i == 0 && summary)
            frame.replace(4 + 9, 4, "Info");
        out += frame;
    }
    return out;
}

// ADTS frames (AAC LC, 16 kHz mono) of 7 header bytes and `payload` bytes each.
QByteArray adtsFrames(int count, int payload = 60)
{
    // Frames are told apart by the length in their headers, so `payload` may be changed freely as
    // long as 7 + payload fits the 13-bit length field (at most 8191).
    QByteArray out;
    // The ADTS length counts the header too: with the default payload it is 67, not 60.
    const int length = 7 + payload;
    for (int i = 0; i < count; ++i) {
        // The length is spread over three bytes: the top 2 bits, the middle 8, and the low 3 in
        // the upper part of the sixth. For 67 these are 0, 8 and 3, so the sixth byte is (3 << 5)
        // | 0x1F = 0x7F. The third byte holds profile 1 (AAC LC) and rate index 8 (16 kHz), the
        // fourth one channel.
        const char header[7] = {char(0xFF),
                                char(0xF1),
                                char((1 << 6) | (8 << 2)),
                                char((1 << 6) | (length >> 11)),
                                char((length >> 3) & 0xFF),
                                char(((length & 7) << 5) | 0x1F),
                                char(0xFC)};
        out += QByteArray(header, 7) + QByteArray(payload, char(i + 1));
    }
    return out;
}

// MPEG-TS packets: the sync byte, then 187 bytes.
QByteArray tsPackets(int count)
{
    // The filler starts at 0x10 and rises by one a packet, so with the few packets used here it
    // stays below 0x47 and sync bytes appear just at multiples of 188.
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += '\x47' + QByteArray(187, char(0x10 + i));
    return out;
}

// ID3 tags one after another, `total` bytes of them.
QByteArray endlessTags(qsizetype total)
{
    // Each tag takes 10 header bytes and 90 of content, so the result is `total` rounded up to the
    // next hundred. Rows that stay under a bound must leave at least that much room, and theirs
    // leave 1000.
    QByteArray out;
    while (out.size() < total)
        out += id3v2Tag(90);
    return out;
}

} // namespace

// Each slot ending in _data builds the rows for the slot of the same name, which then runs once a
// row. The rows carry the expected verdict, and the bodies are built in memory by the helpers
// above, so no sample files are needed.
class TestAudioCheck : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { TestEnv::init(); }

    // In these rows framesStart says how much is compared: 0 or more is the exact offset of the
    // first frame, -2 leaves the offset out but still compares the summary length, and -1 compares
    // neither. For kinds other than MP3, AAC and FLAC both columns are ignored, whatever they
    // hold.
    void kindWhateverThePieces_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("type");
        // The kind travels as an int because the enum is not registered as a test data type; the
        // test casts the checker's answer the same way.
        QTest::addColumn<int>("kind");
        QTest::addColumn<qint64>("framesStart");
        // Length of the leading summary frame in bytes, 0 when the first frame is ordinary sound.
        QTest::addColumn<qint64>("summary");
        using K = AudioBodyCheck::Kind;
        QTest::newRow("frames") << frames(10, false) << QByteArray() << int(K::Mp3) << qint64(0) << qint64(0);
        QTest::newRow("summary frame first")
            << frames(10, true) << QByteArray() << int(K::Mp3) << qint64(0) << qint64(144);
        // The start is the sum of what is passed over: 310 for the first tag (300 + 10), 50 for
        // the second (40 + 10) and 50 zero bytes, so 410. The summary is then found at that place,
        // not at the start of the body.
        QTest::newRow("two tags and padding") << id3v2Tag(300) + id3v2Tag(40) + QByteArray(50, '\0') + frames(6, true)
                                              << QByteArray() << int(K::Mp3) << qint64(310 + 50 + 50) << qint64(144);
        // When the body ends, two frames in a row are proof enough. The next row shows that one is
        // not, as a sync pattern can turn up by chance in other data.
        QTest::newRow("two whole frames only")
            << frames(2, false) << QByteArray() << int(K::Mp3) << qint64(0) << qint64(0);
        QTest::newRow("a frame, then garbage")
            << frames(1, false) + QByteArray(500, 'x') << QByteArray() << int(K::NotAudio) << qint64(-1) << qint64(0);
        // The byte order mark before #EXTM3U must be passed over, or a playlist saved with one
        // would be refused as text.
        QTest::newRow("playlist text") << QByteArray("\xEF\xBB\xBF#EXTM3U\n#EXTINF:1,\na.mp3\n") << QByteArray()
                                       << int(K::Playlist) << qint64(-1) << qint64(0);
        // With bytes that say nothing, the content type decides. It is matched without regard to
        // case, and the charset parameter behind it is ignored.
        QTest::newRow("playlist by type") << QByteArray("whatever") << QByteArray("Audio/X-MpegURL; charset=utf-8")
                                          << int(K::Playlist) << qint64(-1) << qint64(0);
        // The explicit length 16 is needed because of the zero bytes in the literal; without it
        // the array would end after "RIFF". The same holds for the other signatures with zeros in
        // them.
        QTest::newRow("WAV") << QByteArray("RIFF\0\0\0\0WAVEfmt ", 16) + QByteArray(100, '\1') << QByteArray()
                             << int(K::Wav) << qint64(-1) << qint64(0);
        // A tag proves nothing by itself, since it can stand before anything: what follows it
        // decides, here and in the next row, where nothing follows.
        QTest::newRow("tag, then JSON") << id3v2Tag(40) + QByteArray("{\"code\":1}") << QByteArray() << int(K::NotAudio)
                                        << qint64(-1) << qint64(0);
        QTest::newRow("a lone tag") << id3v2Tag(40) << QByteArray() << int(K::NotAudio) << qint64(-1) << qint64(0);
        // Text that could still become #EXTM3U leaves the checker waiting for more, so it is the
        // end of the body that turns it into a refusal.
        QTest::newRow("short text") << QByteArray("#EXT") << QByteArray() << int(K::NotAudio) << qint64(-1)
                                    << qint64(0);
        // every format the players read
        QTest::newRow("ADTS") << adtsFrames(6) << QByteArray() << int(K::Aac) << qint64(0) << qint64(0);
        QTest::newRow("ADTS after a timestamp tag")
            << id3v2Tag(53) + adtsFrames(6) << QByteArray() << int(K::Aac) << qint64(63) << qint64(0);
        // Eight packets give eight sync bytes 188 apart; the next row shows that a body ending
        // after two is still taken.
        QTest::newRow("MPEG-TS") << tsPackets(8) << QByteArray() << int(K::MpegTs) << qint64(0) << qint64(0);
        QTest::newRow("MPEG-TS of two packets")
            << tsPackets(2) << QByteArray() << int(K::MpegTs) << qint64(0) << qint64(0);
        // A complete format chunk with no samples behind it: chunk size 16, PCM, one channel,
        // 0x3E80 = 16000 samples and as many bytes a second, 1 byte a sample block, 8 bits. A low
        // bit depth does not change the verdict.
        QTest::newRow("WAV, 8-bit") << QByteArray(
                                           "RIFF\0\0\0\0WAVEfmt \x10\0\0\0\1\0\1\0\x80\x3e\0\0\x80\x3e\0\0\1\0\x08\0",
                                           36)
                                    << QByteArray() << int(K::Wav) << qint64(0) << qint64(0);
        // From here on the signature is followed by filler of 0x01 bytes, which is no valid
        // content: the verdict rests on the opening bytes and does not vouch for the rest of the
        // file.
        QTest::newRow("Ogg") << QByteArray("OggS\0\x02", 6) + QByteArray(100, '\1') << QByteArray() << int(K::Ogg)
                             << qint64(0) << qint64(0);
        QTest::newRow("FLAC") << QByteArray("fLaC\0\0\0\x22", 8) + QByteArray(100, '\1') << QByteArray() << int(K::Flac)
                              << qint64(0) << qint64(0);
        // FLAC can stand behind an ID3 tag as well, and its start is compared: 40 + 10 = 50.
        QTest::newRow("FLAC after a tag") << id3v2Tag(40) + QByteArray("fLaC\0\0\0\x22", 8) + QByteArray(100, '\1')
                                          << QByteArray() << int(K::Flac) << qint64(50) << qint64(0);
        // The literal is split after \x20 on purpose: the "f" of "ftyp" is a hex digit, and joined
        // to the escape it would be read as part of the number.
        QTest::newRow("M4A") << QByteArray("\0\0\0\x20"
                                           "ftypM4A \0\0\0\0",
                                           16) +
                                    QByteArray(100, '\1')
                             << QByteArray() << int(K::Mp4) << qint64(0) << qint64(0);
        // the other containers the decoder reads sound from, by their signatures
        QTest::newRow("WebM (Opus)") << QByteArray("\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\xF7\x81\x01webm", 16) +
                                            QByteArray(100, '\1')
                                     << QByteArray() << int(K::Matroska) << qint64(0) << qint64(0);
        // FORM is a general wrapper, so the four letters at offset 8 decide. AIFF and AIFC there
        // mean sound, while the picture type in a later row is refused.
        QTest::newRow("AIFF") << QByteArray("FORM\0\0\x10\0AIFFCOMM", 16) + QByteArray(100, '\1') << QByteArray()
                              << int(K::Aiff) << qint64(0) << qint64(0);
        QTest::newRow("AIFF-C") << QByteArray("FORM\0\0\x10\0AIFCFVER", 16) + QByteArray(100, '\1') << QByteArray()
                                << int(K::Aiff) << qint64(0) << qint64(0);
        // RF64 is the WAV form for very large files, with its 32-bit size field filled with ones.
        // It must map to the same kind as RIFF, and that size must not be taken as a real length.
        QTest::newRow("WAV as RF64") << QByteArray("RF64\xFF\xFF\xFF\xFFWAVEds64", 16) + QByteArray(100, '\1')
                                     << QByteArray() << int(K::Wav) << qint64(0) << qint64(0);
        QTest::newRow("CAF") << QByteArray("caff\0\1\0\0desc", 12) + QByteArray(100, '\1') << QByteArray()
                             << int(K::Caf) << qint64(0) << qint64(0);
        QTest::newRow("WMA (ASF)") << QByteArray("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16) +
                                          QByteArray(100, '\1')
                                   << QByteArray() << int(K::Asf) << qint64(0) << qint64(0);
        // This signature is plain text, so it has to be recognized before the rule that refuses
        // bodies starting as text.
        QTest::newRow("AMR") << QByteArray("#!AMR\n") + QByteArray(100, '\x3C') << QByteArray() << int(K::Amr)
                             << qint64(0) << qint64(0);
        // a FORM that is no sound, and files that are no audio: refused, with what they are
        QTest::newRow("FORM of pictures") << QByteArray("FORM\0\0\x10\0ILBMBMHD", 16) + QByteArray(100, '\1')
                                          << QByteArray() << int(K::NotAudio) << qint64(-1) << qint64(0);
        // Refusing is not enough for such a body: the test also demands a reason that is not empty
        // for each NotAudio row.
        QTest::newRow("PNG picture") << QByteArray("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16) + QByteArray(100, '\1')
                                     << QByteArray() << int(K::NotAudio) << qint64(-1) << qint64(0);
        // Bytes that are clearly sound win over the declared type. In the next row the bytes are
        // no sound, and there the playlist type wins, so the two rows together fix the order of
        // the checks.
        QTest::newRow("MP3 typed as a playlist") << frames(10, false) << QByteArray("application/vnd.apple.mpegurl")
                                                 << int(K::Mp3) << qint64(0) << qint64(0);
        QTest::newRow("JSON typed as a playlist: read as one, to say why not")
            << QByteArray("{\"code\":1}") << QByteArray("audio/mpegurl") << int(K::Playlist) << qint64(-1) << qint64(0);
        // text at its first bytes, whatever its type says
        QTest::newRow("plain text") << QByteArray("Access denied for this object.") << QByteArray("audio/mpeg")
                                    << int(K::NotAudio) << qint64(-1) << qint64(0);
        // "G" is 0x47, the MPEG-TS sync byte. One match at offset 0 must not be enough, or short
        // error texts would pass as sound.
        QTest::newRow("text starting as a TS sync byte")
            << QByteArray("Gone") << QByteArray() << int(K::NotAudio) << qint64(-1) << qint64(0);
        // tags are passed over by their sizes, a cover picture of megabytes included; undecided past the bound: tags
        // that go on and on, or one that says it is larger
        QTest::newRow("a cover of 1.1 MB, then frames") << id3v2Tag(1100 * 1000) + frames(10, false) << QByteArray()
                                                        << int(K::Mp3) << qint64(1100 * 1000 + 10) << qint64(0);
        // The skipped sizes add up over several tags: 8,000,010 for the first and 50 for the
        // second put the frames at 8,000,060. The bound on tags must therefore stay above that.
        QTest::newRow("a cover of 8 MB and a second tag, then frames")
            << id3v2Tag(8 * 1000 * 1000) + id3v2Tag(40) + frames(10, true) << QByteArray() << int(K::Mp3)
            << qint64(8 * 1000 * 1000 + 10 + 50) << qint64(144);
        // Here no single tag is large; it is their sum that passes the bound. The next row reaches
        // it with one tag, whose stated size is enough to refuse it.
        QTest::newRow("ID3 tags past the bound, then frames")
            << endlessTags(AudioBodyCheck::kMaxTagBytes + 1000) + frames(10, false) << QByteArray() << int(K::NotAudio)
            << qint64(-1) << qint64(0);
        QTest::newRow("a tag larger than the bound") << id3v2Tag(AudioBodyCheck::kMaxTagBytes + 100) + frames(10, false)
                                                     << QByteArray() << int(K::NotAudio) << qint64(-1) << qint64(0);
        // The start depends on the bound and on the rounding in endlessTags, so -2 leaves it
        // uncompared; the summary length of 0 still is.
        QTest::newRow("tags within the bound, then frames")
            << endlessTags(AudioBodyCheck::kMaxTagBytes - 1000) + frames(10, false) << QByteArray() << int(K::Mp3)
            << qint64(-2) << qint64(0);
        // Bytes passed over as tags and bytes that are merely undecided have separate bounds. The
        // 2 MB tag is fine here, and the run of zeros behind it exceeds the smaller allowance, so
        // the frames after it come too late.
        QTest::newRow("a cover, then more undecided bytes than the bound")
            << id3v2Tag(2000 * 1000) + QByteArray(AudioBodyCheck::kMaxUndecidedBytes + 1000, '\0') + frames(10, false)
            << QByteArray() << int(K::NotAudio) << qint64(-1) << qint64(0);
    }

    // The same kind whether the body comes whole, byte by byte, or in pieces of 7 bytes.
    void kindWhateverThePieces()
    {
        // These names must match the columns of the data slot; a missing one or another type ends
        // the test at run time, not at compile time.
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, type);
        QFETCH(int, kind);
        QFETCH(qint64, framesStart);
        QFETCH(qint64, summary);
        // the bodies past the bound byte by byte would take long: in pieces of 7 they show the same
        const bool large = body.size() > 100000;
        // The casts give the three elements one type, which a braced list in a range-for needs.
        // Small bodies run as whole, 1 and 7 bytes; large ones as whole, 7 and 4096.
        for (const qsizetype piece : {body.size(), qsizetype(large ? 7 : 1), qsizetype(large ? 4096 : 7)}) {
            // A new checker for each piece size, since one carries its state from feed to feed and
            // a verdict once reached would leak into the next round.
            AudioBodyCheck check(type);
            qsizetype fed = 0;
            // Feeding stops with the first verdict, as a download would, so `fed` afterwards tells
            // how much was needed for it. The last piece may be shorter, because mid() stops at
            // the end of the body, while `fed` still grows by a full piece.
            for (; fed < body.size() && check.kind() == AudioBodyCheck::Kind::Undecided; fed += piece)
                check.feed(body.mid(fed, piece));
            // end() has to be called even after an early verdict: it settles bodies that ran out
            // while still undecided, such as a lone tag or "#EXT".
            QCOMPARE(int(check.end()), kind);
            if (kind == int(AudioBodyCheck::Kind::NotAudio))
                QVERIFY(!check.reason().isEmpty());
            // refused at the bound, not at the end of what came
            if (large && kind == int(AudioBodyCheck::Kind::NotAudio))
                QVERIFY2(fed <= AudioBodyCheck::kMaxTagBytes + piece, qPrintable(QString::number(fed)));
            // Only these three kinds have their start compared, and -1 switches that off for a
            // row.
            if (framesStart != -1 &&
                (kind == int(AudioBodyCheck::Kind::Mp3) || kind == int(AudioBodyCheck::Kind::Aac) ||
                 kind == int(AudioBodyCheck::Kind::Flac))) {
                if (framesStart >= 0)
                    QCOMPARE(check.framesStart(), framesStart);
                // Compared also for AAC and FLAC, where it has to be 0: a summary frame is a
                // matter of MP3.
                QCOMPARE(check.summaryFrameLength(), summary);
            }
        }
        // a kept copy of the same bytes is judged the same on open (its tags passed by seeking)
        if (type.isEmpty()) {
            // checkFile gets a path and no content type, so the rows whose verdict may rest on the
            // type are left out here. The directory and the copy in it are removed at the end of
            // the block.
            QTemporaryDir dir;
            const QString path = TestEnv::writeFile(dir, QStringLiteral("kept"), body);
            QCOMPARE(int(AudioBodyCheck::checkFile(path)), kind);
        }
    }

    // Segments are what can be appended into one file: MP3, AAC (ADTS) or MPEG-TS.
    void segmentsAreAppendableKinds_data()
    {
        // Formats with one header for the whole file are refused although the same bytes are
        // accepted as a complete body: a second WAV or Ogg file put behind the first would not
        // continue it.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("reason");
        using K = AudioBodyCheck::Kind;
        // A tag in front of a segment does no harm to its kind, for MP3 as for ADTS.
        QTest::newRow("MP3") << id3v2Tag(40) + frames(6, false) << int(K::Mp3) << QString();
        QTest::newRow("ADTS") << id3v2Tag(40) + adtsFrames(6) << int(K::Aac) << QString();
        QTest::newRow("TS") << tsPackets(6) << int(K::MpegTs) << QString();
        // A playlist inside a playlist is refused, so a segment cannot lead to a further round of
        // downloads.
        QTest::newRow("playlist") << QByteArray("#EXTM3U\n") << int(K::NotAudio) << QStringLiteral("a playlist");
        QTest::newRow("WAV") << QByteArray("RIFF\0\0\0\0WAVEfmt ", 16) + QByteArray(100, '\1') << int(K::NotAudio)
                             << QStringLiteral("a WAV file");
        QTest::newRow("Ogg") << QByteArray("OggS\0\x02", 6) + QByteArray(100, '\1') << int(K::NotAudio)
                             << QStringLiteral("an Ogg file");
        // "styp" opens a fragment of an MP4 stream, not a file of its own. It gets its own reason,
        // because it cannot be played without the header it belongs to.
        QTest::newRow("MP4 fragment") << QByteArray("\0\0\0\x18stypmsdh", 12) + QByteArray(100, '\1')
                                      << int(K::NotAudio) << QStringLiteral("a fragment of an MP4 file");
    }

    void segmentsAreAppendableKinds()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, kind);
        QFETCH(QString, reason);
        // The type given here is that of a playlist, which some servers send for the segments too.
        // In Segment mode it must not turn them into playlists, as it can for a whole body.
        AudioBodyCheck check("application/vnd.apple.mpegurl", AudioBodyCheck::Accept::Segment);
        check.feed(body);
        // The second comparison below is exact: accepted kinds must leave the reason empty,
        // refused ones must give the wording that is shown.
        QCOMPARE(int(check.end()), kind);
        QCOMPARE(check.reason(), reason);
    }

    // A local copy is read past its tag by seeking: a large tag costs no reading. A tag past the bound is refused
    // as it is when downloaded.
    void fileWithLargeTag()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.mp3"));
        // QVERIFY returns from the lambda, not from the test, so the lambda must return nothing
        // and the checks below still run after a failed open. The file is closed, and its bytes
        // written out, when the lambda ends; checkFile would otherwise read a partial file.
        const auto write = [&path](const QByteArray &bytes) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
        };
        // The same path is written again for each case, and Truncate takes away the rest of the
        // longer file before it.
        write(id3v2Tag(AudioBodyCheck::kMaxUndecidedBytes - 1000) + frames(8, true));
        QCOMPARE(AudioBodyCheck::checkFile(path), AudioBodyCheck::Kind::Mp3);
        write(id3v2Tag(5 * 1024 * 1024) + frames(8, true));
        QCOMPARE(AudioBodyCheck::checkFile(path), AudioBodyCheck::Kind::Mp3);
        write(id3v2Tag(AudioBodyCheck::kMaxTagBytes + 100) + frames(8, true));
        QCOMPARE(AudioBodyCheck::checkFile(path), AudioBodyCheck::Kind::NotAudio);
        // A file that cannot be opened gives Undecided, not NotAudio: nothing is known about its
        // content, and a caller can tell this from a file that was read and refused.
        QCOMPARE(AudioBodyCheck::checkFile(dir.filePath(QStringLiteral("missing"))), AudioBodyCheck::Kind::Undecided);
    }

    void segmentAddresses_data()
    {
        // Each row is one segment line as written in the playlist, with either the address it must
        // become or the reason it is refused, so one of the last two columns is empty.
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("address"); // "" when refused
        QTest::addColumn<QString>("error");   // why, when refused
        const QString notHttp = QStringLiteral("an address in it is not http or https");
        // Builds the expected wording for a refused host. The host is given as the parser writes
        // it back, which may differ from the playlist's spelling.
        const auto inside = [](const QString &host) {
            return QStringLiteral("an address in it is refused: %1 is the machine itself or on a private network, and "
                                  "store.example.com is not")
                .arg(host);
        };
        const QString base = QStringLiteral("https://store.example.com/rec/a/list.m3u8?Expires=9&Signature=abc");
        // A relative name is resolved against the playlist's folder and takes over the playlist's
        // query, since a signed store would refuse the segment without it.
        QTest::newRow("relative name") << "seg0.mp3"
                                       << "https://store.example.com/rec/a/seg0.mp3?Expires=9&Signature=abc"
                                       << QString();
        QTest::newRow("absolute path, same host")
            << "/rec/b/seg0.mp3"
            << "https://store.example.com/rec/b/seg0.mp3?Expires=9&Signature=abc" << QString();
        // A query of the segment's own replaces the playlist's whole query; the two are not
        // merged, so Expires is gone as well.
        QTest::newRow("own query kept") << "seg0.mp3?Signature=own"
                                        << "https://store.example.com/rec/a/seg0.mp3?Signature=own" << QString();
        QTest::newRow("other host: no signature") << "https://cdn.example.net/seg0.mp3"
                                                  << "https://cdn.example.net/seg0.mp3" << QString();
        // The scheme comes from the playlist, the host from the line. What counts for the
        // signature is the resulting host, so none is added.
        QTest::newRow("scheme-relative other host") << "//cdn.example.net/seg0.mp3"
                                                    << "https://cdn.example.net/seg0.mp3" << QString();
        // An address written out in full is taken as it stands, even on the playlist's own host:
        // the query is passed on to relative addresses and paths alone.
        QTest::newRow("same host written whole") << "https://store.example.com/rec/a/seg0.mp3"
                                                 << "https://store.example.com/rec/a/seg0.mp3" << QString();
        QTest::newRow("file:") << "file:///etc/passwd" << QString() << notHttp;
        QTest::newRow("data:") << "data:audio/mpeg;base64,AAAA" << QString() << notHttp;
        // The host is the playlist's own, yet the scheme is enough for the refusal.
        QTest::newRow("ftp") << "ftp://store.example.com/seg0.mp3" << QString() << notHttp;
        // from a public host, nothing inside the machine or a private network
        QTest::newRow("loopback") << "http://127.0.0.1:8080/seg0.mp3" << QString() << inside("127.0.0.1");
        // 127.1 is a valid short form of 127.0.0.1. The message shows the full form, so the check
        // works on the normalized host and not on the text of the line.
        QTest::newRow("loopback, short form") << "http://127.1/seg0.mp3" << QString() << inside("127.0.0.1");
        QTest::newRow("cloud metadata") << "http://169.254.169.254/latest/meta-data/" << QString()
                                        << inside("169.254.169.254");
        QTest::newRow("LAN") << "https://192.168.1.20/seg0.mp3" << QString() << inside("192.168.1.20");
        QTest::newRow("localhost") << "http://localhost:631/seg0.mp3" << QString() << inside("localhost");
        // The brackets belong to the URL syntax and are no part of the host, hence "::1" in the
        // message.
        QTest::newRow("IPv6 loopback") << "http://[::1]/seg0.mp3" << QString() << inside("::1");
        // Steps above the root are dropped when the address is resolved, so this becomes a plain
        // path on the same host and keeps the signature; it does not reach a local file.
        QTest::newRow("dot-dot stays on the host")
            << "../../../../etc/passwd"
            << "https://store.example.com/etc/passwd?Expires=9&Signature=abc" << QString();
    }

    void segmentAddresses()
    {
        QFETCH(QString, written);
        QFETCH(QString, address);
        QFETCH(QString, error);
        const QUrl base(QStringLiteral("https://store.example.com/rec/a/list.m3u8?Expires=9&Signature=abc"));
        // The line is put into the smallest complete playlist, one segment of 4 seconds and the
        // end mark, so an error can come from nothing but the address.
        const HlsPlaylist list =
            parseHlsPlaylist(("#EXTM3U\n#EXTINF:4,\n" + written + "\n#EXT-X-ENDLIST\n").toUtf8(), base);
        // One refused address fails the whole playlist. The segment list must be empty too, so
        // that a caller who overlooks the error has nothing to fetch.
        if (address.isEmpty()) {
            QCOMPARE(list.error, QStringLiteral("this kind of playlist cannot be played here: ") + error);
            QVERIFY(list.segments.isEmpty());
            return;
        }
        QVERIFY2(list.error.isEmpty(), qPrintable(list.error));
        QCOMPARE(list.segments, QList<QUrl>{QUrl(address)});
    }

    // What counts as the machine itself or a private network, in the forms an address may take.
    void localOrPrivateHosts_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("inside");
        const QList<std::pair<const char *, bool>> rows = {
            {"http://127.0.0.1/", true},
            {"http://127.8.9.10/", true},
            {"http://127.1/", true},
            {"http://2130706433/", true},
            {"http://0x7f.0.0.1/", true},
            {"http://0.0.0.0/", true},
            {"http://10.20.30.40/", true},
            {"http://172.16.0.1/", true},
            {"http://172.31.255.255/", true},
            {"http://172.32.0.1/", false},
            {"http://192.168.0.1/", true},
            {"http://192.169.0.1/", false},
            {"http://169.254.169.254/", true},
            {"http://[::1]/", true},
            {"http://[::]/", true},
            {"http://[fe80::1]/", true},
            {"http://[fc00::1]/", true},
            {"http://[fd12:3456::1]/", true},
            {"http://[::ffff:10.0.0.1]/", true},
            {"http://[::ffff:8.8.8.8]/", false},
            {"http://localhost/", true},
            {"http://LocalHost./", true},
            {"http://api.localhost/", true},
            {"http://8.8.8.8/", false},
            {"http://[2001:db8::1]/", false},
            {"https://store.example.com/", false},
            {"http://localhost.example/", false},
        };
        // The URL is also the row's name, so a failure shows at once which form was misjudged.
        for (const auto &[url, inside] : rows)
            QTest::newRow(url) << QString::fromLatin1(url) << inside;
    }

    void localOrPrivateHosts()
    {
        QFETCH(QString, url);
        QFETCH(bool, inside);
        // The function expects a host as QUrl returns it, without brackets and with the short and
        // numeric IPv4 forms already expanded.
        QCOMPARE(isLocalOrPrivateHost(QUrl(url).host()), inside);
        // from a public host it is refused; from a host inside it is not
        const QString why = unreachableFrom(QUrl(QStringLiteral("https://store.example.com/a.m3u8")), QUrl(url));
        // unreachableFrom answers with the reason, and an empty string means the address may be
        // fetched.
        QCOMPARE(why.isEmpty(), !inside);
        // A playlist that itself comes from the machine or the private network may point anywhere,
        // inside or outside, so local servers keep working. Both kinds of base are tried with each
        // row.
        QVERIFY(unreachableFrom(QUrl(QStringLiteral("https://127.0.0.1:8443/a.m3u8")), QUrl(url)).isEmpty());
        QVERIFY(unreachableFrom(QUrl(QStringLiteral("http://192.168.1.2/a.m3u8")), QUrl(url)).isEmpty());
    }

    // A master playlist is followed to its first audio rendition, else its first variant.
    void masterPlaylist()
    {
        const QUrl base(QStringLiteral("https://h/m.m3u8"));
        // The first variant in file order is taken, whatever the bandwidths: low.m3u8 with 1,
        // although high.m3u8 offers 2.
        const HlsPlaylist variants = parseHlsPlaylist(
            "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nlow.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=2\nhigh.m3u8\n", base);
        QCOMPARE(variants.variant, QUrl(QStringLiteral("https://h/low.m3u8")));
        // The rendition wins over the variant that refers to it, so the sound is fetched without
        // the video.
        const HlsPlaylist rendition =
            parseHlsPlaylist("#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"en\",URI=\"audio/en.m3u8\"\n"
                             "#EXT-X-STREAM-INF:BANDWIDTH=1,AUDIO=\"a\"\nvideo.m3u8\n",
                             base);
        QCOMPARE(rendition.variant, QUrl(QStringLiteral("https://h/audio/en.m3u8")));
        // a variant on the machine itself, from a public host, is not followed
        const HlsPlaylist inside =
            parseHlsPlaylist("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nhttp://10.0.0.7/low.m3u8\n",
                             QUrl(QStringLiteral("https://cdn.example/m.m3u8")));
        // The variant must be left invalid besides the error being set, so there is no address to
        // follow by mistake.
        QVERIFY(!inside.variant.isValid());
        QCOMPARE(inside.error,
                 QStringLiteral("this kind of playlist cannot be played here: an address in it is refused: "
                                "10.0.0.7 is the machine itself or on a private network, and cdn.example "
                                "is not"));
    }
};

// Runs with a core application alone, so the test needs no display.
QTEST_GUILESS_MAIN(TestAudioCheck)
#include "tst_audio_check.moc"
