/*
 * Implements a small HTTP/1.1 server on Qt sockets, with or without TLS. Bytes from a connection
 * gather in a buffer kept as a property of the socket; each complete request is cut from it,
 * parsed and given to the handler with a responder of its own. The responder answers in one piece
 * with send(), in chunks between beginStream() and endStream(), or as a body of announced length
 * through beginBody() and writeBody(). Its flags m_streaming and m_finished decide which calls
 * still have an effect; the others return without writing.
 */
#include "http_server.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>
#include <QUrl>

namespace {
// The plus signs must be replaced before the percent decoding, or an encoded plus would become a
// space too: "a+b%2Bc" gives "a b+c".
QString decodeComponent(const QByteArray &raw)
{
    QByteArray s = raw;
    s.replace('+', ' ');
    return QUrl::fromPercentEncoding(s);
}

const char *reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    default:
        return "Status";
    }
}

QByteArray statusLine(int status)
{
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
}
} // namespace

// The first of several equal names wins. A parameter that is present but empty returns the empty
// string, not the fallback; hasParam tells the two cases apart from absence.
QString HttpRequest::param(const QString &name, const QString &fallback) const
{
    for (const auto &[k, v] : query)
        if (k == name)
            return v;
    return fallback;
}

bool HttpRequest::hasParam(const QString &name) const
{
    for (const auto &pair : query)
        if (pair.first == name)
            return true;
    return false;
}

// Walks from delimiter to delimiter and copies the bytes between as they are, so binary parts
// survive. Without a boundary in the header the list is empty; a part whose closing delimiter is
// missing is left out, while the parts before it are kept.
QList<MultipartPart> parseMultipart(const QByteArray &body, const QByteArray &contentTypeHeader)
{
    QList<MultipartPart> parts;
    const int b = contentTypeHeader.indexOf("boundary=");
    if (b < 0)
        return parts;
    QByteArray boundary = contentTypeHeader.mid(b + 9);
    if (const int semi = boundary.indexOf(';'); semi >= 0)
        boundary.truncate(semi);
    boundary = boundary.trimmed();
    if (boundary.startsWith('"') && boundary.endsWith('"'))
        boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delimiter = "--" + boundary;
    qsizetype pos = body.indexOf(delimiter);
    while (pos >= 0) {
        pos += delimiter.size();
        // Two dashes after the delimiter mark the end of the whole body.
        if (body.mid(pos, 2) == "--")
            break;
        if (body.mid(pos, 2) == "\r\n")
            pos += 2;
        const qsizetype headerEnd = body.indexOf("\r\n\r\n", pos);
        if (headerEnd < 0)
            break;
        const QByteArray headerBlock = body.mid(pos, headerEnd - pos);
        // The line break before a delimiter belongs to the delimiter, so it is searched for
        // together with it and does not end up in the part's data.
        const qsizetype next = body.indexOf("\r\n" + delimiter, headerEnd + 4);
        if (next < 0)
            break;
        MultipartPart part;
        part.data = body.mid(headerEnd + 4, next - headerEnd - 4);
        for (const QByteArray &line : headerBlock.split('\n')) {
            const QByteArray l = line.trimmed();
            if (l.toLower().startsWith("content-disposition:")) {
                auto field = [&](const QByteArray &key) -> QString {
                    const qsizetype i = l.indexOf(key + "=\"");
                    if (i < 0)
                        return {};
                    const qsizetype start = i + key.size() + 2;
                    const qsizetype end = l.indexOf('"', start);
                    return QString::fromUtf8(l.mid(start, end - start));
                };
                part.name = field("name");
                part.filename = field("filename");
            } else if (l.toLower().startsWith("content-type:")) {
                part.contentType = l.mid(13).trimmed();
            }
        }
        parts << part;
        // Skips that line break, so pos stands on the delimiter again, as the top of the loop
        // expects.
        pos = next + 2;
    }
    return parts;
}

