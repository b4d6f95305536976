#pragma once
// Opening a file the user picked, without ever waiting on it: a FIFO, a device or a socket under a picked name would
// block the reading thread until a writer comes (or forever), so anything but a regular file is refused before a
// byte is read. GUI-free.
#include <QString>

class QFile;

// Opens `file` read-only on the regular file at `path`. False, with a console line naming `what` (the caller's
// action, e.g. "upload"), when the name cannot be opened or is not a regular file; `file` is then closed.
bool openRegularFile(QFile *file, const QString &path, const char *what);
