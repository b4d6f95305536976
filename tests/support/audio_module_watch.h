#pragma once
// Watches the loading of the audio module (App_Audio) in a test program of its own: every dlopen of the program
// passes through the one defined here, which counts the opens of the module and those made on the GUI thread.
// Include it in one file of the program only, and call watchAudioModuleFromThisThread() on the GUI thread first.
#include <QFile>
#include <QThread>

#include <atomic>
#include <cstring>

#include <dlfcn.h>

namespace audio_module_watch {
inline std::atomic<int> opens{0};
inline std::atomic<int> opensOnGui{0};
inline std::atomic<Qt::HANDLE> guiThread{nullptr};
} // namespace audio_module_watch

inline void watchAudioModuleFromThisThread()
{
    audio_module_watch::guiThread = QThread::currentThreadId();
}

// Whether the module is mapped into this process.
inline bool audioModuleMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("App_Audio");
}

extern "C" void *dlopen(const char *file, int mode) noexcept
{
    using Open = void *(*)(const char *, int);
    static const auto real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "dlopen"));
    if (file && std::strstr(file, "App_Audio")) {
        ++audio_module_watch::opens;
        if (QThread::currentThreadId() == audio_module_watch::guiThread.load())
            ++audio_module_watch::opensOnGui;
    }
    return real(file, mode);
}
