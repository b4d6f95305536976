#pragma once
// AudioBodyCheck: tells from the first bytes of a download whether it is an audio file the players can open, so
// that an error page sent with a success status (a JSON text, an HTML page) is never kept as the recording. It reads
// the bytes as they arrive and decides as soon as they allow; it keeps at most a few dozen KB of them.
//
// A body is taken as:
//  - MP3 when, past any ID3v2 tags (and zero padding), several MPEG audio frame headers follow one another, each
//    where the length of the one before ends (a body of fewer frames counts when its frames end exactly with it);
//  - AAC (ADTS) the same way by its ADTS frame headers (HLS segments put an ID3 tag before them);
//  - WAV by a RIFF (or RF64) header of type WAVE (any sample format), Ogg (Vorbis, Opus, ...) by "OggS", FLAC by
//    "fLaC" (also after ID3 tags), MP4/M4A by an "ftyp" box first, an MPEG transport stream by its sync byte every
//    188 bytes;
//  - the other containers the players' decoder (FFmpeg) reads sound from, by their signatures: Matroska/WebM (Opus,
//    Vorbis, AAC ... in it; an EBML header), AIFF, CAF, ASF (WMA), AMR, Sun AU, WavPack, Monkey's Audio, Musepack;
//  - an HLS playlist when its text starts with "#EXTM3U", or when its content type says so
//    (application/vnd.apple.mpegurl, audio/mpegurl, audio/x-mpegurl) and the body does not start as audio: a reply
//    typed as a playlist that is an MP3 is the MP3.
// Anything else is not audio: text is refused at its first bytes. ID3v2 tags are passed over by the sizes they declare
// (a cover picture makes them megabytes) up to kMaxTagBytes of them: tags that go on and on past that, or one that
// says it does, are refused there, as is a body still undecided kMaxUndecidedBytes past its tags.
#include <QByteArray>
#include <QString>

class AudioBodyCheck
{
public:
    enum class Kind {
        Undecided,
        Mp3,
        Aac,
        Wav,
        Ogg,
        Flac,
        Mp4,
        MpegTs,
        Matroska,
        Aiff,
        Caf,
        Asf,
        Amr,
        Au,
        WavPack,
        Ape,
        Musepack,
        Playlist,
        NotAudio
    };
    // Any: a whole file; Segment: a playlist's segment, which is MP3, AAC (ADTS) or MPEG-TS (what can be appended).
    enum class Accept { Any, Segment };

    // The most ID3 tags (cover pictures included) may take before the audio.
    static constexpr qint64 kMaxTagBytes = 16 * 1024 * 1024;
    // The most a body may take past its tags before it is decided.
    static constexpr qint64 kMaxUndecidedBytes = 1024 * 1024;

    // contentType: the reply's Content-Type.
    explicit AudioBodyCheck(const QByteArray &contentType = {}, Accept accept = Accept::Any);

    // Takes the next bytes of the body; gives what the body is as far as the bytes so far tell.
    Kind feed(const QByteArray &chunk);
    // The body has ended: decides on what came.
    Kind end();
    Kind kind() const { return m_kind; }

    // Whether the body may still turn out to be a playlist (its first bytes have not ruled it out).
    bool mayBePlaylist() const;
    // Bytes before this offset are tags or padding: a caller holding the body back need not keep them.
    qint64 skippedBefore() const { return m_windowStart; }
    // Once the kind is Mp3 or Aac: where the first frame starts (past the tags), and for MP3 the length of that frame
    // when it carries only the encoder's summary (a Xing, Info or VBRI frame, no sound), else 0. MpegTs: 0.
    qint64 framesStart() const { return m_framesStart; }
    qint64 summaryFrameLength() const { return m_summaryLength; }
    // Once the kind is NotAudio: what the body looks like, in plain words ("a JSON text", "an HTML page", ...).
    QString reason() const { return m_reason; }

    // Whether a kind is audio a player opens.
    static bool isAudio(Kind kind);
    // The kind in plain words ("MP3 audio", "an Ogg file", ...).
    static QString describe(Kind kind);

    // Checks the start of a local file the same way, to the same decision (reads a few KB; skips tags by seeking);
    // Undecided when the file cannot be read.
    static Kind checkFile(const QString &path, Accept accept = Accept::Any);

    // Whether a content type names an HLS playlist.
    static bool isPlaylistType(const QByteArray &contentType);

private:
    Kind decide(bool ended);
    Kind decideFrames(bool ended);
    Kind take(Kind kind);
    Kind refuse(const QString &reason = {});
    Kind pastTheBound(qint64 bound);

    bool m_segment = false;
    bool m_playlistType = false;
    Kind m_kind = Kind::Undecided;
    qint64 m_received = 0;    // bytes of the body fed so far
    qint64 m_windowStart = 0; // the body offset of m_window's first byte (past tags and padding)
    QByteArray m_window;      // bytes from m_windowStart on, while undecided
    qint64 m_padding = 0;     // zero bytes passed over
    qint64 m_tagBytes = 0;    // ID3 tag bytes passed over (or declared, of a tag still arriving)
    QByteArray m_firstBytes;  // the first bytes of the body, for the whole-file kinds and the reason
    qint64 m_framesStart = -1;
    qint64 m_summaryLength = 0;
    QString m_reason;
};
