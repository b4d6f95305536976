#include "qx_widget/qx_audio_player.h"

#include "client/qx_network_cache.h"
#include "client/qx_redact.h"
#include "qx_widget/qx_audio_engine.h"
#include "qx_widget/qx_audio_source.h"
#include "qx_widget/qx_player_widget.h"

#include <QDebug>
#include <QGuiApplication>
#include <QHBoxLayout>

QX_AudioPlayer::QX_AudioPlayer(const QString &url_, double width, double height, Qt::Alignment alignment,
                               QWidget *parent)
    : QWidget(parent), url(url_)
{
    setObjectName(QStringLiteral("QX_AudioPlayer"));
    setFixedSize(qRound(width), qRound(height));
    m_player = new QX_AudioEngine(this);
    m_source = new QX_AudioSource(m_player, this);
    m_bar = new Tovik_PlayerWidget(m_player, {}, {}, false, this);
    connect(m_source, &QX_AudioSource::failed, this, [this](const QString &error) {
        if (!m_failed)
            fail(error.isEmpty()
                     ? QStringLiteral("the file could not be fetched: ") + redactUrl(OssFileCache::withoutQuery(url))
                     : error);
    });
    connect(m_source, &QX_AudioSource::fileSet, this, [this]() {
        if (m_loaded)
            return;
        m_loaded = true;
        emit loadFinished(true);
    });
    m_bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    // the bar takes the whole width of the box (a bar as narrow as its hint crams the time and the slider); the
    // alignment places the picture and the spinner that stand in for it
    m_bar->setFaceAlignment(alignment);
    auto *box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(m_bar, 1, Qt::AlignVCenter);
    // A file the player cannot read counts as a failed load (a failing output only stops playback).
    connect(m_player, &QX_AudioEngine::errorOccurred, this, [this](const QString &text) {
        if (!m_failed && !m_player->isReady())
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

void QX_AudioPlayer::_playaudio(const QString &source)
{
    if (m_loaded)
        return;
    // The desktop has no audio session to set up for spoken word. The address's query (a signature) stays out of the
    // console.
    qInfo().noquote() << "start play audio ---- " + redactUrl(OssFileCache::withoutQuery(source));
    m_source->load(source);
}
