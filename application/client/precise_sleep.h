#pragma once
// An awaitable pause that never ends early. QCoro::sleepFor runs on a coarse timer, which may fire up to 5% before
// its time; waits whose length is a minimum use this instead.
#include <QCoroSignal>
#include <QTimer>
#include <chrono>

inline QCoro::Task<> preciseSleep(std::chrono::milliseconds duration)
{
    QTimer wait;
    wait.setTimerType(Qt::PreciseTimer);
    wait.setSingleShot(true);
    wait.start(duration);
    co_await qCoro(&wait, &QTimer::timeout);
}
