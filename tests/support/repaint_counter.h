#pragma once
// Counts the repaint requests (QEvent::UpdateRequest) a window gets while it is installed as its event filter, and
// when the first and the last of them came.
#include <QEvent>
#include <QObject>
#include <chrono>

class RepaintCounter : public QObject
{
public:
    int count = 0;
    std::chrono::steady_clock::time_point first, last;

    void reset() { count = 0; }
    // Repaints per display frame of 1/60 s: the intervals between the first and the last repaint over their span
    // (a count over a fixed time would add one whenever a repaint falls on both of its ends).
    double perDisplayFrame() const
    {
        if (count < 2)
            return 0;
        const double seconds = std::chrono::duration<double>(last - first).count();
        return seconds > 0 ? (count - 1) / (seconds * 60) : 0;
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::UpdateRequest) {
            last = std::chrono::steady_clock::now();
            if (count++ == 0)
                first = last;
        }
        return false;
    }
};
