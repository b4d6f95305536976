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
    connect(&m_timer, &QTimer::timeout, this, &QX_FrameClock::frame);
}

void QX_FrameClock::hold(QObject *holder, std::function<void()> onFrame)
{
    if (!holder)
        return;
    for (Holder &h : m_holders) {
        if (h.object == holder) {
            h.onFrame = std::move(onFrame);
            return;
        }
    }
    auto gone = connect(holder, &QObject::destroyed, this, [this](QObject *o) { release(o); });
    m_holders.append({holder, std::move(onFrame), gone});
    if (m_holders.size() == 1) {
        m_since.start();
        m_frames = 0;
        m_timer.start(0); // the first frame on the next turn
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

void QX_FrameClock::frame()
{
    // Frame k is due k/60 s after the start (16 and 17 ms apart by turns); frames a late one missed are skipped.
    const qint64 elapsedNs = m_since.nsecsElapsed();
    const qint64 due = qMax(m_frames, elapsedNs * 60 / 1000000000);
    m_frames = due + 1;
    const qint64 nextNs = m_frames * 1000000000 / 60;
    m_timer.start(int(qBound(qint64(0), (nextNs - elapsedNs + 500000) / 1000000, qint64(kInterval + 1))));
    // A holder may release itself or others, or hold anew, while it is called: walk a copy, and call only those
    // still held (a holder added during the walk waits for the next frame).
    const QList<Holder> holders = m_holders;
    for (const Holder &h : holders) {
        const auto it = std::find_if(m_holders.cbegin(), m_holders.cend(),
                                     [&h](const Holder &current) { return current.object == h.object; });
        if (it == m_holders.cend() || !it->onFrame)
            continue;
        const std::function<void()> call = it->onFrame; // the holder may replace its call while it runs
        call();
    }
}
