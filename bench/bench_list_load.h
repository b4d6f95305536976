#pragma once
// What the benchmarks of long lists share: the stand-in service on a thread of its own (making a reply of many rows
// never stalls the GUI thread), the process's memory figures and a settling of the event loop and the heap between
// loads.
#include "client/qx_api.h"
#include "standin.h"

#include <QCoroTask>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <QWidget>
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
    qint64 keptBytes = 0; // the resident growth still there once the load has settled, the page open
    qint64 peakBytes = 0; // the process's peak resident size during the load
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

// One load measured: from `open` until `shown` says the page shows it and the page was painted once, the longest time
// the GUI thread did not get round to a 10 ms heartbeat and the rise of the peak resident size above where it stood.
// The page is deleted afterwards; `f` keeps the reply's size set by the caller.
inline void measureLoad(Figures &f, const std::function<QWidget *()> &open, const std::function<bool(QWidget *)> &shown)
{
    settle();
    const qint64 before = statusKb("VmRSS:");
    resetPeak();

    QElapsedTimer beat, clock;
    QTimer heartbeat;
    heartbeat.setInterval(10);
    heartbeat.setTimerType(Qt::PreciseTimer);
    double longest = 0;
    QObject::connect(&heartbeat, &QTimer::timeout, [&]() {
        longest = qMax(longest, beat.nsecsElapsed() / 1e6);
        beat.restart();
    });
    clock.start();
    beat.start();
    heartbeat.start();
    QWidget *page = open();
    while (!shown(page) && clock.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    f.shown = shown(page);
    page->grab(); // one paint of what is on screen, as the window's next update would do
    QCoreApplication::processEvents();
    longest = qMax(longest, beat.nsecsElapsed() / 1e6);
    heartbeat.stop();
    f.loadMs = clock.nsecsElapsed() / 1e6;
    f.longestBlockMs = longest;
    f.peakBytes = statusKb("VmHWM:") * 1024;
    f.growthBytes = f.peakBytes - before * 1024;
    settle();
    f.keptBytes = (statusKb("VmRSS:") - before) * 1024;
    delete page;
}

// A client of the service, signed in (as a staff member in the console), for the rest of the program.
inline Tovik_API *signedInClient(Service &service)
{
    static Tovik_API client(service.standin->host());
    QCoro::waitFor(client.initialized());
    client.scheme = service.standin->scheme();
    service.onThread([&]() { client.accessToken = service.standin->issueToken(); });
    client.isBackendUser = true;
    client.isBackendMode = true;
    client.selectedOdmId = -1;
    return &client;
}
