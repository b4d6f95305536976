/*
 * Looks through a short list of folders for a shared library and resolves one entry point in it,
 * noting why a load or lookup failed before trying the next folder.
 */
#include "common/qx_module_loader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <dlfcn.h>

namespace qx_module {

QStringList folders()
{
    QStringList out;
    Dl_info info{};
    // dladdr finds the binary that contains this very function, which may lie elsewhere than the
    // program.
    if (dladdr(reinterpret_cast<const void *>(&folders), &info) && info.dli_fname)
        out << QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
    const QString programFolder = QCoreApplication::applicationDirPath();
    if (!out.contains(programFolder))
        out << programFolder;
    return out;
}

QFunctionPointer resolve(const QString &fileName, const char *entry, QStringList *tried)
{
    for (const QString &folder : folders()) {
        const QString path = QDir(folder).filePath(fileName);
        // A missing file is passed over without a reason in `tried`.
        if (!QFileInfo::exists(path))
            continue;
        // Destroying a QLibrary does not unload it, so the returned function stays valid.
        QLibrary library(path);
        if (!library.load()) {
            *tried << library.errorString();
            continue;
        }
        if (const QFunctionPointer function = library.resolve(entry))
            return function;
        *tried << path + QStringLiteral(": no entry point ") + QLatin1String(entry);
    }
    return nullptr;
}

} // namespace qx_module
