// The module App_MathJax: MathJax (TeX input, SVG output) in a QJSEngine.
#include "markdown_custom/mathjax/qx_mathjax_module.h"

#include <QDebug>
#include <QJSEngine>
#include <QJSValue>
#include <QLoggingCategory>

struct QX_MathJaxTypesetter
{
    // Declared before tex2svg so that it is destroyed after it: the value belongs to this engine.
    QJSEngine js;
    QJSValue tex2svg;
};

namespace {

// The caller owns the result and gives it back through destroy(). Each failing path deletes the
// half-built typesetter first.
QX_MathJaxTypesetter *create(const QString &bundle)
{
    // the engine's compiler notes on the minified bundle (hoisted variables) are noise
    QLoggingCategory::setFilterRules(QStringLiteral("qt.qml.compiler.warning=false"));
    auto *typesetter = new QX_MathJaxTypesetter;
    // Qt 6.4's engine has no globalThis
    typesetter->js.evaluate(QStringLiteral("var globalThis = this;"));
    const QJSValue result = typesetter->js.evaluate(bundle, QStringLiteral("mathjax-lumora.js"));
    if (result.isError()) {
        qWarning() << "MathJax bundle failed to start:" << result.toString();
        delete typesetter;
        return nullptr;
    }
    typesetter->tex2svg =
        typesetter->js.globalObject().property(QStringLiteral("LumoraMath")).property(QStringLiteral("tex2svg"));
    // The bundle may run without error and still not provide the function that typeset() calls.
    if (!typesetter->tex2svg.isCallable()) {
        delete typesetter;
        return nullptr;
    }
    return typesetter;
}

// True only means that MathJax returned text; an error drawn as SVG counts too, and MathJaxWorker
// sorts it out. On false `svg` is left untouched.
bool typeset(QX_MathJaxTypesetter *typesetter, const QString &tex, bool display, QByteArray *svg)
{
    const QJSValue out = typesetter->tex2svg.call({QJSValue(tex), QJSValue(display)});
    if (out.isError() || !out.isString())
        return false;
    *svg = out.toString().toUtf8();
    return true;
}

void destroy(QX_MathJaxTypesetter *typesetter)
{
    delete typesetter;
}

const QX_MathJaxModule module{QX_MATHJAX_MODULE_VERSION, &create, &typeset, &destroy};

} // namespace

// The name must stay equal to QX_MATHJAX_MODULE_ENTRY, by which the module is looked up.
extern "C" Q_DECL_EXPORT const QX_MathJaxModule *lumoraMathJaxModule()
{
    return &module;
}
