/*
 * Fetches an image over HTTP and shows it, scaled, in a label. setUrl() sets the state to Loading
 * and starts a request, whose finished handler decodes the body and ends in Loaded or Failed with
 * the matching signal; an unusable address goes straight to Failed. m_reply names the current
 * request, so an answer for an earlier address is ignored. The mouse handlers use a 500 ms timer
 * to tell a tap from a long press.
 */
#include "common/qx_network_image.h"

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace {
// Drops cookies in both directions: none is kept from a reply and none is added to a request.
class NoCookieJar : public QNetworkCookieJar
{
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

// The one client of every image: a client per image started a network thread per image, dozens for a list of cards
// with logos, in the turn that built them.
QNetworkAccessManager *imageClient()
{
    // The client is a child of the application and goes with it; the QPointer then turns null
    // instead of dangling.
    static QPointer<QNetworkAccessManager> shared;
    if (!shared)
        shared = makePlainHttpClient(QCoreApplication::instance());
    return shared;
}
} // namespace

QNetworkAccessManager *makePlainHttpClient(QObject *parent)
{
    auto *http = new QNetworkAccessManager(parent);
    http->setCookieJar(new NoCookieJar(http));
    return http;
}

QX_NetworkImage::QX_NetworkImage(QSize size, QWidget *parent)
    : QLabel(parent), m_size(size), m_http(imageClient()), m_pressTimer(new QTimer(this))
{
    setFixedSize(size);
    setAlignment(Qt::AlignCenter);
    m_pressTimer->setSingleShot(true);
    m_pressTimer->setInterval(500);
    connect(m_pressTimer, &QTimer::timeout, this, &QX_NetworkImage::longPressed);
}

QX_NetworkImage::~QX_NetworkImage()
{
    if (m_reply)
        m_reply->abort();
}

void QX_NetworkImage::setFailureIcon(const QIcon &icon, int size)
{
    m_failureIcon = icon;
    m_failureIconSize = size;
    // An icon set after the failure still has to replace what is on show.
    if (m_state == State::Failed)
        showFailure();
}

void QX_NetworkImage::setUrl(const QString &url)
{
    // This holds after a failure as well: setting the same address again does not retry it. The
    // Empty test lets the very first call through, even with an empty address.
    if (url == m_url && m_state != State::Empty)
        return;
    m_url = url;
    if (m_reply) {
        // Disconnect before aborting: abort() emits finished at once, and the handler would report
        // a failure while the new address is being set.
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater(); // the shared client would hold it until the end
    }
    clear();
    const QUrl parsed(url.trimmed());
    if (!parsed.isValid() || parsed.host().isEmpty() ||
        (parsed.scheme() != QLatin1String("https") && parsed.scheme() != QLatin1String("http"))) {
        // not an address that can load: the failure form at once, but after the caller has finished its redraw
        m_state = State::Failed;
        showFailure();
        // With `this` as context the call is dropped if the image is destroyed first; the test
        // inside skips it if another address was set meanwhile.
        QTimer::singleShot(0, this, [this, url]() {
            if (m_url == url && m_state == State::Failed)
                emit failed();
        });
        return;
    }
    m_state = State::Loading;
    QNetworkReply *reply = m_http->get(QNetworkRequest(parsed));
    m_reply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply]() {
        reply->deleteLater();
        if (reply != m_reply)
            return;
        QImage image;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300)
            image.loadFromData(reply->readAll());
        // A body that does not decode leaves the image null too, so an HTML page sent with status
        // 200 ends as Failed.
        if (image.isNull()) {
            m_state = State::Failed;
            showFailure();
            emit failed();
            return;
        }
        m_state = State::Loaded;
        showImage(image);
        emit loaded();
    });
}

void QX_NetworkImage::showFailure()
{
    if (m_failureIcon.isNull())
        clear();
    else
        setPixmap(m_failureIcon.pixmap(m_failureIconSize, m_failureIconSize));
}

void QX_NetworkImage::showImage(const QImage &image)
{
    // The whole picture is fitted into the label: 200 x 100 in a 50 x 50 label becomes 50 x 25,
    // centred by the alignment.
    QPixmap pixmap = QPixmap::fromImage(image.scaled(m_size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    if (m_circular) {
        QPixmap round(pixmap.size());
        round.fill(Qt::transparent);
        QPainter p(&round);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addEllipse(QRectF(QPointF(0, 0), QSizeF(pixmap.size())));
        p.setClipPath(path);
        p.drawPixmap(0, 0, pixmap);
        pixmap = round;
    }
    setPixmap(pixmap);
}

void QX_NetworkImage::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_pressTimer->start();
    QLabel::mousePressEvent(event);
}

void QX_NetworkImage::mouseReleaseEvent(QMouseEvent *event)
{
    // Must be read before stop(). A timer still running means a release within 500 ms; once it has
    // fired, longPressed() was emitted and the release is no tap.
    const bool wasShort = m_pressTimer->isActive();
    m_pressTimer->stop();
    if (event->button() == Qt::LeftButton && wasShort && m_state == State::Failed)
        emit tappedOnFailure();
    QLabel::mouseReleaseEvent(event);
}
