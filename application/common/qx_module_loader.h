#pragma once
// The modules of this build that the application loads on first use (App_WebEngine, App_MathJax, App_Charts,
// App_Highlight, App_Audio): shared libraries
// made beside App that answer one entry point with a table of functions, whose first member is the version of the
// build that made them.
#include <QDebug>
#include <QString>
#include <QStringList>

namespace qx_module {

// The folders a module is looked for in: beside the application library, beside the program.
QStringList folders();
// The entry point `entry` of the module file `fileName` from the first of folders() that has it and loads (the
// module then stays loaded); null when none does, with the reasons added to `tried`.
QFunctionPointer resolve(const QString &fileName, const char *entry, QStringList *tried);

// The module's table when its entry point answers one of `version`; null otherwise, with the reasons added to
// `tried`.
template <typename Module>
const Module *load(const QString &fileName, const char *entry, int version, QStringList *tried)
{
    using Entry = const Module *(*)();
    const auto call = reinterpret_cast<Entry>(resolve(fileName, entry, tried));
    if (!call)
        return nullptr;
    const Module *module = call();
    if (module && module->version == version)
        return module;
    *tried << fileName + QStringLiteral(": not a module of this build");
    return nullptr;
}

// As load(), with a warning that names the module, what its absence means to the user (`consequence`) and why it
// could not be loaded.
template <typename Module>
const Module *loadOrWarn(const QString &fileName, const char *entry, int version, const char *consequence)
{
    QStringList tried;
    if (const Module *module = load<Module>(fileName, entry, version, &tried))
        return module;
    qWarning().noquote() << QStringLiteral("the module %1 cannot be loaded, so %2: %3")
                                .arg(fileName, QLatin1String(consequence), tried.join(QStringLiteral("; ")));
    return nullptr;
}

} // namespace qx_module
