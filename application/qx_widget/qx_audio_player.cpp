#include "qx_widget/qx_audio_player.h"

#include "client/qx_network_cache.h"
#include "client/qx_redact.h"
#include "qx_widget/qx_mp3_length.h"
#include "qx_widget/qx_player_widget.h"

#include <QAudioOutput>
#include <QDebug>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMediaPlayer>
#include <QPointer>
#include <QUrl>

QX_AudioPlayer::QX_AudioPlayer(const QString &url_, double width, double height, Qt::Alignment alignment,
                               QWidget *parent)
    : QWidget(parent), url(url_)
{
    setObjectName(QStringLiteral("QX_AudioPlayer"));
    setFixedSize(qRound(width), qRound(height));
    m_player = new QMediaPlayer(this);
    m_output = new QAudioOutput(this);
    m_player->setAudioOutput(m_output);
    m_bar = new Tovik_PlayerWidget(m_player, {}, {}, false, this);
    m_bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    // the bar takes the whole width of the box (a bar as narrow as its hint crams the time and the slider); the
    // alignment places the picture and the spinner that stand in for it
    m_bar->setFaceAlignment(alignment);
    auto *box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(m_bar, 1, Qt::AlignVCenter);
    // A source that the player cannot open counts as a failed load.
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString &text) {
        if (!m_failed && m_player->playbackState() == QMediaPlayer::StoppedState)
            fail(text);
    });
    // The application going to the background stops playback.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended)
            m_player->stop();
    });
}

QX_AudioPlayer::~QX_AudioPlayer()
{
    m_player->stop();
}

void QX_AudioPlayer::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_started) {
        m_started = true;
        _playaudio(url);
    }
}

void QX_AudioPlayer::fail(const QString &error)
{
    m_failed = true;
    m_bar->setOutdated(true);
    qWarning().noquote() << "Error loading audio source: " + error;
    emit loadFinished(false);
}

QCoro::Task<> QX_AudioPlayer::_playaudio(QString source)
{
    if (m_loaded)
        co_return;
    QPointer<QX_AudioPlayer> self(this);
    // The desktop has no audio session to set up for spoken word.
    qInfo().noquote() << "start play audio ---- " + redactUrl(source);
    const QString path = co_await OssFileCache::getFile(source);
    if (!self)
        co_return;
    if (path.isEmpty()) {
        fail(QStringLiteral("the file could not be fetched: ") + redactUrl(source));
        co_return;
    }
    m_player->setSource(QUrl::fromLocalFile(path));
    // an MP3's length from its frames at once: the decoder may report it only once it plays
    m_bar->setDurationHint(mp3FileDurationMs(path));
    m_loaded = true;
    emit loadFinished(true);
}
