/*
 * Opens microphones through the function table of the audio module, which a static keeps for the
 * whole process.
 */
#include "common/qx_microphone.h"

#include "common/qx_module_loader.h"

#include <mutex>
#include <thread>

namespace {
const QX_MicrophoneModule *module()
{
    // loaded once, whichever thread asks first; the others wait for it
    static const QX_MicrophoneModule *const loaded =
        qx_module::loadOrWarn<QX_MicrophoneModule>(QStringLiteral(LUMORA_AUDIO_MODULE), QX_MICROPHONE_MODULE_ENTRY,
                                                   QX_MICROPHONE_MODULE_VERSION, "nothing can be recorded");
    // A failed load is kept as null too, so later calls do not try again.
    return loaded;
}
} // namespace

std::unique_ptr<Microphone> Microphone::open(const QString &name, Opened *result)
{
    const QX_MicrophoneModule *m = module();
    if (!m) {
        *result = Opened::DeviceError;
        return nullptr;
    }
    // The module hands over a raw pointer; the caller owns it from here.
    return std::unique_ptr<Microphone>(m->open(name, result));
}

void Microphone::prepare()
{
    static std::once_flag started;
    // Runs the same static initialisation as open(), which waits if this thread is still loading.
    std::call_once(started, [] { std::thread([] { module(); }).detach(); });
}
