// Pictures that the stand-in's records point at: the user's avatar "/img/user.png" (the user record's `userimg` and
// the client's default avatar address), served from the stand-in's resources.
#include "standin.h"

#include <QFile>

namespace {

void registerImageRoutes(Standin &s)
{
    for (const char *name : {"/img/user.png"}) {
        const QString path = QString::fromLatin1(name);
        QFile file(QStringLiteral(":/standin") + path);
        if (!file.open(QIODevice::ReadOnly)) {
            qWarning().noquote() << "stand-in: no picture for" << path;
            continue;
        }
        const QByteArray bytes = file.readAll();
        s.route("GET", path, [bytes](const HttpRequest &, Responder r) { r->send(200, "image/png", bytes); });
    }
}

} // namespace

STANDIN_ROUTES(registerImageRoutes);
