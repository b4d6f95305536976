#pragma once
// HlsPlaylist: reads an HLS playlist (m3u8) for the audio cache, which makes a recording stored as a playlist of
// segments into one file. Only what can become one file is taken: a complete (VOD) media playlist of plain segments
// (MP3, AAC in ADTS frames, MPEG-TS: they are appended one after the other), or a master playlist, of which the first
// audio rendition (else the first variant) is followed. A live playlist (no #EXT-X-ENDLIST), encrypted segments
// (#EXT-X-KEY other than NONE), fragmented MP4 (#EXT-X-MAP), byte ranges and segments named as MP4 or AC-3 give an
// error saying why this kind cannot be played here. A playlist of more segments than CACHE_PLAYLIST_MAX_SEGMENTS, or
// announcing more audio than CACHE_PLAYLIST_MAX_SECONDS, is too long (each segment is a request of its own).
//
// Segment addresses are resolved against the playlist's address and must be http or https; from a public host they
// may not lead to the machine itself or a private network (client/qx_address_check.h). A relative segment on the
// playlist's own host that has no query of its own gets the playlist's query: a storage host signs a folder's files
// with the signature it gave the playlist. Other hosts never see that query.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

struct HlsPlaylist
{
    QList<QUrl> segments; // a media playlist: its segments in order
    QUrl variant;         // a master playlist: the playlist to follow
    QString error;        // why the playlist cannot be made one file; "" when it can

    bool isMaster() const { return variant.isValid(); }
};

// Reads `text` fetched from `base`.
HlsPlaylist parseHlsPlaylist(const QByteArray &text, const QUrl &base);