void HttpResponder::send(int status, const QByteArray &contentType, const QByteArray &body,
                         const QList<QPair<QByteArray, QByteArray>> &extraHeaders)
{
    if (m_finished || !m_socket)
        return;
    if (bodyFilter) {
        // The filter is taken out before the nested call, so it runs once and the second send()
        // goes on to the writing. Content-Length is then computed from the filtered body.
        const auto filter = std::move(bodyFilter);
        bodyFilter = nullptr;
        send(status, contentType, filter(body), extraHeaders);
        return;
    }
    // Set before a delayed write as well, so a second answer during the delay is ignored.
    m_finished = true;
    QByteArray head = statusLine(status);
    if (!contentType.isEmpty())
        head += "Content-Type: " + contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    for (const auto &[name, value] : extraHeaders)
        head += name + ": " + value + "\r\n";
    head += "\r\n";
    if (sendDelayMs > 0) {
        const QPointer<QTcpSocket> socket = m_socket;
        // The socket is the timer's context: if it is destroyed first, the callback does not run.
        // The callback holds its own head and body and does not need the responder.
        QTimer::singleShot(sendDelayMs, socket, [socket, head, body]() {
            socket->write(head);
            socket->write(body);
        });
        return;
    }
    m_socket->write(head);
    m_socket->write(body); // a long body is queued as it is, not copied
}

// Sends the head at once and leaves the length open; the body follows through writeChunk() and
// must be closed with endStream().
void HttpResponder::beginStream(int status, const QByteArray &contentType)
{
    if (m_finished || m_streaming || !m_socket)
        return;
    m_streaming = true;
    QByteArray head = statusLine(status);
    head += "Content-Type: " + contentType + "\r\nTransfer-Encoding: chunked\r\nCache-Control: no-cache\r\n\r\n";
    m_socket->write(head);
    m_socket->flush();
}

// Puts the size in hex before the data, so 26 bytes are preceded by "1a". Empty data is skipped
// because a chunk of size zero would end the body.
void HttpResponder::writeChunk(const QByteArray &data)
{
    if (!m_streaming || m_finished || !m_socket || data.isEmpty())
        return;
    m_socket->write(QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n");
    m_socket->flush();
}

void HttpResponder::endStream()
{
    if (!m_streaming || m_finished || !m_socket)
        return;
    m_finished = true;
    m_socket->write("0\r\n\r\n");
    m_socket->flush();
}

// Nothing here counts the bytes against length, so the caller has to write exactly that many, or
// call cut() to break off early. endStream() does not belong to this form: it would add a chunk
// terminator to the body.
void HttpResponder::beginBody(int status, const QByteArray &contentType, qint64 length)
{
    if (m_finished || m_streaming || !m_socket)
        return;
    m_streaming = true;
    QByteArray head = statusLine(status);
    head += "Content-Type: " + contentType + "\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n";
    m_socket->write(head);
    m_socket->flush();
}

void HttpResponder::writeBody(const QByteArray &data)
{
    if (!m_streaming || m_finished || !m_socket || data.isEmpty())
        return;
    m_socket->write(data);
    m_socket->flush();
}

// Tells a caller how much written data has not yet left the process's socket buffers. It is also 0
// when the socket is gone, so 0 alone does not prove delivery.
qint64 HttpResponder::pendingBytes() const
{
    if (!m_socket)
        return 0;
    // over TLS the bytes already encrypted wait in the socket underneath, which bytesToWrite() does not count
    if (const auto *tls = qobject_cast<const QSslSocket *>(m_socket.data()))
        return tls->bytesToWrite() + tls->encryptedBytesToWrite();
    return m_socket->bytesToWrite();
}

// Breaks the connection in the middle of an answer. The flush first hands over what the system
// will take, since abort() discards whatever is still waiting; later writes on this responder do
// nothing.
void HttpResponder::cut()
{
    m_finished = true;
    if (m_socket) {
        m_socket->flush();
        m_socket->abort();
    }
}

HttpServer::HttpServer(QObject *parent) : QObject(parent) {}

HttpServer::~HttpServer() = default;

// An empty certFile selects plain HTTP. Otherwise both files must open and the certificate must
// parse, or the result is false before a server exists. The key is read as RSA in PEM form.
bool HttpServer::listen(quint16 port, const QString &certFile, const QString &keyFile)
{
    if (!certFile.isEmpty()) {
        QFile cf(certFile), kf(keyFile);
        if (!cf.open(QIODevice::ReadOnly) || !kf.open(QIODevice::ReadOnly))
            return false;
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        const auto chain = QSslCertificate::fromData(cf.readAll(), QSsl::Pem);
        if (chain.isEmpty())
            return false;
        config.setLocalCertificateChain(chain);
        config.setPrivateKey(QSslKey(kf.readAll(), QSsl::Rsa, QSsl::Pem));
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        auto *ssl = new QSslServer(this);
        ssl->setSslConfiguration(config);
        m_server = ssl;
        m_tls = true;
    } else {
        m_server = new QTcpServer(this);
    }
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this]() {
        // One signal may stand for several waiting connections, so all of them are taken.
        while (QTcpSocket *socket = m_server->nextPendingConnection())
            onConnection(socket);
    });
    // Accepts connections from this machine only. Port 0 lets the system choose a free port, which
    // port() then reports.
    return m_server->listen(QHostAddress::LocalHost, port);
}

