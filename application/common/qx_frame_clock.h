#pragma once
// One display-frame clock for everything that animates or gathers its updates into frames. Widgets that tick on it
// (a spinner, a live answer) mark themselves dirty in the same turn of the event loop, so the window they share is
// repainted once a frame; each on its own timer would cost a repaint per timer.
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>
#include <functional>

class QX_FrameClock : public QObject
{
    Q_OBJECT
public:
    static constexpr int kInterval = 16; // a display frame of 60 Hz, rounded down (frames keep 60 a second)

    static QX_FrameClock &instance();

    // The clock runs while it has holders; each holder's call runs on every frame, all in one turn of the event
    // loop. A clock that was idle gives its first frame on the next turn, later frames 60 a second. A holder
    // that is destroyed is released; holding again replaces the call. The clock stops with its last holder.
    void hold(QObject *holder, std::function<void()> onFrame);
    void release(QObject *holder);
    bool isHeld(const QObject *holder) const;
    bool isRunning() const { return !m_holders.isEmpty(); }

private:
    QX_FrameClock();
    void frame();

    struct Holder
    {
        QObject *object;
        std::function<void()> onFrame;
        QMetaObject::Connection destroyed;
    };
    QList<Holder> m_holders;
    QTimer m_timer;        // single shot, set for the next frame each time
    QElapsedTimer m_since; // since the clock started
    qint64 m_frames = 0;   // the number of the next frame
};
