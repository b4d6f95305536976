/*
 * Turns playlist text into an ordered list of segment addresses, one further playlist to follow,
 * or an error text. parseHlsPlaylist first sorts the lines into tags, variants and segments,
 * stopping at the first tag that rules the playlist out, then judges the whole, and resolves
 * addresses last. On an error both the segment list and the variant are left empty, so a caller
 * cannot act on half a result.
 */
#include "client/qx_hls_playlist.h"

#include "client/build_settings.h"
#include "client/qx_address_check.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

QString cannotPlay(const QString &why)
{
    return QStringLiteral("this kind of playlist cannot be played here: ") + why;
}

// The value of an attribute of a tag line (NAME=value or NAME="value"); "" when absent.
QString attribute(const QString &line, const QString &name)
{
    // The colon or comma before the name keeps it from matching the tail of a longer attribute
    // name. The quoted form is tried first, so URI="a,b.m3u8" gives a,b.m3u8 with its comma, while
    // an unquoted value ends at the comma. The name goes into the pattern unescaped and must be
    // plain text.
    const QRegularExpression re(QStringLiteral("[:,]\\s*%1=(\"([^\"]*)\"|[^,]*)").arg(name));
    const QRegularExpressionMatch m = re.match(line);
    if (!m.hasMatch())
        return {};
    const QString value = m.captured(1).trimmed();
    // A value whose closing quote is missing gives an empty text, as the second group did not
    // match.
    return value.startsWith(QLatin1Char('"')) ? m.captured(2) : value;
}

// A segment or playlist address: resolved against the playlist's, http or https only, and not on the machine itself
// or a private network unless the playlist came from there. A relative address on the playlist's own host without a
// query of its own takes the playlist's query (its signature).
QUrl resolve(const QString &written, const QUrl &base, QString *error)
{
    const QUrl ref(written, QUrl::TolerantMode);
    if (!ref.isValid()) {
        *error = cannotPlay(QStringLiteral("an address in it is not valid"));
        return {};
    }
    QUrl url = base.resolved(ref);
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        *error = cannotPlay(QStringLiteral("an address in it is not http or https"));
        return {};
    }
    if (const QString why = unreachableFrom(base, url); !why.isEmpty()) {
        *error = cannotPlay(QStringLiteral("an address in it is refused: ") + why);
        return {};
    }
    // An address starting with two slashes also has no scheme but may name another host, so
    // scheme, host and port are compared after resolving. With the base /a/list.m3u8?k=1, s1.ts
    // becomes /a/s1.ts?k=1, while s1.ts?x=2 stays as written. The encoded form carries percent
    // escapes over unchanged.
    if (ref.scheme().isEmpty() && !ref.hasQuery() && base.hasQuery() && url.scheme() == base.scheme() &&
        url.host() == base.host() && url.port() == base.port())
        url.setQuery(base.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return url;
}

// Segments named as one of the kinds that cannot be appended into one file.
QString notAppendableKind(const QUrl &url)
{
    // Only the last part of the path counts, without the query: /a/S1.MP4?x=1 is refused as MP4,
    // while /v.mp4/s1 has no extension and passes.
    const QString name = url.path().section(QLatin1Char('/'), -1).toLower();
    const QString ext = name.contains(QLatin1Char('.')) ? name.section(QLatin1Char('.'), -1) : QString();
    if (ext == QLatin1String("m4s") || ext == QLatin1String("mp4") || ext == QLatin1String("m4a") ||
        ext == QLatin1String("fmp4") || ext == QLatin1String("cmfa"))
        return QStringLiteral("MP4");
    if (ext == QLatin1String("ac3") || ext == QLatin1String("ec3"))
        return QStringLiteral("AC-3");
    return {};
}

} // namespace

