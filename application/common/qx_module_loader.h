#pragma once
// The modules of this build that the application loads on first use (App_WebEngine, App_MathJax): shared libraries
// made beside App that answer one entry point with a table of functions, whose first member is the version of the
// build that made them.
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

} // namespace qx_module
