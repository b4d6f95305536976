/*
 * Limits glibc's malloc to one arena and, through a single-shot timer owned by the application,
 * trims the heap after a quiet spell.
 */
#include "common/qx_memory.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qx_memory {

void useOneArena()
{
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 1);
#endif
}

void trimWhenSettled(int delayMs)
{
    static QPointer<QTimer> timer;
    if (!timer) {
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        timer = new QTimer(app);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, []() {
#if defined(__GLIBC__)
            malloc_trim(0);
#endif
        });
    }
    // Restarts a running wait: calls at 0 s and 3 s with 5000 ms trim once, at 8 s.
    timer->start(delayMs);
}

} // namespace qx_memory
