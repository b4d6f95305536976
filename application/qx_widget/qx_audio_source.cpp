#include "qx_widget/qx_audio_source.h"

#include "client/qx_network_cache.h"
#include "qx_widget/qx_mp3_length.h"

#include <QAudioOutput>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QMediaPlayer>
#include <QScopedValueRollback>
#include <QUrl>

// The download's bytes as a sequential device for the player, read from its temporary file (the handle stays valid
// when the complete file is renamed into place). It has no end while the download runs (the player would stop where
// the download has got to), and it tells when it has handed over the last byte of a complete file.
class DownloadStream : public QIODevice
{
    Q_OBJECT
public:
    explicit DownloadStream(QSharedPointer<CacheDownload> download, QObject *parent)
        : QIODevice(parent), m_download(std::move(download)), m_file(m_download->partialPath())
    {
        connect(m_download.data(), &CacheDownload::grew, this, &QIODevice::readyRead);
        m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_file.isOpen() ? m_download->bytesReceived() - m_read : 0; }
    bool atEnd() const override { return m_download->isFinished() && bytesAvailable() <= 0; }
    bool drained() const { return m_download->isFinished() && m_download->error().isEmpty() && atEnd(); }

signals:
    void handedOverAll();

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = m_file.read(data, qBound<qint64>(0, bytesAvailable(), maxSize));
        if (n <= 0)
            return 0;
        m_read += n;
        if (drained())
            QMetaObject::invokeMethod(this, &DownloadStream::handedOverAll, Qt::QueuedConnection);
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QSharedPointer<CacheDownload> m_download;
    QFile m_file;
    qint64 m_read = 0;
};

// The first bytes of a running download (enough for a few frame headers).
static QByteArray downloadHead(const CacheDownload &download)
{
    QFile file(download.partialPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(qMin<qint64>(download.bytesReceived(), 64 * 1024));
}

QX_AudioSource::QX_AudioSource(QMediaPlayer *player, QObject *parent) : QObject(parent), m_player(player)
{
    connect(player, &QMediaPlayer::playbackStateChanged, this, &QX_AudioSource::onStateChanged);
    connect(player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        // only the file's own load counts (a buffering report of the stream's pipeline may still come in)
        if (status == QMediaPlayer::LoadedMedia && m_fileSet)
            m_fileLoaded = true;
        if (status == QMediaPlayer::EndOfMedia && !m_progressed)
            QMetaObject::invokeMethod(this, &QX_AudioSource::restartAfterFalseEnd, Qt::QueuedConnection);
        settleLater();
    });
    connect(player, &QMediaPlayer::positionChanged, this, [this](qint64 ms) {
        if (m_unmuteAfter && ms > *m_unmuteAfter) {
            m_unmuteAfter.reset();
            setMuted(false);
        }
        if (ms > 0 && m_player->playbackState() == QMediaPlayer::PlayingState) {
            m_progressed = true;
            m_restarts = 0;
        }
    });
    connect(player, &QMediaPlayer::seekableChanged, this, &QX_AudioSource::settleLater);
    connect(player, &QMediaPlayer::durationChanged, this, &QX_AudioSource::settleLater);
}

QX_AudioSource::~QX_AudioSource()
{
    setMuted(false);
    // the player may outlive this object by a moment: it must not read a device that is gone
    if (m_onStream && m_player)
        m_player->setSource(QUrl());
    delete m_stream;
}

void QX_AudioSource::load(const QString &url, qint64 filesize)
{
    if (m_started || !m_player)
        return;
    m_started = true;
    const QString name = OssFileCache::withoutQuery(url).section(QLatin1Char('/'), -1);
    m_extension = QFileInfo(name).suffix().toLower();
    const OssFileCache::Opened opened = OssFileCache::open(url, filesize);
    if (!opened.path.isEmpty()) {
        m_file = opened.path;
        emit lengthKnown(mp3FileDurationMs(m_file));
        useFile(std::nullopt);
        return;
    }
    if (!opened.download) {
        emit failed(opened.error);
        return;
    }
    m_download = opened.download;
    connect(m_download.data(), &CacheDownload::grew, this, &QX_AudioSource::onGrew);
    connect(m_download.data(), &CacheDownload::finished, this, &QX_AudioSource::onFinished);
    if (m_download->bytesReceived() > 0)
        onGrew();
    if (m_download->isFinished())
        onFinished();
}