quint16 HttpServer::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

void HttpServer::onConnection(QTcpSocket *socket)
{
    connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { processBuffer(socket); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // Data may have arrived before readyRead was connected, and no signal would come for it.
    processBuffer(socket);
}

void HttpServer::processBuffer(QTcpSocket *socket)
{
    // the buffer is taken out of the socket while it grows, so that appending a chunk never copies what came before
    // (a large upload arrives in many chunks)
    QByteArray buffer = socket->property("httpBuffer").toByteArray();
    socket->setProperty("httpBuffer", QVariant());
    buffer.append(socket->readAll());
    // One read can hold several requests or only part of one: the loop handles each complete
    // request and leaves the rest for the next call.
    for (;;) {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            break;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        if (lines.isEmpty())
            break;
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        // Without a method and a target there is nothing to answer, so the connection is dropped,
        // and the buffer with it.
        if (requestLine.size() < 2) {
            socket->abort();
            return;
        }
        HttpRequest request;
        request.method = requestLine[0];
        request.rawTarget = requestLine[1];
        // Names are stored in lower case, so lookups such as "content-length" must use lower case
        // too.
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        // With the blank line found at 100 and a length of 20, the request is complete at 124
        // bytes.
        if (buffer.size() < headerEnd + 4 + length)
            break; // the body has not all arrived yet
        request.body = buffer.mid(headerEnd + 4, length);
        buffer.remove(0, headerEnd + 4 + length);

        // a request sent through a proxy names the whole address ("GET http://host/path"): the stand-in serves it as
        // its own, so that a test can play a host of any name
        QByteArray target = request.rawTarget;
        if (target.startsWith("http://") || target.startsWith("https://")) {
            const qsizetype slash = target.indexOf('/', target.indexOf("//") + 2);
            target = slash < 0 ? QByteArray("/") : target.mid(slash);
        }
        // The split comes before the decoding, so an encoded question mark stays part of the path.
        const qsizetype q = target.indexOf('?');
        const QByteArray rawPath = q >= 0 ? target.left(q) : target;
        request.rawQuery = q >= 0 ? target.mid(q + 1) : QByteArray();
        request.path = QUrl::fromPercentEncoding(rawPath);
        // Pairs are also split before they are decoded: "a=1&b&c=x%26y" gives a = "1", an empty b
        // and c = "x&y". Only the first equals sign separates, so a value may contain more.
        for (const QByteArray &pair : request.rawQuery.split('&')) {
            if (pair.isEmpty())
                continue;
            const qsizetype eq = pair.indexOf('=');
            request.query << qMakePair(decodeComponent(eq >= 0 ? pair.left(eq) : pair),
                                       eq >= 0 ? decodeComponent(pair.mid(eq + 1)) : QString());
        }
        // Shared ownership lets a handler keep the responder and answer after it has returned.
        auto responder = std::make_shared<HttpResponder>(socket);
        if (m_handler)
            m_handler(request, responder);
        else
            responder->send(404, "text/plain", "no handler");
    }
    // Stores the incomplete rest, possibly empty, until more data arrives.
    socket->setProperty("httpBuffer", buffer);
}