HlsPlaylist parseHlsPlaylist(const QByteArray &text, const QUrl &base)
{
    HlsPlaylist out;
    QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    // Trimming also removes the carriage return of CRLF line ends, which would otherwise become
    // part of an address.
    for (QString &line : lines)
        line = line.trimmed();
    lines.removeAll(QString());
    // remove() edits the line in place, taking out a byte order mark before the comparison.
    if (lines.isEmpty() || !lines.first().remove(QChar(0xFEFF)).startsWith(QLatin1String("#EXTM3U"))) {
        out.error = QStringLiteral("the playlist does not start with #EXTM3U");
        return out;
    }
    bool ended = false;
    // Set by a stream tag until the next line that is not a tag; tags in between do not clear it.
    bool variantNext = false;
    QString firstVariant;
    QString audioRendition;
    QStringList segments;
    double seconds = 0; // the audio the #EXTINF lines announce
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1Char('#'))) {
            if (line.startsWith(QLatin1String("#EXTINF:"))) {
                bool isNumber = false;
                // The prefix is 8 characters long, so "#EXTINF:9.009,title" gives 9.009.
                const double duration = line.mid(8).section(QLatin1Char(','), 0, 0).trimmed().toDouble(&isNumber);
                // Negative values, nan and unreadable text add nothing, so they cannot lower or
                // spoil the sum.
                if (isNumber && duration > 0)
                    seconds += duration;
            } else if (line.startsWith(QLatin1String("#EXT-X-STREAM-INF"))) {
                variantNext = true;
            } else if (line.startsWith(QLatin1String("#EXT-X-MEDIA:"))) {
                // The first audio rendition with an address wins; one without a URI leaves the
                // text empty and the next is tried.
                if (attribute(line, QStringLiteral("TYPE")) == QLatin1String("AUDIO") && audioRendition.isEmpty())
                    audioRendition = attribute(line, QStringLiteral("URI"));
            } else if (line.startsWith(QLatin1String("#EXT-X-KEY:"))) {
                // A key tag without a METHOD counts as encrypted too.
                if (attribute(line, QStringLiteral("METHOD")) != QLatin1String("NONE"))
                    out.error = cannotPlay(QStringLiteral("its segments are encrypted"));
            } else if (line.startsWith(QLatin1String("#EXT-X-MAP"))) {
                out.error = cannotPlay(QStringLiteral("its segments are fragmented MP4"));
            } else if (line.startsWith(QLatin1String("#EXT-X-BYTERANGE"))) {
                out.error = cannotPlay(QStringLiteral("its segments are byte ranges of one file"));
            } else if (line.startsWith(QLatin1String("#EXT-X-ENDLIST"))) {
                ended = true;
            }
            // Within the loop only tags set an error, so checking here is enough.
            if (!out.error.isEmpty())
                return out;
            continue;
        }
        if (variantNext) {
            variantNext = false;
            // Later variants are skipped but still use up their line, so they do not land among
            // the segments.
            if (firstVariant.isEmpty())
                firstVariant = line;
        } else {
            segments << line;
        }
    }
    // Decided before the check for the end tag, since a master playlist does not carry one.
    if (!firstVariant.isEmpty() || !audioRendition.isEmpty()) {
        if (!segments.isEmpty()) {
            out.error = cannotPlay(QStringLiteral("it mixes variants and segments"));
            return out;
        }
        // If the address is refused, the variant stays an invalid URL and isMaster() is false.
        out.variant = resolve(audioRendition.isEmpty() ? firstVariant : audioRendition, base, &out.error);
        return out;
    }
    if (!ended) {
        out.error = cannotPlay(QStringLiteral("it is live (it has no #EXT-X-ENDLIST)"));
        return out;
    }
    if (segments.isEmpty()) {
        out.error = cannotPlay(QStringLiteral("it lists no segments"));
        return out;
    }
    // a 1 MiB text can name half a million segments: each is a request, so their number is bounded, and so is the
    // audio they announce (hours of speech at most)
    const qint64 maxSegments = BuildSettings::cachePlaylistMaxSegments();
    // Both limits are tested before any address is resolved, and a playlist exactly at a limit is
    // accepted.
    if (segments.size() > maxSegments) {
        out.error = QStringLiteral("the playlist is too long: %1 segments, at most %2 are taken")
                        .arg(segments.size())
                        .arg(maxSegments);
        return out;
    }
    const qint64 maxSeconds = BuildSettings::cachePlaylistMaxSeconds();
    // Compared as reals, so a fraction counts: 7200.5 s is over a limit of 7200.
    if (seconds > double(maxSeconds)) {
        out.error = QStringLiteral("the playlist is too long: %1 s of audio, at most %2 s are taken")
                        .arg(qint64(seconds))
                        .arg(maxSeconds);
        return out;
    }
    for (const QString &written : segments) {
        const QUrl url = resolve(written, base, &out.error);
        if (!out.error.isEmpty())
            break;
        if (const QString kind = notAppendableKind(url); !kind.isEmpty()) {
            out.error = cannotPlay(QStringLiteral("its segments are %1, not MP3, AAC or MPEG-TS").arg(kind));
            break;
        }
        out.segments << url;
    }
    // One refused segment fails the whole playlist; the addresses gathered before it are dropped,
    // as a recording with a gap must not be built from them.
    if (!out.error.isEmpty())
        out.segments.clear();
    return out;
}
