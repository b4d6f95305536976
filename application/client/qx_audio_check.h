#pragma once
// AudioBodyCheck: tells from the first bytes of a download whether it is the audio file the cache was asked for, so
// that an error page sent with a success status (a JSON text, an HTML page) is never kept as the recording. It reads
// the bytes as they arrive and decides as soon as they allow; it keeps at most a few dozen KB of them.
//
// A body is taken as:
//  - MP3 when, past any ID3v2 tags (and zero padding), several MPEG audio frame headers follow one another, each
//    where the length of the one before ends (a body of fewer frames counts when its frames end exactly with it);
//  - WAV when it starts with a RIFF header of type WAVE (the stand-in and older voice messages send WAV);
//  - an HLS playlist when its content type says so (application/vnd.apple.mpegurl, audio/mpegurl,
//    audio/x-mpegurl) or its text starts with "#EXTM3U".
// Anything else is not audio.
#include <QByteArray>
#include <QString>

class AudioBodyCheck
{
public:
    enum class Kind { Undecided, Mp3, Wav, Playlist, NotAudio };

    // contentType: the reply's Content-Type; mp3Only: only MP3 frames count (a playlist's segments).
    explicit AudioBodyCheck(const QByteArray &contentType = {}, bool mp3Only = false);

    // Takes the next bytes of the body; gives what the body is as far as the bytes so far tell.
    Kind feed(const QByteArray &chunk);
    // The body has ended: decides on what came.
    Kind end();
    Kind kind() const { return m_kind; }

    // Whether the body may still turn out to be a playlist (its first bytes have not ruled it out).
    bool mayBePlaylist() const;
    // Bytes before this offset are tags or padding: a caller holding the body back need not keep them.
    qint64 skippedBefore() const { return m_windowStart; }
    // Once the kind is Mp3: where the first frame starts, and the length of that frame when it carries only the
    // encoder's summary (a Xing, Info or VBRI frame, no sound), else 0.
    qint64 framesStart() const { return m_framesStart; }
    qint64 summaryFrameLength() const { return m_summaryLength; }
    // Once the kind is NotAudio: what the body looks like, in plain words ("a JSON text", "an HTML page", ...).
    QString reason() const { return m_reason; }

    // Checks the start of a local file the same way (reads a few KB; skips tags by seeking); Undecided when the
    // file cannot be read.
    static Kind checkFile(const QString &path, bool mp3Only = false);

    // Whether a content type names an HLS playlist.
    static bool isPlaylistType(const QByteArray &contentType);

private:
    Kind decide(bool ended);
    Kind refuse();

    bool m_mp3Only = false;
    bool m_playlistType = false;
    Kind m_kind = Kind::Undecided;
    qint64 m_received = 0;    // bytes of the body fed so far
    qint64 m_windowStart = 0; // the body offset of m_window's first byte (past tags and padding)
    QByteArray m_window;      // bytes from m_windowStart on, while undecided
    qint64 m_padding = 0;     // zero bytes passed over
    QByteArray m_firstBytes;  // the first few bytes of the body, for the playlist check and the reason
    qint64 m_framesStart = -1;
    qint64 m_summaryLength = 0;
    QString m_reason;
};
