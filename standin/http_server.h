#pragma once
// A small HTTP/1.1 server on QTcpServer / QSslServer for the stand-in service. It gives the stand-in full control
// over what goes on the wire: whole replies, chunked streams with chosen chunk boundaries and pauses, cut
// connections and stalls.
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QTcpSocket>
#include <functional>
#include <memory>

struct HttpRequest
{
    QByteArray method;
    QString path;                         // decoded path, without the query
    QByteArray rawTarget;                 // the request target exactly as sent
    QByteArray rawQuery;                  // the query exactly as sent (still percent-encoded)
    QList<QPair<QString, QString>> query; // decoded, in order
    QMap<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;

    QString param(const QString &name, const QString &fallback = {}) const;
    bool hasParam(const QString &name) const;
    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
};

// One part of a multipart/form-data body.
struct MultipartPart
{
    QString name;
    QString filename;
    QByteArray contentType;
    QByteArray data;
};
QList<MultipartPart> parseMultipart(const QByteArray &body, const QByteArray &contentTypeHeader);

class HttpResponder
{
public:
    explicit HttpResponder(QTcpSocket *socket) : m_socket(socket) {}

    void send(int status, const QByteArray &contentType, const QByteArray &body,
              const QList<QPair<QByteArray, QByteArray>> &extraHeaders = {});
    // A chunked reply: beginStream, then writeChunk as often as wanted, then endStream.
    void beginStream(int status = 200, const QByteArray &contentType = "application/x-ndjson; charset=utf-8");
    void writeChunk(const QByteArray &data);
    void endStream();
    // A whole reply whose body follows in pieces: the head with the body's full length, then writeBody as often as
    // wanted (a slow file).
    void beginBody(int status, const QByteArray &contentType, qint64 length);
    void writeBody(const QByteArray &data);
    // Drops the connection at once (a cut stream).
    void cut();
    // A whole reply's body passes through this first (failure modes that reshape the route's own reply).
    std::function<QByteArray(const QByteArray &)> bodyFilter;
    // A whole reply made now goes out this many milliseconds later (a slow reply, overtaken by a later one).
    int sendDelayMs = 0;
    bool connected() const { return m_socket && m_socket->state() == QAbstractSocket::ConnectedState; }
    bool finished() const { return m_finished; }
    // Whether anything of the answer has been sent (a whole reply or the head of a stream).
    bool started() const { return m_finished || m_streaming; }
    // Bytes written but not yet sent to the peer (a pacing hint for long replies).
    qint64 pendingBytes() const;

private:
    QPointer<QTcpSocket> m_socket;
    bool m_finished = false;
    bool m_streaming = false;
};
using Responder = std::shared_ptr<HttpResponder>;

class HttpServer : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<void(const HttpRequest &, Responder)>;
    explicit HttpServer(QObject *parent = nullptr);
    ~HttpServer() override;

    // Listens on loopback; with certificate and key files the server speaks TLS.
    bool listen(quint16 port = 0, const QString &certFile = {}, const QString &keyFile = {});
    quint16 port() const;
    bool isTls() const { return m_tls; }
    void setHandler(Handler handler) { m_handler = std::move(handler); }

private:
    void onConnection(QTcpSocket *socket);
    void processBuffer(QTcpSocket *socket);

    class QTcpServer *m_server = nullptr;
    bool m_tls = false;
    Handler m_handler;
};
