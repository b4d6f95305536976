#pragma once
// One display-frame clock for everything that animates or gathers its updates into frames. Widgets that tick on it
// (a spinner, a live answer) mark themselves dirty in the same turn of the event loop, so the window they share is
// repainted once a frame; each on its own timer would cost a repaint per timer.
//
// Frames are numbered from the clock's start, 60 a second. A holder may ask for every frame or only every n-th one
// (frames whose number is a multiple of n, so that holders of the same pace share their frames); the clock wakes only
// for frames some holder needs, so a lone spinner costs a few wake-ups a second rather than 60.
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
    static constexpr int kFramesPerSecond = 60;

    static QX_FrameClock &instance();

    // The clock runs while it has holders; each holder's call runs on every `everyFrames`-th frame (every frame by
    // default), all calls of a frame in one turn of the event loop. A clock that was idle gives its first frame
    // (frame 0, every holder's) on the next turn; a holder that joins a running clock is first called on the next
    // frame of its pace. A holder that is destroyed is released; holding again replaces the call and the pace. The
    // clock stops with its last holder.
    void hold(QObject *holder, std::function<void()> onFrame, int everyFrames = 1);
    void release(QObject *holder);
    bool isHeld(const QObject *holder) const;
    bool isRunning() const { return !m_holders.isEmpty(); }
    // The number of the frame whose calls run now (or ran last), counted from the clock's start.
    qint64 frame() const { return m_current; }

private:
    QX_FrameClock();
    void tick();
    // Sets the timer for the earliest frame a holder needs.
    void scheduleNext();
    // The frame due at this moment by the clock's time.
    qint64 frameNow() const;

    struct Holder
    {
        QObject *object;
        std::function<void()> onFrame;
        QMetaObject::Connection destroyed;
        int every;
        qint64 nextFrame; // the next frame it is called on
    };
    QList<Holder> m_holders;
    QTimer m_timer{this};  // single shot, set for the next frame needed
    QElapsedTimer m_since; // since the clock started
    qint64 m_next = 0;     // the frame the timer is set for
    qint64 m_current = -1; // the frame run last
    bool m_inFrame = false;
};