void QX_AudioSource::onGrew()
{
    if (!m_player || !m_file.isEmpty() || m_download->bytesReceived() <= 0)
        return;
    if (!m_estimated && m_download->expectedSize() > 0) {
        if (const qint64 ms = mp3EstimatedDurationMs(downloadHead(*m_download), m_download->expectedSize())) {
            m_estimated = true;
            emit lengthKnown(ms);
        }
    }
    if (m_stream)
        return;
    // the first bytes: the player starts on the stream (named by its kind only: the address stays out of it)
    m_stream = new DownloadStream(m_download, this);
    connect(m_stream, &DownloadStream::handedOverAll, this, [this]() {
        // an ended stream tells the player so by going away; what it holds still plays out
        if (m_stream && m_stream->drained())
            dropStream();
    });
    m_onStream = true;
    m_player->setSourceDevice(m_stream, QUrl(QStringLiteral("download.") + m_extension));
    emit playable();
}

void QX_AudioSource::onFinished()
{
    if (!m_player)
        return;
    const QSharedPointer<CacheDownload> download = m_download;
    if (!download->error().isEmpty()) {
        if (m_onStream) {
            m_onStream = false;
            m_player->stop();
            m_player->setSource(QUrl());
            delete m_stream;
            m_stream = nullptr;
        }
        emit failed(download->error());
        return;
    }
    m_file = download->path();
    emit lengthKnown(mp3FileDurationMs(m_file));
    if (!m_onStream || m_kept) {
        // an empty file never started a stream; a kept seek is made on the file
        useFile(m_kept);
    } else if (m_player->playbackState() == QMediaPlayer::StoppedState) {
        useFile(std::nullopt);
    } else if (m_stream && m_stream->drained()) {
        dropStream();
    }
}

void QX_AudioSource::dropStream()
{
    // the player's source stays set; the device's end is the stream's end
    DownloadStream *stream = m_stream;
    m_stream = nullptr;
    stream->deleteLater();
}

void QX_AudioSource::useFile(std::optional<KeptSeek> kept)
{
    if (!m_player)
        return;
    DownloadStream *stream = m_stream;
    m_stream = nullptr;
    m_onStream = false;
    m_kept.reset();
    m_fileLoaded = false;
    m_unmuteAfter.reset();
    setMuted(false);
    {
        const QScopedValueRollback<bool> driving(m_driving, true);
        m_player->setSource(QUrl::fromLocalFile(m_file));
    }
    delete stream;
    m_download.reset(); // the bytes in memory go
    m_fileSet = true;
    if (m_player->error() != QMediaPlayer::NoError) {
        emit failed(m_player->errorString());
        return;
    }
    // the position and the play wait until the file can take them
    if (kept && (kept->at > 0 || kept->play))
        m_kept = kept;
    emit fileSet(m_file);
    emit playable();
}

void QX_AudioSource::onStateChanged(QMediaPlayer::PlaybackState state)
{
    if (state == QMediaPlayer::PlayingState)
        m_progressed = false;
    else if (m_unmuteAfter) {
        m_unmuteAfter.reset();
        setMuted(false);
    }
    if (m_driving || !m_player)
        return;
    if (m_kept) {
        // the user's play and pause say whether playback goes on after a kept seek; a stream or a file that played
        // out meanwhile plays on from it (the player tells the end of the media after the stop)
        if (state == QMediaPlayer::PlayingState)
            m_kept->play = true;
        else if (state == QMediaPlayer::PausedState)
            m_kept->play = false;
        else
            QMetaObject::invokeMethod(
                this,
                [this]() {
                    if (m_kept && m_player && m_player->playbackState() == QMediaPlayer::StoppedState &&
                        m_player->mediaStatus() != QMediaPlayer::EndOfMedia)
                        m_kept->play = false;
                },
                Qt::QueuedConnection);
    }
    // the stream has played out, or was stopped: the next play starts from the complete file (once the player has
    // finished its own reports of the stop)
    if (state == QMediaPlayer::StoppedState && m_onStream && !m_file.isEmpty())
        QMetaObject::invokeMethod(
            this,
            [this]() {
                if (m_player && m_onStream && m_player->playbackState() == QMediaPlayer::StoppedState)
                    useFile(m_kept);
            },
            Qt::QueuedConnection);
}

