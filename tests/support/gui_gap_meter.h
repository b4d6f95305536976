#pragma once
// GuiGapMeter: a 10 ms timer on the GUI thread from its creation on; longestGapMs() is the longest time that passed
// between two of its ticks (or since the last one), i.e. the longest the event loop did not get round to it. A page
// that stays responsive while it loads keeps this short; one that blocks the GUI thread shows it as one long gap.
#include <QElapsedTimer>
#include <QTimer>
#include <QtGlobal>

class GuiGapMeter
{
public:
    GuiGapMeter()
    {
        m_timer.setInterval(10);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this]() {
            m_longest = qMax(m_longest, m_beat.nsecsElapsed() / 1e6);
            m_beat.restart();
            ++m_ticks;
        });
        m_beat.start();
        m_timer.start();
    }
    double longestGapMs() const { return qMax(m_longest, m_beat.nsecsElapsed() / 1e6); }
    int ticks() const { return m_ticks; }

private:
    QTimer m_timer;
    QElapsedTimer m_beat;
    double m_longest = 0;
    int m_ticks = 0;
};
