#pragma once
// Tovik_PlayerWidget: the transport bar of an audio player that its caller owns: play/pause, the speed menu
// ("0.5X" .. "3.0X"), "position / duration" and a seek slider. With `outdated` set (loading the audio failed) it
// shows only a picture, as it does once a ready player fails (its tooltip the reason); until the player reports a position it shows a spinner. A click anywhere on the bar's track
// seeks there, as do dragging the knob and the arrow keys; each seek is reported through onSliderClick.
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

    QPointer<QX_AudioEngine> m_player;
    bool m_outdated;
    QX_AudioEngine::State m_state = QX_AudioEngine::State::Stopped;
    std::optional<qint64> m_duration;
    std::optional<qint64> m_position;
    QString m_speedText = QStringLiteral("1.0X");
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
    QSlider *m_slider = nullptr;
    QHBoxLayout *m_pictureLayout = nullptr;
    QHBoxLayout *m_spinnerLayout = nullptr;
};
