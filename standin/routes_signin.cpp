// Account cancellation and the captcha picture of the password sign-in:
//   GET /deleteuser_dbdata, /deleteuser_clouddata  -> code 0 (failures through failNext)
//   GET /backend/captcha?rkey=KEY                  -> a small picture (BMP); the text is kept in state["captcha"][KEY]
#include "standin.h"

#include <QRandomGenerator>

namespace {

// A 120 x 40 picture of grey stripes: enough for the pane to show something that loads.
QByteArray captchaBitmap()
{
    const int w = 120, h = 40, rowBytes = (w * 3 + 3) & ~3;
    QByteArray bmp("BM");
    auto le32 = [&](quint32 v) {
        for (int i = 0; i < 4; ++i)
            bmp.append(char((v >> (8 * i)) & 0xff));
    };
    auto le16 = [&](quint16 v) {
        bmp.append(char(v & 0xff));
        bmp.append(char(v >> 8));
    };
    le32(54 + rowBytes * h);
    le32(0);
    le32(54);
    le32(40);
    le32(w);
    le32(h);
    le16(1);
    le16(24);
    le32(0);
    le32(rowBytes * h);
    le32(2835);
    le32(2835);
    le32(0);
    le32(0);
    for (int y = 0; y < h; ++y) {
        QByteArray row(rowBytes, '\0');
        for (int x = 0; x < w; ++x) {
            const char v = char(((x / 6 + y / 8) % 2) ? 0xC0 : 0x60);
            row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = v;
        }
        bmp.append(row);
    }
    return bmp;
}

void registerSignInRoutes(Standin &s)
{
    for (const QString path : {QStringLiteral("/deleteuser_dbdata"), QStringLiteral("/deleteuser_clouddata")}) {
        s.route("GET", path, [&s](const HttpRequest &req, Responder r) {
            if (!s.requireToken(req, r))
                return;
            Standin::sendOk(r);
        });
    }
    s.route("GET", QStringLiteral("/backend/captcha"), [&s](const HttpRequest &req, Responder r) {
        const QString key = req.param(QStringLiteral("rkey"));
        if (key.isEmpty()) {
            Standin::sendError(r, 1, QStringLiteral("no key"));
            return;
        }
        s.state["captcha"][key.toStdString()] = QString::number(QRandomGenerator::global()->bounded(1000, 9999)).toStdString();
        r->send(200, "image/bmp", captchaBitmap());
    });
}

} // namespace

STANDIN_ROUTES(registerSignInRoutes);