void QX_AudioSource::restartAfterFalseEnd()
{
    // The player may end a file the moment it starts, without a single position (seen with a freshly loaded file on
    // a busy machine): that end is false, and the file is loaded anew and played from its start. A real end reports
    // the position it got to.
    if (!m_player || m_progressed || !m_fileSet || m_onStream || m_restarts >= 2 ||
        m_player->mediaStatus() != QMediaPlayer::EndOfMedia || mp3FileDurationMs(m_file) <= 0)
        return;
    ++m_restarts;
    qInfo().noquote() << "audio ended without playing; loaded again";
    {
        const QScopedValueRollback<bool> driving(m_driving, true);
        m_player->setSource(QUrl());
    }
    useFile(m_kept.value_or(KeptSeek{0, true}));
}

void QX_AudioSource::settleLater()
{
    // after the player's own report has run its course
    if (!m_kept || m_settleQueued)
        return;
    m_settleQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this]() {
            m_settleQueued = false;
            settle();
        },
        Qt::QueuedConnection);
}

void QX_AudioSource::settle()
{
    if (!m_kept || !m_player || !m_fileSet || !m_fileLoaded)
        return;
    const KeptSeek kept = *m_kept;
    const bool seekable = m_player->isSeekable();
    if (kept.at > 0 && seekable && m_player->duration() <= 0) {
        if (m_player->playbackState() == QMediaPlayer::PlayingState)
            return; // the length is on its way
        if (m_player->mediaStatus() != QMediaPlayer::EndOfMedia) {
            // a file without a length header tells its length once it plays: it plays unheard until then
            setMuted(true);
            drive(&QMediaPlayer::play);
            return;
        }
        // played out without telling its length: the seek cannot be made
    }
    m_kept.reset();
    const bool playing = m_player->playbackState() == QMediaPlayer::PlayingState;
    // a player that stops after the seek stops first, so that it stands exactly where it was asked to
    if (playing && !kept.play)
        drive(&QMediaPlayer::pause);
    if (kept.at > 0 && seekable && m_player->duration() > 0) {
        const qint64 at = qMin(kept.at, m_player->duration());
        m_player->setPosition(at);
        if (playing && kept.play) {
            // the sound comes back once playback runs on from the new position
            m_unmuteAfter = at;
            return;
        }
    }
    setMuted(false);
    if (kept.play && !playing)
        drive(&QMediaPlayer::play);
}

void QX_AudioSource::drive(void (QMediaPlayer::*action)())
{
    const QScopedValueRollback<bool> driving(m_driving, true);
    (m_player->*action)();
}

void QX_AudioSource::setMuted(bool muted)
{
    QAudioOutput *output = m_player ? m_player->audioOutput() : nullptr;
    if (!output || muted == m_mutedHere || (muted && output->isMuted()))
        return;
    m_mutedHere = muted;
    output->setMuted(muted);
}

void QX_AudioSource::seek(qint64 ms)
{
    if (!m_player)
        return;
    if (m_kept) {
        // a later seek replaces the kept one; whether playback goes on stays as the user's play and pause left it
        m_kept->at = ms;
        settleLater();
        return;
    }
    const bool playing = m_player->playbackState() == QMediaPlayer::PlayingState;
    if (m_onStream && !m_file.isEmpty()) {
        useFile(KeptSeek{ms, playing});
    } else if (m_onStream || !m_fileSet) {
        m_kept = KeptSeek{ms, playing}; // a stream cannot seek: the complete file will
    } else if (m_fileLoaded && m_player->isSeekable() && m_player->duration() > 0) {
        m_player->setPosition(ms);
    } else {
        m_kept = KeptSeek{ms, playing};
        settleLater();
    }
}

#include "qx_audio_source.moc"
