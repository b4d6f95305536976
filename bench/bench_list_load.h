#pragma once
// What the benchmarks of long lists share: the stand-in service on a thread of its own (making a reply of many rows
// never stalls the GUI thread), the process's memory figures and a settling of the event loop and the heap between
// loads.
#include "standin.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <functional>
#include <malloc.h>

// The stand-in service, built and run on its own thread so that making a reply never stalls the GUI thread.
struct Service
{
    QThread thread;
    QObject anchor; // lives on the service's thread: what runs there is queued to it
    Standin *standin = nullptr;

    void start()
    {
        thread.start();
        anchor.moveToThread(&thread);
        onThread([this]() {
            standin = new Standin;
            standin->start(0);
        });
    }
    void stop()
    {
        onThread([this]() { delete standin; });
        thread.quit();
        thread.wait();
    }
    void onThread(const std::function<void()> &work)
    {
        QMetaObject::invokeMethod(&anchor, work, Qt::BlockingQueuedConnection);
    }
};

// What one load of a list measured: the reply's size, the time until the list showed, the longest time the GUI thread
// did not get round to its heartbeat, and how far the resident memory rose.
struct Figures
{
    qint64 replyBytes = 0;
    double loadMs = 0;
    double longestBlockMs = 0;
    qint64 growthBytes = 0;
    bool shown = false;
    double growthRatio() const { return replyBytes > 0 ? double(growthBytes) / double(replyBytes) : 0; }
};

// A figure of /proc/self/status in KB ("VmRSS:", "VmHWM:").
inline qint64 statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// Lets the event loop run out and hands the heap's free pages back, between two loads.
inline void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    malloc_trim(0);
}

// Starts the peak resident size ("VmHWM:") afresh from the present one.
inline void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}
