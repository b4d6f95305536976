/*
 * Finds the decoder's module once per process and makes decoders through its function table. Both
 * static methods go through loaded(), which keeps the outcome, good or bad, for the rest of the
 * run. With the built-in define the table comes from a direct call, and no library is searched
 * for.
 */
#include "qx_widget/qx_audio_decoder.h"

#ifdef LUMORA_AUDIO_DECODER_BUILTIN
// built together with the module's sources (the sanitizer build of the audio stress test): no module to load
extern "C" const QX_AudioDecoderModule *lumoraAudioDecoderModule();
#else
#include "common/qx_module_loader.h"
#endif

#include <QDebug>
#include <QStringList>

namespace {

struct Loaded
{
    const QX_AudioDecoderModule *module = nullptr;
    QString error;
};

const Loaded &loaded()
{
    // A function-local static: threads that arrive together wait for one load. A failure is kept
    // too, so later calls repeat the same error without trying again.
    static const Loaded once = [] {
        Loaded out;
#ifdef LUMORA_AUDIO_DECODER_BUILTIN
        out.module = lumoraAudioDecoderModule();
#else
        QStringList tried;
        out.module = qx_module::load<QX_AudioDecoderModule>(QStringLiteral(LUMORA_AUDIO_DECODER_MODULE),
                                                            QX_AUDIO_DECODER_MODULE_ENTRY,
                                                            QX_AUDIO_DECODER_MODULE_VERSION, &tried);
        if (!out.module) {
            // With two failed attempts "a" and "b" the brackets hold "a; b"; with none recorded
            // they say the module was not found.
            out.error = QStringLiteral("the audio decoder cannot be loaded (%1)")
                            .arg(tried.isEmpty() ? QStringLiteral(LUMORA_AUDIO_DECODER_MODULE " not found")
                                                 : tried.join(QStringLiteral("; ")));
            qWarning().noquote() << QStringLiteral("the module %1 cannot be loaded, so no sound plays: %2")
                                        .arg(QStringLiteral(LUMORA_AUDIO_DECODER_MODULE),
                                             tried.join(QStringLiteral("; ")));
        }
#endif
        return out;
    }();
    return once;
}

} // namespace

bool AudioDecoder::load(QString *error)
{
    const Loaded &l = loaded();
    // On success *error is left untouched.
    if (!l.module && error)
        *error = l.error;
    return l.module != nullptr;
}

std::unique_ptr<AudioDecoder> AudioDecoder::create(Events events, QString *error)
{
    if (!load(error))
        return nullptr;
    // The events are moved only once the module is there, and the unique_ptr takes over the raw
    // pointer create() returns.
    return std::unique_ptr<AudioDecoder>(loaded().module->create(std::move(events)));
}
