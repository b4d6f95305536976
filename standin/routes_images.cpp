// Pictures that the stand-in's records point at. The user's avatar "/img/user.png" (the user record's `userimg` and
// the client's default avatar address) comes from the stand-in's resources; every other address under "/img/" (flow,
// component, dealer and bot pictures) and "/tmp/" (uploaded logos and thumbnails) is a picture generated from its
// path, so each logo and thumbnail the pages show loads.
#include "bitmap.h"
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
    for (const char *prefix : {"/img/", "/tmp/"})
        s.routePrefix("GET", QString::fromLatin1(prefix), [](const HttpRequest &req, Responder r) {
            r->send(200, "image/png", generatedPicture(req.path));
        });
}

} // namespace

STANDIN_ROUTES(registerImageRoutes);
