#include "common/qx_frame_clock.h"

#include <algorithm>

QX_FrameClock &QX_FrameClock::instance()
{
    static QX_FrameClock *clock = new QX_FrameClock; // lives as long as the process: holders outlive no clock
    return *clock;
}

QX_FrameClock::QX_FrameClock()
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &QX_FrameClock::tick);
}

namespace {
// The first multiple of `every` at or after `frame`.
qint64 roundUp(qint64 frame, int every)
{
    return (frame + every - 1) / every * every;
}
} // namespace

qint64 QX_FrameClock::frameNow() const
{
    return m_since.nsecsElapsed() * kFramesPerSecond / 1000000000;
}

void QX_FrameClock::hold(QObject *holder, std::function<void()> onFrame, int everyFrames)
{
    if (!holder)
        return;
    everyFrames = qMax(1, everyFrames);
    const bool wasIdle = m_holders.isEmpty();
    if (wasIdle) {
        m_since.start();
        m_current = -1;
    }
    // the first frame of its pace that has not run yet (frame 0 on a clock that has not run one); one the clock slept
    // through runs on the next turn
    const qint64 first = roundUp(m_current + 1, everyFrames);
    const auto it =
        std::find_if(m_holders.begin(), m_holders.end(), [holder](const Holder &h) { return h.object == holder; });
    if (it != m_holders.end()) {
        it->onFrame = std::move(onFrame);
        if (it->every != everyFrames) {
            it->every = everyFrames;
            it->nextFrame = first;
        }
    } else {
        auto gone = connect(holder, &QObject::destroyed, this, [this](QObject *o) { release(o); });
        m_holders.append({holder, std::move(onFrame), gone, everyFrames, first});
    }
    if (wasIdle) {
        m_next = 0;
        m_timer.start(0); // the first frame on the next turn
    } else if (!m_inFrame && first < m_next) {
        scheduleNext(); // sooner than the clock would wake
    }
}

void QX_FrameClock::release(QObject *holder)
{
    const auto it =
        std::find_if(m_holders.begin(), m_holders.end(), [holder](const Holder &h) { return h.object == holder; });
    if (it == m_holders.end())
        return;
    disconnect(it->destroyed);
    m_holders.erase(it);
    if (m_holders.isEmpty())
        m_timer.stop();
}

bool QX_FrameClock::isHeld(const QObject *holder) const
{
    return std::any_of(m_holders.begin(), m_holders.end(), [holder](const Holder &h) { return h.object == holder; });
}

void QX_FrameClock::scheduleNext()
{
    if (m_holders.isEmpty())
        return;
    qint64 next = m_holders.first().nextFrame;
    for (const Holder &h : m_holders)
        next = qMin(next, h.nextFrame);
    m_next = qMax(next, m_current + 1);
    // frame k is due k/60 s after the start (16 and 17 ms apart by turns)
    const qint64 dueNs = m_next * 1000000000 / kFramesPerSecond;
    m_timer.start(int(qMax(qint64(0), (dueNs - m_since.nsecsElapsed() + 500000) / 1000000)));
}

void QX_FrameClock::tick()
{
    // The frame the timer was set for, or a later one when the turn came late (the frames it missed are skipped).
    m_current = qMax(m_next, frameNow());
    m_inFrame = true;
    // A holder may release itself or others, or hold anew, while it is called: walk a copy, and call only those
    // still held and due (a holder added during the walk waits for its next frame).
    const QList<Holder> holders = m_holders;
    for (const Holder &h : holders) {
        const auto it = std::find_if(m_holders.begin(), m_holders.end(),
                                     [&h](const Holder &current) { return current.object == h.object; });
        if (it == m_holders.end() || it->nextFrame > m_current)
            continue;
        it->nextFrame = roundUp(m_current + 1, it->every);
        const std::function<void()> call = it->onFrame; // the holder may replace its call while it runs
        if (call)
            call();
    }
    m_inFrame = false;
    scheduleNext();
}
