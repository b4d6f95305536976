#include "client/qx_regular_file.h"

#include <QDebug>
#include <QFile>
#include <fcntl.h>
#include <sys/stat.h>

bool openRegularFile(QFile *file, const QString &path, const char *what)
{
    // the name is opened without blocking (a FIFO would wait for a writer), then checked before any read
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        qWarning().noquote() << QString::fromLatin1(what) + QLatin1Char(':') << "cannot read" << path
                             << qt_error_string(errno);
        return false;
    }
    // From here `file` owns the descriptor and closes it on every way out. (No bare close(): with --as-needed the
    // web engine's library, which defines one, would become a dependency of App.)
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        qWarning().noquote() << QString::fromLatin1(what) + QLatin1Char(':') << "cannot read" << path;
        return false;
    }
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        qWarning().noquote() << QString::fromLatin1(what) + QLatin1Char(':') << "not a regular file:" << path;
        file->close();
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        qWarning().noquote() << QString::fromLatin1(what) + QLatin1Char(':') << "cannot read" << path;
        file->close();
        return false;
    }
    return true;
}
