// Pictures that the stand-in's records point at. The user's avatar "/img/user.png" (the user record's `userimg` and
// the client's default avatar address) comes from the stand-in's resources; every other address under "/img/" (flow,
// component, dealer and bot pictures) and "/tmp/" (uploaded logos and thumbnails) is a picture generated from its
// path, so each logo and thumbnail the pages show loads; the flow picture "/tmp/flowthumb.png" is drawn as one.
#include "bitmap.h"
#include "standin.h"

#include <QFile>

namespace {

// Whether (x, y) lies in the rectangle [left, right] x [top, bottom] with corners of the given radius.
bool inRoundedRect(int x, int y, int left, int top, int right, int bottom, int radius)
{
    if (x < left || x > right || y < top || y > bottom)
        return false;
    const int cx = qBound(left + radius, x, right - radius);
    const int cy = qBound(top + radius, y, bottom - radius);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

// The flow picture that the flow cards show: an input box linked by an arrow to an output box, on a dotted grid.
QByteArray flowThumbnail()
{
    return rgbPng(260, 130, [](int x, int y) -> quint32 {
        struct Box
        {
            int left, right;
            quint32 fill, border;
        };
        for (const Box &b : {Box{20, 100, 0xE3F2FD, 0x2196F3}, Box{160, 240, 0xE8F5E9, 0x43A047}}) {
            if (inRoundedRect(x, y, b.left, 35, b.right, 95, 10))
                return inRoundedRect(x, y, b.left + 2, 37, b.right - 2, 93, 8) ? b.fill : b.border;
        }
        if (x > 100 && x < 150 && y >= 64 && y <= 66)
            return 0x607D8B; // the link
        if (x >= 148 && x < 159 && qAbs(y - 65) <= (159 - x) / 2)
            return 0x607D8B; // its arrow head
        return (x % 10 == 0 && y % 10 == 0) ? 0xC5CED8 : 0xF7F9FB;
    });
}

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
    const QByteArray thumbnail = flowThumbnail();
    s.route("GET", QStringLiteral("/tmp/flowthumb.png"),
            [thumbnail](const HttpRequest &, Responder r) { r->send(200, "image/png", thumbnail); });
    for (const char *prefix : {"/img/", "/tmp/"})
        s.routePrefix("GET", QString::fromLatin1(prefix), [](const HttpRequest &req, Responder r) {
            r->send(200, "image/png", generatedPicture(req.path));
        });
}

} // namespace

STANDIN_ROUTES(registerImageRoutes);
