#pragma once
// QX_AudioPlayer: plays one remote audio file. It owns its player, fetches the file through OssFileCache when it is
// first shown and offers the controls of Tovik_PlayerWidget; a file that cannot be loaded leaves the bar in its
// outdated picture. Playback starts only when the user presses play; it stops when the application is hidden.
#include <QCoroTask>
#include <QWidget>

class QMediaPlayer;
class QAudioOutput;
class Tovik_PlayerWidget;

class QX_AudioPlayer : public QWidget
{
    Q_OBJECT
public:
    QX_AudioPlayer(const QString &url, double width, double height, Qt::Alignment alignment = Qt::AlignCenter,
                   QWidget *parent = nullptr);
    ~QX_AudioPlayer() override;

    QString url;

    bool loaded() const { return m_loaded; }
    bool started() const { return m_started; }
    bool failed() const { return m_failed; }
    QMediaPlayer *player() const { return m_player; }
    Tovik_PlayerWidget *bar() const { return m_bar; }

signals:
    void loadFinished(bool ok);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<> _playaudio(QString url);
    void fail(const QString &error);

    QMediaPlayer *m_player;
    QAudioOutput *m_output;
    Tovik_PlayerWidget *m_bar;
    bool m_loaded = false;
    bool m_started = false;
    bool m_failed = false;
};
