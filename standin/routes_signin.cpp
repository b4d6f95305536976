// The captcha picture of the password sign-in (account cancellation's deletions are account routes):
//   GET /backend/captcha?rkey=KEY  -> a small picture (BMP); the text is kept in state["captcha"][KEY]
#include "bitmap.h"
#include "standin.h"

#include <QRandomGenerator>

namespace {

// A 120 x 40 picture of grey stripes: enough for the pane to show something that loads.
QByteArray captchaBitmap()
{
    return grayBitmap(120, 40, [](int x, int y) -> quint8 { return ((x / 6 + y / 8) % 2) ? 0xC0 : 0x60; });
}

void registerSignInRoutes(Standin &s)
{
    s.route("GET", QStringLiteral("/backend/captcha"), [&s](const HttpRequest &req, Responder r) {
        const QString key = req.param(QStringLiteral("rkey"));
        if (key.isEmpty()) {
            Standin::sendError(r, 1, QStringLiteral("no key"));
            return;
        }
        s.state["captcha"][key.toStdString()] =
            QString::number(QRandomGenerator::global()->bounded(1000, 9999)).toStdString();
        r->send(200, "image/bmp", captchaBitmap());
    });
}

} // namespace

STANDIN_ROUTES(registerSignInRoutes);
