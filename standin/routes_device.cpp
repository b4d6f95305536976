// Device, recording and summary routes of the stand-in (the dictionary pen's own are in routes_pen.cpp). The
// recordings carry spoken audio made from their transcripts (spoken_audio.h), so the transcript's times match what is
// heard; the stored files are named as the service names them ("<owner>/<folder>/<N>[-<suffix>].<ext>", N seconds
// before 2025-01-01 00:00 UTC+8) with transcript (.txt) and title (.title) companions, JSON recordings and entries of
// owners the app skips.
#include "audio_formats.h"
#include "pen_study.h"
#include "recordings.h"
#include "spoken_audio.h"
#include "standin.h"
#include "storage_address.h"
#include "tone.h"

#include <QTimer>
#include <QUrl>
#include <QtEndian>
#include <cmath>

namespace {

// Two seconds of a 440 Hz tone as a 16 kHz mono WAV file: recordings the stand-in has no text for.
QByteArray generatedWav()
{
    // The level 8000/32767 is about a quarter of the 16-bit full scale. The rate passed to the
    // tone and to the WAV header must be the same, or the pitch and length heard would change.
    return wavFile(tonePcm(16000, 2.0, 440.0, 8000.0 / 32767), 16000);
}

// Builds two paragraphs of two sentences, one speaker per paragraph. The number n goes into each
// sentence, so transcripts of different recordings can be told apart, and the same n gives the
// same bytes again.
QByteArray generatedTranscript(qint64 n)
{
    Json paragraphs = Json::array();
    for (int p = 0; p < 2; ++p) {
        Json sentences = Json::array();
        QString text;
        for (int k = 0; k < 2; ++k) {
            const QString sentence = QStringLiteral("第%1段第%2句，录音 %3。").arg(p + 1).arg(k + 1).arg(n);
            Json sj = Json::object();
            sj["text"] = sentence.toStdString();
            sj["begin_time"] = k * 1000;
            sj["end_time"] = k * 1000 + 900;
            sj["spk"] = p;
            sentences.push_back(sj);
            // The paragraph's text is the exact concatenation of its sentences, so both forms in
            // the JSON agree.
            text += sentence;
        }
        Json pj = Json::object();
        pj["text"] = text.toStdString();
        pj["sentences"] = sentences;
        paragraphs.push_back(pj);
    }
    return QByteArray::fromStdString(paragraphs.dump());
}

// One paragraph of a long transcript as JSON: 40 timed sentences of about half a second, the speaker changing every
// six sentences (the shape of hours of speech).
QByteArray longParagraph()
{
    // Sentence i starts at i * 540 ms and lasts 500 ms, which leaves a 40 ms gap before the next.
    // The speaker is (i / 6) % 4: sentences 0 to 5 have speaker 0, 6 to 11 speaker 1, and sentence
    // 24 is back at speaker 0.
    Json sentences = Json::array();
    std::string text;
    for (int i = 0; i < 40; ++i) {
        const std::string sentence = "This is sentence " + std::to_string(i + 1) + " of a long meeting. ";
        sentences.push_back(Json::object(
            {{"text", sentence}, {"begin_time", i * 540}, {"end_time", i * 540 + 500}, {"spk", (i / 6) % 4}}));
        text += sentence;
    }
    return QByteArray::fromStdString(Json::object({{"text", text}, {"sentences", sentences}}).dump());
}

// Seeds the device table on first use and returns a reference into the state. The flag is separate
// from the table, so deleting the last device does not bring the seeded ones back. The reference
// holds until something is inserted among the state's top-level members, so callers should fetch
// it late and not keep it.
Json &devices(Standin &s)
{
    // state is an ordered map: mark first, then take the reference (an insertion moves the members)
    if (!s.state.value("devicesSeeded", false)) {
        s.state["devicesSeeded"] = true;
        Json &d = s.table("devices");
        // rows read by position: 2 name, 3 id, 4 key, 6 type
        d.push_back(Json::array({1, 7, "我的录音笔", "860000000000001", "key-0001", "", "KVD"}));
        d.push_back(Json::array({2, 7, "词典笔", "860000000000002", "key-0002", "", "SPOTTING"}));
        // This insertion can move the devices table, so d must not be used from here on; the
        // return fetches the table again.
        Json &status = s.state["deviceStatus"];
        // The key is the device id found at position 3 of the rows above; /checkdevicestatus joins
        // the two by it.
        status["860000000000001"] = Json::object({{"status", "online"}, {"battery", "85"}});
        status["860000000000002"] = Json::object({{"status", "offline"}, {"battery", "42"}});
    }
    return s.table("devices");
}

// ---- recordings --------------------------------------------------------------------------------------------------

// One seeded recording: its stored name, its transcript and how it is stored.
struct SeedRecording
{
    // The first part of the stored path: a device id, or "APP". /getdevrecordex filters by it.
    const char *owner;
    // By the naming rule a larger number is an earlier recording: 1003600 s is 11 days 14:46:40,
    // which gives 2024-12-20 09:13:20.
    qint64 n;
    const char *suffix; // "" or "-<suffix>"
    const char *ext;    // mp3, m3u8 or json
    const char *voice;
    // One inner list of sentences per paragraph. Empty for the pen's entries, which have nothing
    // to speak.
    QList<QStringList> paragraphs;
    // Handed to the speech together with the paragraphs. In the seeds it is either empty or has
    // one number per paragraph.
    QList<int> speakers;
    // Decides what seededContent() serves and which companions files() lists. ParagraphTxt has a
    // .txt of timed paragraphs as JSON, PlainTxt a .txt of bare lines. With OwnJson the recording
    // itself is the timed transcript, and with PenJson it is a pen entry; neither of these two
    // gets a .txt.
    enum Transcript { ParagraphTxt, PlainTxt, OwnJson, PenJson } transcript;
    const char *title; // a .title companion when not empty
};

// Built on the first call and kept for the life of the program, so references to the seeds stay
// valid. A new seed needs no other registration: listing, content and speech preparation all walk
// this list.
const QList<SeedRecording> &seedRecordings()
{
    static const QList<SeedRecording> seeds = {
        {"860000000000001",
         1003600,
         "-1",
         "mp3",
         "cmn",
         {{QStringLiteral("大家好，今天我们讨论下一季度的产品计划。"), QStringLiteral("首先请市场部介绍用户反馈。")},
          {QStringLiteral("用户希望录音笔的续航更长。"), QStringLiteral("另外，转写的准确率也要继续提高。")}},
         {0, 1},
         SeedRecording::ParagraphTxt,
         "产品周会"},
        {"APP",
         1005000,
         "",
         "mp3",
         "en",
         {{QStringLiteral("Reminder for the team."), QStringLiteral("Please review the design document before Friday."),
           QStringLiteral("The release is planned for next month.")}},
         {},
         SeedRecording::PlainTxt,
         ""},
        {"860000000000002", 1006000, "", "json", "", {}, {}, SeedRecording::PenJson, ""},
        {"860000000000001",
         1010000,
         "",
         "mp3",
         "cmn",
         {{QStringLiteral("这是一段日程安排的备忘录。"), QStringLiteral("明天上午十点和设计团队开会。"),
           QStringLiteral("下午三点提交季度报告。")}},
         {},
         SeedRecording::ParagraphTxt,
         ""},
        {"860000000000001",
         1090000,
         "-2",
         "mp3",
         "cmn",
         {{QStringLiteral("客户访谈记录。"), QStringLiteral("客户对新版本的界面很满意。")},
          {QStringLiteral("他们建议增加导出功能。")}},
         {0, 1},
         SeedRecording::ParagraphTxt,
         "客户访谈"},
        {"APP",
         1095000,
         "",
         "m3u8",
         "en",
         {{QStringLiteral("This voice note was recorded in the app."), QStringLiteral("It is played as a playlist.")}},
         {},
         SeedRecording::ParagraphTxt,
         ""},
        {"860000000000002", 1100000, "", "json", "", {}, {}, SeedRecording::PenJson, ""},
        {"APP",
         1185000,
         "",
         "json",
         "en",
         {{QStringLiteral("A transcript kept as its own recording."), QStringLiteral("It has no audio of its own.")}},
         {},
         SeedRecording::OwnJson,
         ""},
    };
    return seeds;
}

// The path without its extension, for example "860000000000001/rec/1003600-1". The recording and
// its .txt and .title companions differ only in what follows it.
QString seedStem(const SeedRecording &r)
{
    return QStringLiteral("%1/rec/%2%3").arg(QLatin1String(r.owner)).arg(r.n).arg(QLatin1String(r.suffix));
}

// The dictionary pen's entries: a source text and its translation.
QByteArray penEntry(qint64 n)
{
    // The text depends only on whether n is even, so the same entry gives the same bytes when it
    // is listed and when it is fetched.
    Json e = Json::object();
    if (n % 2 == 0) {
        e["srcText"] = "Knowledge is power.";
        e["transText"] = "知识就是力量。";
    } else {
        e["srcText"] = "The quick brown fox jumps over the lazy dog.";
        e["transText"] = "敏捷的棕色狐狸跳过了懒狗。";
    }
    return QByteArray::fromStdString(e.dump());
}

// One segment of a recording stored as an HLS playlist: its bytes and its playing time.
struct PlaylistSegment
{
    QByteArray bytes;
    double seconds = 0;
};

// The length and playing time of the MPEG audio Layer III frame at b (4 bytes there); length 0 when there is none.
std::pair<qsizetype, double> mp3FrameAt(const unsigned char *b)
{
    // The first row holds the MPEG-1 Layer III bit rates in kbit/s, the second those of MPEG-2 and
    // 2.5. Index 0 (free format) and 15 are refused below, so a valid index stays within the 15
    // columns.
    static const int kKbps[2][15] = {{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
                                     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
    static const int kRates[3] = {44100, 48000, 32000};
    // Version 3 is MPEG-1, 2 is MPEG-2, 0 is MPEG-2.5 and 1 is reserved.
    const int version = (b[1] >> 3) & 3, bitrate = b[2] >> 4, rate = (b[2] >> 2) & 3;
    // A frame needs eleven set sync bits, a known version, the layer bits of Layer III and usable
    // bit rate and sample rate indexes. The returned length 0 tells playlistSegments() to stop
    // walking.
    if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0 || version == 1 || ((b[1] >> 1) & 3) != 1 || bitrate == 0 ||
        bitrate == 15 || rate == 3)
        return {0, 0};
    const bool mpeg1 = version == 3;
    // MPEG-2 halves the MPEG-1 sample rate and MPEG-2.5 quarters it: 44100 becomes 22050 or 11025.
    const int hz = kRates[rate] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    // The division rounds down before the padding byte is added. For the bytes FF FB 90 (MPEG-1,
    // 128 kbit/s, 44100 Hz, no padding) this is 144 * 128000 / 44100 = 417 bytes, and the frame
    // plays 1152 / 44100 s, about 26 ms.
    const qsizetype length =
        (mpeg1 ? 144 : 72) * qsizetype(kKbps[mpeg1 ? 0 : 1][bitrate]) * 1000 / hz + ((b[2] >> 1) & 1);
    return {length, (mpeg1 ? 1152.0 : 576.0) / hz};
}

// The ID3v2.4 tag an HLS packed-audio segment starts with: the time of its first sample (90 kHz clock).
QByteArray segmentTimestampTag(double seconds)
{
    QByteArray owner("com.apple.streaming.transportStreamTimestamp");
    // A PRIV frame separates its owner text from its data by a zero byte, which the constructor
    // from a C string leaves out.
    owner.append('\0');
    QByteArray stamp(8, '\0');
    // The stamp is a 33-bit clock value in eight big-endian bytes: 1.5 s becomes 135000. The mask
    // makes it wrap after 2^33 ticks, about 26.5 hours.
    qToBigEndian<quint64>(quint64(std::llround(seconds * 90000.0)) & 0x1FFFFFFFFull, stamp.data());
    const QByteArray body = owner + stamp;
    // ID3 sizes carry seven bits per byte with the top bit clear, so that they can't look like an
    // MPEG sync: 200 becomes 00 00 01 48.
    const auto syncsafe = [](qsizetype n) {
        const char bytes[4] = {char((n >> 21) & 0x7F), char((n >> 14) & 0x7F), char((n >> 7) & 0x7F), char(n & 0x7F)};
        return QByteArray(bytes, 4);
    };
    const QByteArray frame = QByteArray("PRIV") + syncsafe(body.size()) + QByteArray(2, '\0') + body;
    // Both sizes leave out their own ten-byte header. The body is 44 + 1 + 8 = 53 bytes, the frame
    // 63 and the whole tag 73. The explicit length 6 is needed because the literal contains zero
    // bytes.
    return QByteArray("ID3\x04\x00\x00", 6) + syncsafe(frame.size()) + frame;
}

// A spoken recording as the segments of an HLS playlist of packed MP3 audio: its frames cut into three runs, each
// after a timestamp tag. Audio that is not MP3 (no LAME here) stays one segment as it is.
QList<PlaylistSegment> playlistSegments(const SpokenRecording &audio)
{
    const auto *b = reinterpret_cast<const unsigned char *>(audio.audio.constData());
    const qsizetype n = audio.audio.size();
    QList<qsizetype> starts;
    QList<double> times;
    double t = 0;
    // Walks from frame header to frame header, noting where each frame starts in bytes and in
    // seconds. The bound leaves the four bytes mp3FrameAt() reads. Audio of another type never
    // enters the loop, and the first position without a frame ends it, so starts may cover only
    // the front of the data.
    for (qsizetype i = 0; audio.mime == "audio/mpeg" && i + 4 <= n;) {
        const auto [length, seconds] = mp3FrameAt(b + i);
        if (!length)
            break;
        starts << i;
        times << t;
        t += seconds;
        i += length;
    }
    constexpr int kSegments = 3;
    // With fewer frames than segments a run would be empty, and with none times[first] would be
    // out of range; the audio then stays whole and gets no timestamp tag.
    if (starts.size() < kSegments)
        return {PlaylistSegment{audio.audio, 0.001 * double(n) / 4.0}};
    QList<PlaylistSegment> segments;
    for (int k = 0; k < kSegments; ++k) {
        // Each run begins where the one before it ended, so no frame is lost or doubled: 100
        // frames give 0-33, 33-66 and 66-100, the upper end excluded. Cutting at frame starts lets
        // each segment be decoded from its first byte.
        const qsizetype first = starts.size() * k / kSegments, next = starts.size() * (k + 1) / kSegments;
        // The last run goes to the end of the data, so bytes after the last recognised frame are
        // kept.
        const qsizetype from = k == 0 ? 0 : starts[first], to = next < starts.size() ? starts[next] : n;
        // The last run has no following frame to take a time from, so it ends at the total t.
        const double end = next < times.size() ? times[next] : t;
        segments << PlaylistSegment{segmentTimestampTag(times[first]) + audio.audio.mid(from, to - from),
                                    end - times[first]};
    }
    return segments;
}

// The playlist of a recording's segments, named relative to the playlist ("<name>.m3u8.<i>.mp3"), so that they
// are fetched with the playlist's own signed query.
QByteArray playlistText(const QList<PlaylistSegment> &segments, const QString &name)
{
    // The target duration must be a whole number that no segment exceeds, hence the longest one
    // rounded up: 2.3 s gives 3.
    double longest = 0;
    for (const PlaylistSegment &segment : segments)
        longest = std::max(longest, segment.seconds);
    QString text = QStringLiteral("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:%1\n#EXT-X-PLAYLIST-TYPE:VOD\n")
                       .arg(int(std::ceil(longest)));
    // The encoded name is filled in last, so percent signs in it are not taken for placeholders.
    // For "1095000" the first segment is "1095000.m3u8.0.mp3", the form that seededContent() takes
    // apart again.
    for (qsizetype i = 0; i < segments.size(); ++i)
        text += QStringLiteral("#EXTINF:%1,\n%2\n")
                    .arg(segments[i].seconds, 0, 'f', 3)
                    .arg(QString::fromLatin1(QUrl::toPercentEncoding(name + QStringLiteral(".m3u8.%1.mp3").arg(i))));
    text += QStringLiteral("#EXT-X-ENDLIST\n");
    return text.toUtf8();
}

// What a stored file holds: bytes and their content type.
struct StoredContent
{
    QByteArray body;
    QByteArray mime;
};

// Preparation and serving both go through here, so they ask for the speech with identical
// arguments.
SpokenRecording spoken(const SeedRecording &r)
{
    return spokenRecording(r.paragraphs, QLatin1String(r.voice), r.speakers);
}

// Sentences are joined by a space and paragraphs by a line break; speakers and times are not part
// of this form.
QString plainText(const QList<QStringList> &paragraphs)
{
    QStringList lines;
    for (const QStringList &p : paragraphs)
        lines << p.join(QLatin1Char(' '));
    return lines.join(QLatin1Char('\n'));
}

// A stored file's address: its own path under "/audiofile/", with a signed query.
QString audioUrl(Standin &s, const QString &file)
{
    // The prefix has to stay the same as the one the "/audiofile/" prefix route passes to
    // storagePath(), or the listed addresses would not lead back to the file name.
    return storageAddress(QStringLiteral("%1://%2").arg(s.scheme(), s.host()), QStringLiteral("/audiofile/"), file);
}

// The content of a seeded file, or nullopt when the file is not one of the seeds.
std::optional<StoredContent> seededContent(const QString &file)
{
    for (const SeedRecording &r : seedRecordings()) {
        const QString stem = seedStem(r);
        // The dot closes the stem: without it "1003600-1" would also match a file named
        // "1003600-10.mp3".
        if (!file.startsWith(stem + QLatin1Char('.')))
            continue;
        // Everything after the stem's dot, which may contain further dots, as in "m3u8.0.mp3".
        const QString ext = file.mid(stem.size() + 1);
        // Answered for a seed without a title as well, with an empty body; files() does not list
        // such a companion.
        if (ext == QLatin1String("title"))
            return StoredContent{QByteArray(r.title), "text/plain; charset=utf-8"};
        // Has to come before the speech below: a pen entry has neither paragraphs nor a voice.
        if (r.transcript == SeedRecording::PenJson)
            return StoredContent{penEntry(r.n), "application/json"};
        // Needed even when a transcript is asked for, because the sentence times in
        // audio.paragraphs come from the spoken audio.
        const SpokenRecording audio = spoken(r);
        if (ext == QLatin1String("txt") || r.transcript == SeedRecording::OwnJson) {
            const QByteArray text = r.transcript == SeedRecording::PlainTxt
                                        ? plainText(r.paragraphs).toUtf8()
                                        : QByteArray::fromStdString(audio.paragraphs.dump());
            return StoredContent{text, r.transcript == SeedRecording::OwnJson ? "application/json"
                                                                              : "text/plain; charset=utf-8"};
        }
        // The playlist and its segments are cut again from the same audio on each request, so
        // nothing has to be stored between fetching the playlist and its parts.
        if (ext == QLatin1String("m3u8") || ext.startsWith(QLatin1String("m3u8."))) {
            const QList<PlaylistSegment> segments = playlistSegments(audio);
            if (ext == QLatin1String("m3u8"))
                return StoredContent{playlistText(segments, stem.section(QLatin1Char('/'), -1)),
                                     "application/vnd.apple.mpegurl"};
            // "m3u8.<i>.mp3": one segment
            bool ok = false;
            // The middle part of "m3u8.<i>.mp3". A missing or non-numeric index leaves ok false,
            // and an index past the last segment counts as no such file.
            const int i = ext.section(QLatin1Char('.'), 1, 1).toInt(&ok);
            if (!ok || i < 0 || i >= segments.size() || !ext.endsWith(QLatin1String(".mp3")))
                return std::nullopt;
            return StoredContent{segments[i].bytes, audio.mime};
        }
        // mp3, and the segment of a playlist
        return StoredContent{audio.audio, audio.mime};
    }
    return std::nullopt;
}

// The size is the caller's to supply; it should be the byte count that is served for the file. The
// name is the part after the last slash.
Json fileEntry(const QString &file, qint64 size)
{
    Json e = Json::object();
    e["file"] = file.toStdString();
    e["name"] = file.section(QLatin1Char('/'), -1).toStdString();
    e["size"] = size;
    return e;
}

// The stored files in the order the service lists them: by folder, then by name.
Json &files(Standin &s)
{
    // The flag keeps the table from being filled again once files have been deleted, even down to
    // an empty list.
    if (!s.state.value("filesSeeded", false)) {
        s.state["filesSeeded"] = true;
        QList<Json> entries;
        for (const SeedRecording &r : seedRecordings()) {
            const QString stem = seedStem(r);
            const QString recording = stem + QLatin1Char('.') + QLatin1String(r.ext);
            // Dereferenced without a check: the name is made from the seed's own stem and
            // extension, which seededContent() recognises. For an m3u8 seed the size is that of
            // the playlist text; its segments get no entries.
            entries << fileEntry(recording, seededContent(recording)->body.size());
            if (r.transcript == SeedRecording::ParagraphTxt || r.transcript == SeedRecording::PlainTxt)
                entries << fileEntry(stem + QStringLiteral(".txt"),
                                     seededContent(stem + QStringLiteral(".txt"))->body.size());
            // The length counts bytes, as in the served body: the four characters of "产品周会" are 12
            // bytes in UTF-8.
            if (*r.title)
                entries << fileEntry(stem + QStringLiteral(".title"), qstrlen(r.title));
        }
        // files of owners the app leaves out
        entries << fileEntry(QStringLiteral("audiofiles/rec/1003600.mp3"), 4096);
        entries << fileEntry(QStringLiteral("summary/rec/1003600.md"), 100);
        // The owner is left out of the comparison, so files of different owners mix: the key is
        // the second path part, then all that follows it. As '-' sorts before '.', "1003600-1.mp3"
        // comes before "1003600.mp3". Paging in /getdevrecordex relies on this order staying
        // fixed.
        std::stable_sort(entries.begin(), entries.end(), [](const Json &a, const Json &b) {
            const QString fa = QString::fromStdString(a["file"].get<std::string>()),
                          fb = QString::fromStdString(b["file"].get<std::string>());
            const int c = QString::compare(fa.section(QLatin1Char('/'), 1, 1), fb.section(QLatin1Char('/'), 1, 1));
            return c != 0 ? c < 0
                          : QString::compare(fa.section(QLatin1Char('/'), 2), fb.section(QLatin1Char('/'), 2)) < 0;
        });
        Json &f = s.table("files");
        for (const Json &e : entries)
            f.push_back(e);
    }
    return s.table("files");
}

} // namespace

// Sets an override that the stored-file routes serve ahead of a seeded file of the same name. The
// listing is left alone: a listed size does not change, and a name not listed before does not
// appear.
void setStoredFileContent(Standin &s, const QString &file, const QByteArray &body)
{
    s.state["fileContent"][file.toStdString()] = body.toStdString();
}

// Looks at the seeds alone and ignores overrides; a name that is no seed gives an empty array.
QByteArray seededRecordingAudio(const QString &file)
{
    const auto content = seededContent(file);
    return content ? content->body : QByteArray();
}

// Runs the speech for the seeds that have text ahead of any request. The results are dropped here,
// as the call is made for its side effects; pen entries are skipped because they have no
// paragraphs.
void prepareSpokenRecordings()
{
    for (const SeedRecording &r : seedRecordings())
        if (!r.paragraphs.isEmpty())
            spoken(r);
    prepareAudioFormats();
}

namespace {

// The recording pen's flows, by category.
Json recordingFlowCatalogue()
{
    // The adjacent raw strings join into one JSON array of categories, each with a "name" and its
    // "flows". flowTitleOf() depends on exactly this nesting.
    return Json::parse(R"([{"name":"会议","flows":[{"flow":"meeting-summary","title":"会议纪要"},)"
                       R"({"flow":"todo-list","title":"待办事项"}]},)"
                       R"({"name":"学习","flows":[{"flow":"study-notes","title":"学习笔记"}]}])");
}

// The shown name of a flow of either pen's catalogue; the identifier itself for an unknown flow.
std::string flowTitleOf(const std::string &flow)
{
    for (const Json &catalogue : {recordingFlowCatalogue(), penFlowCatalogue()})
        for (const Json &category : catalogue)
            for (const Json &item : category.value("flows", Json::array()))
                if (item.value("flow", "") == flow)
                    return item.value("title", flow);
    return flow;
}

// Registers the handlers, which keep a reference to s, so s has to outlive them. Where
// requireToken() returns false the handler leaves without sending anything further. Data lives in
// s.state, so what one route changes the others see at the next request.
void registerDeviceRoutes(Standin &s)
{
    s.route("GET", QStringLiteral("/getdevices"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        Json body = Json::object();
        body["devices"] = devices(s);
        Standin::sendOk(r, body);
    });
    // statuses and battery levels are kept per device (state "deviceStatus"); an unknown one is offline
    s.route("GET", QStringLiteral("/checkdevicestatus"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        const std::string id = req.param(QStringLiteral("devid")).toStdString();
        // The device must be in the table first; a status entry alone does not make it known.
        for (const Json &row : devices(s))
            if (row.size() > 3 && row[3] == id) {
                // A device added by /adddevice gets no entry here, so it reports offline with
                // battery "unknown".
                const Json &known = s.state["deviceStatus"];
                Json body = Json::object();
                body["msg"] =
                    known.contains(id) ? known[id] : Json::object({{"status", "offline"}, {"battery", "unknown"}});
                Standin::sendOk(r, body);
                return;
            }
        Standin::sendError(r, 1, QStringLiteral("no such device"));
    });
    s.route("GET", QStringLiteral("/adddevice"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        const QString id = req.param(QStringLiteral("devid"));
        // Only the length is checked, not that the characters are digits.
        if (id.size() != 15) {
            Standin::sendError(r, 1, QStringLiteral("设备号无效"));
            return;
        }
        // Adding a known device again just renames it: its row id, key and type stay, and no
        // second row appears.
        for (Json &row : devices(s))
            if (row[3] == id.toStdString()) {
                row[2] = req.param(QStringLiteral("devdesc")).toStdString();
                Standin::sendOk(r);
                return;
            }
        // The two seeded rows have ids 1 and 2, hence the 3. The id is drawn before devices(s) is
        // called, so the table reference is fetched after any change to the state.
        const qint64 rowId = s.nextId("device", 3);
        // The order of the values is the row layout that readers index by position: 2 name, 3 id,
        // 4 key, 6 type.
        devices(s).push_back(
            Json::array({rowId, 7, req.param(QStringLiteral("devdesc")).toStdString(), id.toStdString(), "key-new", "",
                         req.param(QStringLiteral("devtype")).toStdString()}));
        Standin::sendOk(r);
    });
    s.route("GET", QStringLiteral("/deldevice"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        Json &d = devices(s);
        for (auto it = d.begin(); it != d.end(); ++it)
            if ((*it)[3] == req.param(QStringLiteral("devid")).toStdString()) {
                // Erasing invalidates the iterator, so the loop must not go on. The entry in
                // "deviceStatus" stays: a seeded device that is deleted and added again reports
                // its old status.
                d.erase(it);
                Standin::sendOk(r);
                return;
            }
        Standin::sendError(r, 1, QStringLiteral("设备不存在"));
    });
    s.route("GET", QStringLiteral("/checkfota"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        // Only the type "KVD" has an update; any other type, or none, gets the error.
        if (req.param(QStringLiteral("devtype")) == QLatin1String("KVD")) {
            Json body = Json::object();
            body["data"] = "fota/KVD/v2.1.0.bin";
            Standin::sendOk(r, body);
        } else {
            Standin::sendError(r, 1, QStringLiteral("no update"));
        }
    });
    s.route("GET", QStringLiteral("/devfotarequest"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        if (req.param(QStringLiteral("otapath")).isEmpty())
            Standin::sendError(r, 1, QStringLiteral("no firmware"));
        else
            Standin::sendOk(r);
    });
    s.route("GET", QStringLiteral("/getdevflow"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        Json body = Json::object();
        // Any type but "SPOTTING", a missing one included, gets the recording pen's flows.
        if (req.param(QStringLiteral("devtype")) == QLatin1String("SPOTTING")) {
            body["data"] = penFlowCatalogue();
            Standin::sendOk(r, body);
            return;
        }
        body["data"] = recordingFlowCatalogue();
        Standin::sendOk(r, body);
    });
    s.route("GET", QStringLiteral("/getdevrecordex"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        const QString devid = req.param(QStringLiteral("devid"));
        const QString start = req.param(QStringLiteral("startfile"));
        // Text that is not a number gives 0, and with it an empty list.
        const int count = req.param(QStringLiteral("filecount"), QStringLiteral("100")).toInt();
        // a device's listing starts with its study files (a dictionary pen's, named relative to the device)
        QList<PenStudyEntry> all = devid.isEmpty() ? QList<PenStudyEntry>() : penStudyFiles(s, devid);
        // Without a device id files of all owners are listed, and no study files. The slash in the
        // filter keeps an id from matching a longer one that begins with it.
        for (const Json &f : files(s)) {
            const QString file = QString::fromStdString(f["file"].get<std::string>());
            if (!devid.isEmpty() && !file.startsWith(devid + QLatin1Char('/')))
                continue;
            Json e = Json::object();
            e["file"] = f["file"];
            // Addresses are made for each reply and not kept in the table, so the signature
            // belongs to this listing.
            e["url"] = audioUrl(s, file).toStdString();
            e["size"] = f["size"];
            all << PenStudyEntry{file, e};
        }
        Json list = Json::array();
        // "startfile" is the last file the client already has, and listing resumes after it: for
        // a, b, c, d with start b and count 1 the reply is c. A start that is not found leaves
        // past false to the end, and the list is empty.
        bool past = start.isEmpty();
        for (const PenStudyEntry &f : all) {
            if (!past) {
                past = f.path == start;
                continue;
            }
            if (list.size() >= static_cast<size_t>(count))
                break;
            list.push_back(f.entry);
        }
        Json body = Json::object();
        body["list"] = list;
        Standin::sendOk(r, body);
    });
    // the content of a stored file: a test's override, a seeded recording or its companions, else generated
    // (by the address the listings give, "/audiofile/<path>", or by name, "/audiofile?name=<path>")
    const auto storedFile = [&s](const QString &name, Responder r) {
        // a hostile service: every transcript a timed paragraph list of this many bytes
        const qint64 transcriptBytes = s.state.value("transcriptPadBytes", qint64(0));
        if (transcriptBytes > 0 && name.endsWith(QLatin1String(".txt"))) {
            const QByteArray paragraph = longParagraph();
            QByteArray piece;
            // Head, pieces and tail form one JSON array at any length: the head opens it with a
            // first paragraph, each repeat brings its own leading comma, and the tail closes it.
            // Grouping at least 64 KB per piece keeps the number of writes low.
            while (piece.size() < 64 * 1024)
                piece += ',' + paragraph;
            s.pumpPieces(r, "text/plain; charset=utf-8", '[' + paragraph, piece, "]", transcriptBytes);
            return;
        }
        // Overrides come before seeds so that a test can replace a seeded file. Indexing may
        // create a null member here, for which contains() is simply false.
        const Json &overrides = s.state["fileContent"];
        if (overrides.contains(name.toStdString())) {
            r->send(200, "text/plain; charset=utf-8",
                    QByteArray::fromStdString(overrides[name.toStdString()].get<std::string>()));
            return;
        }
        if (const auto seeded = seededContent(name)) {
            s.sendFile(r, seeded->mime, seeded->body);
            return;
        }
        // Reached for names that are no seed. "APP/rec/42.txt" gets the transcript for 42; a name
        // that does not start with a plain number up to its first dot gets the one for 0.
        const QString base = name.section(QLatin1Char('/'), -1);
        if (base.endsWith(QLatin1String(".txt")))
            r->send(200, "text/plain; charset=utf-8",
                    generatedTranscript(base.section(QLatin1Char('.'), 0, 0).toLongLong()));
        else if (base.endsWith(QLatin1String(".mp3")) || base.endsWith(QLatin1String(".wav")))
            s.sendFile(r, "audio/wav", generatedWav());
        else
            r->send(404, "text/plain", "no such file");
    };
    // The lambda is copied into both routes because the local one ends with this function; what it
    // holds is a reference to s.
    s.route("GET", QStringLiteral("/audiofile"),
            [storedFile](const HttpRequest &req, Responder r) { storedFile(req.param(QStringLiteral("name")), r); });
    s.routePrefix("GET", QStringLiteral("/audiofile/"), [storedFile](const HttpRequest &req, Responder r) {
        storedFile(storagePath(req.path, QStringLiteral("/audiofile/")), r);
    });
    // transcription: the first request submits a task (code 0), later ones hand back the transcript (code 1)
    s.route("GET", QStringLiteral("/recognitionaudiofile"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        const std::string name = req.param(QStringLiteral("filename")).toStdString();
        Json &submitted = s.table("transcribing");
        const bool recover = req.param(QStringLiteral("recover")) == QLatin1String("true");
        bool known = false;
        for (const Json &n : submitted)
            known = known || n == name;
        // "recover=true" submits a known file again: the reply is code 0 once more, and the name
        // is not entered twice. The next request without it gets the transcript.
        if (!known || recover) {
            if (!known)
                submitted.push_back(name);
            Standin::sendOk(r);
            return;
        }
        Json body = Json::object();
        // Code 1 means finished here, unlike the error replies of other routes, so the body is
        // sent as it is and not through sendOk().
        body["code"] = 1;
        body["msg"] = generatedTranscript(7).toStdString();
        Standin::sendJson(r, body);
    });
    s.route("POST", QStringLiteral("/deleteaudiofiles"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        const Json names = Standin::parseBody(req);
        if (!names.is_array()) {
            Standin::sendError(r, 1, QStringLiteral("bad list"));
            return;
        }
        // a study file of a pen first (that may seed the pen's files: the state moves, so the reference comes after)
        Json rest = Json::array();
        // Names that are not text are passed on to the second loop, where they equal no file and
        // have no effect.
        for (const Json &name : names)
            if (!name.is_string() || !removePenStudyFile(s, QString::fromStdString(name.get<std::string>())))
                rest.push_back(name);
        Json &f = files(s);
        for (const Json &name : rest)
            for (auto it = f.begin(); it != f.end(); ++it)
                if ((*it)["file"] == name) {
                    // The break is needed because erasing invalidates the iterator; the outer loop
                    // then starts afresh for the next name. Unknown names are passed over and the
                    // reply is still a success. Only the listing entry goes: a recording's address
                    // keeps answering.
                    f.erase(it);
                    break;
                }
        Standin::sendOk(r);
    });
    s.route("POST", QStringLiteral("/setaudiofiletitle"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        const Json body = Standin::parseBody(req);
        if (!body.is_object() || !body.contains("audiofilename")) {
            Standin::sendError(r, 1, QStringLiteral("bad request"));
            return;
        }
        // Titles set by the client are kept apart from the seeded ".title" companions, which do
        // not change. A missing title is stored as empty text.
        s.state["titles"][body["audiofilename"].get<std::string>()] = body.value("title", "");
        Standin::sendOk(r);
    });
    // a streamed summary or translation: code-1 pieces of data, then code 0; the result is kept
    s.route("POST", QStringLiteral("/summary"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        const Json body = Standin::parseBody(req);
        if (!body.is_object()) {
            s.streamLines(r, {Standin::line(Json::parse(R"({"code":-1,"msg":"bad request"})"))});
            return;
        }
        const std::string flow = body.value("flowname", "");
        const bool translate = flow == "translate";
        // Only the first 60 or 30 characters of the input are echoed, enough to tell which text
        // was sent, so the reply stays short for a long transcript.
        const QString text =
            translate ? QStringLiteral("Translation (%1): ").arg(QString::fromStdString(body.value("lang", ""))) +
                            QString::fromStdString(body.value("texttosummary", "")).left(60)
                      : QStringLiteral("## 摘要\n\n- 要点一：%1\n- 要点二：演示内容。\n")
                            .arg(QString::fromStdString(body.value("texttosummary", "")).left(30));
        QList<QByteArray> lines;
        // The text goes out five characters at a time, with the last piece taking the rest: 12
        // characters become 5, 5 and 2.
        for (qsizetype i = 0; i < text.size(); i += 5) {
            Json l = Json::object();
            l["code"] = 1;
            l["data"] = text.mid(i, 5).toStdString();
            lines << Standin::line(l);
        }
        // scripted: state "summary_bytes" (n) makes a hostile summary: paragraphs of 4 KB until n bytes of lines went
        // out (or the client left), then the end line; made as it goes, so the stand-in keeps none of it
        const qint64 hostile = s.state.value("summary_bytes", qint64(0));
        if (hostile > 0) {
            r->beginStream(200);
            Json piece = Json::object();
            piece["code"] = 1;
            std::string paragraph;
            // Steps of five characters stop at 819 words, 4095 bytes; with the two line breaks a
            // paragraph has 4097.
            while (paragraph.size() < 4094)
                paragraph += "word ";
            piece["data"] = paragraph + "\n\n";
            QByteArray batch;
            for (int i = 0; i < 16; ++i)
                batch += Standin::line(piece) + '\n';
            // The count lives outside the lambda because the lambda can't change values it
            // captured by copy.
            auto sent = std::make_shared<qint64>(0);
            auto *timer = new QTimer(&s);
            timer->setInterval(1);
            QObject::connect(timer, &QTimer::timeout, timer, [r, sent, hostile, batch, timer]() {
                // The total is checked before a batch is written, so the output can pass the
                // requested size by up to one batch.
                if (!r->connected() || *sent >= hostile) {
                    if (r->connected()) {
                        r->writeChunk(Standin::line(Json::parse(R"({"code":0})")) + '\n');
                        r->endStream();
                    }
                    // Deleted later and not at once, since this code runs inside the timer's own
                    // signal.
                    timer->deleteLater();
                    return;
                }
                // Skipping the tick bounds the memory: at most four batches may be waiting when
                // another is added, so about five are held however slow the client is.
                if (r->pendingBytes() > 4 * batch.size())
                    return; // the client reads slower than this writes
                r->writeChunk(batch);
                *sent += batch.size();
            });
            timer->start();
            return;
        }
        // scripted: state "summary_error_after" (n) sends an error line (code -1 with "summary_error_msg") after n
        // pieces in place of the rest, and keeps nothing
        const auto errorAfter = s.state.find("summary_error_after");
        if (errorAfter != s.state.end() && errorAfter->is_number_integer()) {
            // The bound keeps n within the pieces there are: 3 of 8 sends three and the error, 100
            // sends all eight and the error, a negative n the error alone.
            lines = lines.mid(0, qBound<qsizetype>(0, errorAfter->get<qsizetype>(), lines.size()));
            Json error = Json::object();
            error["code"] = -1;
            error["msg"] = s.state.value("summary_error_msg", std::string("service busy"));
            lines << Standin::line(error);
            s.streamLines(r, lines);
            return;
        }
        lines << Standin::line(Json::parse(R"({"code":0})"));
        // A translation is filed under the flow of the summary it belongs to ("summaryname"), not
        // under "translate". Both results of "a.mp3" and "meeting-summary" thus share the record
        // "a.mp3|meeting-summary".
        const std::string key =
            body.value("audiofilename", "") + "|" + (translate ? body.value("summaryname", "") : flow);
        Json &saved = s.state["summaries"][key];
        // A new record gets both members, so readers find text in each even when just one was
        // made.
        if (!saved.is_object())
            saved = Json::object({{"summary", ""}, {"translate", ""}});
        // "recover" arrives as text and counts as "true" when missing. With "true" the new text
        // replaces the old; otherwise it is appended, so "A" followed by "B" is kept as "AB".
        const bool fresh = body.value("recover", "true") == "true";
        std::string &slot = saved[translate ? "translate" : "summary"].get_ref<std::string &>();
        // Stored in full before streaming starts, so the other summary routes have the whole text
        // even if the client leaves midway.
        slot = (fresh ? std::string() : slot) + text.toStdString();
        s.streamLines(r, lines);
    });
    s.route("POST", QStringLiteral("/getallsummary"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        const Json body = Standin::parseBody(req);
        // The bar ends the file name, so asking for "a" does not also return records of "ab".
        const std::string prefix = (body.is_object() ? body.value("audiofilename", "") : std::string()) + "|";
        Json list = Json::array();
        // The contains() check keeps a mere query from creating "summaries" in the state.
        const Json &all = s.state.contains("summaries") ? s.state["summaries"] : Json::object();
        for (auto it = all.begin(); it != all.end(); ++it)
            if (it.key().rfind(prefix, 0) == 0) {
                Json rec = Json::object();
                // What follows the bar is the flow identifier; its title is looked up at each
                // request and not stored with the record.
                const std::string flow = it.key().substr(prefix.size());
                rec["flow"] = Json::object({{"flow", flow}, {"title", flowTitleOf(flow)}});
                rec["summary"] = it.value()["summary"];
                rec["translate"] = it.value()["translate"];
                list.push_back(rec);
            }
        Json reply = Json::object();
        reply["data"] = list;
        Standin::sendOk(r, reply);
    });
    // The three routes share the lookup and differ in the last step. The path is captured by value
    // because p ends with each turn of the loop.
    for (const char *path : {"/getsummary", "/gettranslate", "/deletesummary"}) {
        const QString p = QString::fromLatin1(path);
        s.route("POST", p, [&s, p](const HttpRequest &req, Responder r) {
            if (!s.requireToken(req, r))
                return;
            const Json body = Standin::parseBody(req);
            if (!body.is_object()) {
                Standin::sendError(r, 1, QStringLiteral("bad request"));
                return;
            }
            const std::string key = body.value("audiofilename", "") + "|" + body.value("flowname", "");
            Json &all = s.state["summaries"];
            // Indexing leaves a null member when no summary was ever kept; the is_object() check
            // turns that into the "not found" reply.
            if (!all.is_object() || !all.contains(key)) {
                Standin::sendError(r, 1, QStringLiteral("没有找到摘要"));
                return;
            }
            // Removes the whole record, so the translation goes together with its summary.
            if (p == QLatin1String("/deletesummary")) {
                all.erase(key);
                Standin::sendOk(r);
                return;
            }
            Json reply = Json::object();
            // A record without a translation returns empty text here, not an error.
            reply["filecontent"] = all[key][p == QLatin1String("/getsummary") ? "summary" : "translate"];
            Standin::sendOk(r, reply);
        });
    }
}

} // namespace

// The function has internal linkage, so no other source file can name it; this line is its one
// use, and without it none of these routes would exist.
STANDIN_ROUTES(registerDeviceRoutes);
