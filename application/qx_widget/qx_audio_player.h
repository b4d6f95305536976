#pragma once
// QX_AudioPlayer: plays one remote audio file. It owns its player, fetches the file through the audio cache when it
// is first shown (playable from the download's first bytes, QX_AudioSource) and offers the controls of
// Tovik_PlayerWidget; a file that cannot be loaded leaves the bar in its outdated picture. Playback starts only when
// the user presses play; it stops when the application is hidden.
#include <QWidget>

class QX_AudioEngine;
class QX_AudioSource;
class Tovik_PlayerWidget;

class QX_AudioPlayer : public QWidget
{
    Q_OBJECT
public:
    QX_AudioPlayer(const QString &url, double width, double height, Qt::Alignment alignment = Qt::AlignCenter,
                   QWidget *parent = nullptr);
    ~QX_AudioPlayer() override;

    QString url;

    // The complete local file is the player's source.
    bool loaded() const { return m_loaded; }
    bool started() const { return m_started; }
    bool failed() const { return m_failed; }
    QX_AudioEngine *player() const { return m_player; }
    Tovik_PlayerWidget *bar() const { return m_bar; }
    QX_AudioSource *source() const { return m_source; }

signals:
    // The complete file is set (true), or loading failed (false).
    void loadFinished(bool ok);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void _playaudio(const QString &url);
    void fail(const QString &error);

    QX_AudioEngine *m_player;
    QX_AudioSource *m_source;
    Tovik_PlayerWidget *m_bar;
    bool m_loaded = false;
    bool m_started = false;
    bool m_failed = false;
};
