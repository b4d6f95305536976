/*
 * Loads the audio module at the first request and keeps the outcome for the whole run; the
 * decoder's static functions reach the module only through the table kept here.
 */
#include "qx_widget/qx_audio_module.h"

#ifdef LUMORA_AUDIO_MODULE_BUILTIN
// built together with the module's sources (the sanitizer build of the audio stress test): no module to load
extern "C" const QX_AudioModule *lumoraAudioModule();
#else
#include "common/qx_module_loader.h"
#endif

#include <QDebug>
#include <QStringList>

namespace {

struct Loaded
{
    const QX_AudioModule *module = nullptr;
    // Filled only when the load fails.
    QString error;
};

const Loaded &loaded()
{
    // The static's initialiser runs once even when several threads arrive together: the others
    // wait for it. A failure is kept too, so later calls neither retry nor repeat the warning.
    static const Loaded once = [] {
        Loaded out;
#ifdef LUMORA_AUDIO_MODULE_BUILTIN
        out.module = lumoraAudioModule();
#else
        QStringList tried;
        out.module = qx_module::load<QX_AudioModule>(QStringLiteral(LUMORA_AUDIO_MODULE), QX_AUDIO_MODULE_ENTRY,
                                                     QX_AUDIO_MODULE_VERSION, &tried);
        if (!out.module) {
            // Two entries in `tried`, a and b, give "(a; b)"; an empty list gives the module's
            // name and "not found".
            out.error = QStringLiteral("the audio decoder cannot be loaded (%1)")
                            .arg(tried.isEmpty() ? QStringLiteral(LUMORA_AUDIO_MODULE " not found")
                                                 : tried.join(QStringLiteral("; ")));
            qWarning().noquote() << QStringLiteral("the module %1 cannot be loaded, so no sound plays: %2")
                                        .arg(QStringLiteral(LUMORA_AUDIO_MODULE), tried.join(QStringLiteral("; ")));
        }
#endif
        return out;
    }();
    return once;
}

} // namespace

const QX_AudioModule *qx_audio::module(QString *error)
{
    const Loaded &l = loaded();
    // On success *error is left untouched, so callers judge by the returned pointer.
    if (!l.module && error)
        *error = l.error;
    return l.module;
}

bool AudioDecoder::load(QString *error)
{
    return qx_audio::module(error) != nullptr;
}

std::unique_ptr<AudioDecoder> AudioDecoder::create(Events events, QString *error)
{
    const QX_AudioModule *m = qx_audio::module(error);
    if (!m)
        return nullptr;
    // The table returns a raw pointer; ownership passes to the caller here.
    return std::unique_ptr<AudioDecoder>(m->createDecoder(std::move(events)));
}
