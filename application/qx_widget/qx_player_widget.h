#pragma once
// Tovik_PlayerWidget: the transport bar of an audio player that its caller owns: play/pause, the speed menu
// ("0.5X" .. "3.0X"), "position / duration" and a seek slider. With `outdated` set (loading the audio failed) it
// shows only a picture, as it does once a ready player fails (its tooltip the reason); until the player reports a position it shows a spinner. A click anywhere on the bar's track
// seeks there, as do dragging the knob and the arrow keys; each seek is reported through onSliderClick.
// A press that waits for its output shows a clock on the play button; a press that finds no output (no sound server
// answers) is not the file's failure: the bar stays, pressable, with a warning sign beside the speed whose tooltip
// (and the bar's) says why in the user's language, until the next press.
#include "qx_widget/qx_audio_engine.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QSpacerItem;
class QSlider;
class QStackedLayout;
class QToolButton;

class Tovik_PlayerWidget : public QWidget
{
    Q_OBJECT
public:
    Tovik_PlayerWidget(QX_AudioEngine *player, std::function<void(qint64 positionMs)> onPositionChanged = {},
                       std::function<void(qint64 positionMs)> onSliderClick = {}, bool outdated = false,
                       QWidget *parent = nullptr);

    std::function<void(qint64)> onPositionChanged;
    std::function<void(qint64)> onSliderClick;

    bool outdated() const { return m_outdated; }
    bool outdate() const { return m_outdated; }
    void setOutdated(bool outdated);
    // The speed labels and rates, in menu order.
    static const QList<QPair<QString, double>> &speeds();

    // What the bar shows now.
    QString timeText() const;
    double sliderValue() const;
    QString speedText() const { return m_speedText; }
    QX_AudioEngine::State playerState() const { return m_state; }
    std::optional<qint64> position() const { return m_position; }
    std::optional<qint64> duration() const { return m_duration; }
    enum class Face { Outdated, Waiting, Bar };
    Face face() const;
    // A press waits for its output (the play button shows it).
    bool starting() const { return m_starting; }
    // Why the last press found no output, in the user's language ("" when it did, or since the next press).
    QString outputProblemText() const { return m_problemText; }

    // The user's actions, as the controls perform them.
    void chooseSpeed(const QString &label);
    void slideTo(double value);
    void _play();
    void _pause();

    // The time text stands on a line of its own (a bar too narrow for one row, such as the 160-px player of an
    // audio element).
    bool compact() const;

    // Where the picture and the spinner stand in a box wider than they are (centred by default).
    void setFaceAlignment(Qt::Alignment alignment);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _initStreams();
    void applyTheme();
    void arrange();
    void refresh();
    void storePosition(qint64 ms);
    void clearProblem();

    QPointer<QX_AudioEngine> m_player;
    bool m_outdated;
    QX_AudioEngine::State m_state = QX_AudioEngine::State::Stopped;
    std::optional<qint64> m_duration;
    std::optional<qint64> m_position;
    QString m_speedText = QStringLiteral("1.0X");
    bool m_starting = false;
    QString m_problemText;
    bool m_updatingSlider = false;

    std::optional<qint64> m_arrangedFor;

    QStackedLayout *m_faces = nullptr;
    QWidget *m_bar = nullptr;
    QHBoxLayout *m_row = nullptr;
    QHBoxLayout *m_timeRow = nullptr;
    QSpacerItem *m_bottomSpace = nullptr;
    QToolButton *m_playButton = nullptr;
    QToolButton *m_speedButton = nullptr;
    QLabel *m_timeLabel = nullptr;
    QLabel *m_notice = nullptr; // the warning sign of a press that found no output
    QSlider *m_slider = nullptr;
    QHBoxLayout *m_pictureLayout = nullptr;
    QHBoxLayout *m_spinnerLayout = nullptr;
};
