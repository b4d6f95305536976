/*
 * Feeds a player from the audio cache, with either a finished local copy or a download still being
 * written. load() picks the path; for a download, onGrew() passes on the first bytes and later
 * sizes, then onFinished() hands over the final file or reports the error. m_streamSet and
 * m_fileSet record what the player already has, so playable() goes out at most once.
 */
#include "qx_widget/qx_audio_source.h"

#include "client/qx_network_cache.h"
#include "qx_widget/qx_audio_engine.h"

QX_AudioSource::QX_AudioSource(QX_AudioEngine *player, QObject *parent) : QObject(parent), m_player(player) {}

QX_AudioSource::~QX_AudioSource() = default;

void QX_AudioSource::load(const QString &url, qint64 filesize)
{
    // A second call is ignored, even after a failed load.
    if (m_started || !m_player)
        return;
    m_started = true;
    const OssFileCache::Opened opened = OssFileCache::open(url, filesize);
    if (!opened.path.isEmpty()) {
        m_file = opened.path;
        m_fileSet = true;
        m_player->setSource(m_file);
        emit fileSet(m_file);
        emit playable();
        return;
    }
    if (!opened.download) {
        emit failed(opened.error);
        return;
    }
    m_download = opened.download;
    connect(m_download.data(), &CacheDownload::grew, this, &QX_AudioSource::onGrew);
    connect(m_download.data(), &CacheDownload::finished, this, &QX_AudioSource::onFinished);
    // Bytes that arrived before the connections above are picked up here, as is a download already
    // finished.
    if (m_download->bytesReceived() > 0)
        onGrew();
    if (m_download->isFinished())
        onFinished();
}

void QX_AudioSource::onGrew()
{
    if (!m_player || m_fileSet || m_download->bytesReceived() <= 0)
        return;
    if (m_streamSet) {
        m_player->sourceGrew(m_download->bytesReceived());
        return;
    }
    // the first bytes: the player starts on the file being written
    m_streamSet = true;
    m_player->setGrowingSource(m_download->partialPath(), m_download->bytesReceived(), m_download->expectedSize());
    emit playable();
}

void QX_AudioSource::onFinished()
{
    if (!m_player || m_fileSet)
        return;
    // This reference keeps the download alive until the function returns, past the reset of
    // m_download below.
    const QSharedPointer<CacheDownload> download = m_download;
    if (!download->error().isEmpty()) {
        if (m_streamSet)
            m_player->sourceFailed(download->error());
        emit failed(download->error());
        return;
    }
    m_file = download->path();
    m_fileSet = true;
    if (m_streamSet) {
        // the same file, renamed into place: the player reads on where it is
        m_player->sourceGrew(download->bytesReceived());
        m_player->sourceComplete(m_file);
    } else {
        m_player->setSource(m_file); // an empty body never started the stream
    }
    m_download.reset();
    emit fileSet(m_file);
    // With a stream set, onGrew() has already announced it.
    if (!m_streamSet)
        emit playable();
}
