// A process that has used sound ends without tearing down the sound stack's global objects.
//
// Once QCoreApplication is gone, nothing of the application is left to save, but the libraries' own global objects
// are still torn down by exit(). One of them is Qt 6.4's PulseAudio device watcher (inside Qt Multimedia: the default
// input and output and their lists), which ends its server connection without holding its event loop's lock. When a
// device event arrives at that moment (any program that starts or stops sound changes a device's state, our own
// players and recorder in other windows or processes too) the loop's thread answers it on a connection that is going
// away and libpulse aborts the process ("Assertion 'pd' failed at pdispatch.c"), or it crashes; media pipelines that
// are still running can race the teardown the same way. Later Qt versions take the lock there.
//
// So when libpulse is in the process, the last step of QCoreApplication's destruction adds an exit handler that runs
// before every destructor registered so far: it flushes the standard streams and ends the process with exit()'s
// status, as the operating system reclaims the rest anyway. A process that never loaded libpulse ends as usual.
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>

namespace {

void endNow(int status, void *)
{
    std::fflush(nullptr);
    _exit(status);
}

void skipSoundTeardown()
{
    if (void *pulse = dlopen("libpulse.so.0", RTLD_LAZY | RTLD_NOLOAD)) {
        dlclose(pulse);
        // handlers run in the reverse order of registration: this one before the libraries' destructors
        on_exit(endNow, nullptr);
    }
}

void skipSoundTeardownAtTheEnd()
{
    qAddPostRoutine(skipSoundTeardown);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(skipSoundTeardownAtTheEnd)
