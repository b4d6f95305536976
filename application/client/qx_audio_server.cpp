/*
 * Keeps one logged-in TCP connection and cuts its byte stream back into frames for the listeners.
 * connectTo opens a socket, makes it the current one, sends the login frame and starts a one-shot
 * silence timer; onBytes then gathers what arrives in m_held and takes complete frames off its
 * front. The socket slots ignore signals from a socket that is no longer the current one, so a
 * replaced connection cannot disturb its successor.
 */
#include "client/qx_audio_server.h"

#include "client/app_globals.h"
#include "client/build_settings.h"

#include <QCoroAbstractSocket>
#include <QDebug>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>
#include <nlohmann/json.hpp>

QCoro::Task<AudioServerAddress> ResolveServer()
{
    AudioServerAddress address;
    // in debug mode the debug service host (its name: a port given with it belongs to its web service)
    address.server =
        debugMode ? BuildSettings::debugHost().section(QLatin1Char(':'), 0, 0) : BuildSettings::audioServerHost();
    address.port = BuildSettings::audioServerPort();
    // A port of zero or less counts as not configured.
    if (address.port <= 0)
        address.port = 8701;
    co_return address;
}

AudioServer::AudioServer(QObject *parent) : QObject(parent), maxFrameLength(BuildSettings::audioFrameMax())
{
    // With a limit of 0, onBytes would refuse each frame that has a payload, so a limit that is
    // not positive becomes 1 MiB.
    if (maxFrameLength <= 0)
        maxFrameLength = 1024 * 1024;
    m_silenceTimer = new QTimer(this);
    m_silenceTimer->setSingleShot(true);
    connect(m_silenceTimer, &QTimer::timeout, this, &AudioServer::onSilence);
}

AudioServer::~AudioServer()
{
    if (socket) {
        // abort() can emit disconnected, which would run onSocketClosed and call onClose in the
        // middle of destruction.
        socket->disconnect(this);
        socket->abort();
    }
}

QByteArray AudioServer::makeFrame(quint32 type, const QByteArray &payload, quint32 flags)
{
    // The four words and the payload overwrite each byte left uninitialized here. makeFrame(9, {})
    // gives 16 bytes: CE FA EF FE, 09 00 00 00, then eight zero bytes.
    QByteArray frame(kHeaderSize + payload.size(), Qt::Uninitialized);
    qToLittleEndian<quint32>(kMagic, frame.data());
    qToLittleEndian<quint32>(type, frame.data() + 4);
    qToLittleEndian<quint32>(flags, frame.data() + 8);
    qToLittleEndian<quint32>(static_cast<quint32>(payload.size()), frame.data() + 12);
    if (!payload.isEmpty())
        memcpy(frame.data() + kHeaderSize, payload.constData(), payload.size());
    return frame;
}

quint32 AudioServer::readWord(const QByteArray &bytes, qsizetype offset)
{
    // There is no bounds check: the caller must hold four bytes from the offset on.
    return qFromLittleEndian<quint32>(bytes.constData() + offset);
}

QCoro::Task<> AudioServer::ConnectServer(QString token)
{
    QPointer<AudioServer> self(this);
    const AudioServerAddress address = co_await ResolveServer();
    if (!self)
        co_return;
    co_await connectTo(address.server, address.port, token);
}

QCoro::Task<> AudioServer::connectTo(QString server, int port, QString token)
{
    QPointer<AudioServer> self(this);
    if (server.isEmpty()) {
        if (onConnect)
            onConnect(false);
        co_return;
    }
    // The current connection stays in use until the new one is up, so a failed attempt leaves it
    // working. As a child of this object, the new socket goes with it if the object is deleted
    // during the wait.
    auto *fresh = new QTcpSocket(this);
    const bool connected = co_await qCoro(fresh).connectToHost(server, static_cast<quint16>(port));
    if (!self)
        co_return;
    if (!connected) {
        qWarning().noquote() << "----";
        qWarning().noquote() << fresh->errorString();
        fresh->deleteLater();
        if (onConnect)
            onConnect(false);
        qWarning().noquote() << "----";
        co_return;
    }
    // stop listening to an earlier connection
    if (socket && socket != fresh) {
        // The signals are cut first, so replacing a connection does not call onClose.
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    socket = fresh;
    // Half a frame left from the old connection would otherwise be read as the start of the new
    // stream.
    m_held.clear();
    if (onConnect)
        onConnect(true);

    // the login frame: {"type":"APP","ak":token} without blanks
    nlohmann::ordered_json login = nlohmann::ordered_json::object();
    login["type"] = "APP";
    login["ak"] = token.toStdString();
    SendData(1, QByteArray::fromStdString(login.dump()));

    // The timer covers the wait for the first bytes after the login: onBytes stops it and does not
    // start it again.
    m_silenceTimer->start(silenceTimeoutMs);
    connect(fresh, &QTcpSocket::readyRead, this, &AudioServer::onBytes);
    connect(fresh, &QTcpSocket::errorOccurred, this, &AudioServer::onSocketError);
    connect(fresh, &QTcpSocket::disconnected, this, &AudioServer::onSocketClosed);
}

void AudioServer::SendData(int type, const QByteArray &payload)
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    socket->write(makeFrame(static_cast<quint32>(type), payload));
}

QCoro::Task<> AudioServer::Disconnect()
{
    QPointer<AudioServer> self(this);
    // onSocketClosed may clear the member during the wait, or connectTo may replace it, so this
    // call follows its own socket.
    QPointer<QTcpSocket> held = socket;
    if (!held)
        co_return;
    // Otherwise onSilence could fire while closing and report a failed connection.
    m_silenceTimer->stop();
    if (held->state() != QAbstractSocket::UnconnectedState) {
        held->disconnectFromHost();
        if (held->state() != QAbstractSocket::UnconnectedState)
            co_await qCoro(held.data()).waitForDisconnected(std::chrono::seconds(5));
    }
    if (!self)
        co_return;
    if (held && held->state() != QAbstractSocket::UnconnectedState)
        held->abort();
    // A connection made during the wait must stay in place.
    if (socket == held)
        socket = nullptr;
    if (held)
        held->deleteLater();
}

void AudioServer::onBytes()
{
    auto *from = qobject_cast<QTcpSocket *>(sender());
    if (!from || from != socket)
        return;
    m_silenceTimer->stop();
    m_held.append(from->readAll());
    // One read may bring several frames or part of one. Of 40 bytes held, a frame with a 10-byte
    // payload takes 26; the 14 left are less than a header and wait.
    while (m_held.size() >= kHeaderSize) {
        if (readWord(m_held, 0) != kMagic) {
            dropForError(QStringLiteral("audio server sent a frame with a wrong magic"));
            return;
        }
        const quint32 type = readWord(m_held, 4);
        const quint32 flags = readWord(m_held, 8);
        // Held in 64 bits, so a length above 2^31 does not turn negative and slip under the limit.
        const qint64 length = readWord(m_held, 12);
        // Checked before waiting for the payload, so a huge announced length cannot make m_held
        // grow towards it.
        if (length > maxFrameLength) {
            dropForError(QStringLiteral("audio server sent a frame of %1 bytes, more than the %2 allowed")
                             .arg(length)
                             .arg(maxFrameLength));
            return;
        }
        if (m_held.size() < kHeaderSize + length)
            return; // wait for the rest of the frame
        if (length == 0) {
            // a frame without payload is neither answered nor passed on
            m_held.remove(0, kHeaderSize);
            continue;
        }
        const QByteArray payload = m_held.mid(kHeaderSize, length);
        // The frame leaves m_held before the listener runs, so the buffer already starts at the
        // next frame.
        m_held.remove(0, kHeaderSize + length);
        if (type == 9)
            SendData(9);
        QPointer<AudioServer> self(this);
        if (onData)
            onData(static_cast<int>(type), static_cast<int>(flags), payload);
        // The listener may have deleted this object or changed the connection; m_held is then gone
        // or belongs to another stream.
        if (!self || socket != from)
            return;
    }
}

void AudioServer::dropForError(const QString &error)
{
    qWarning().noquote() << "error ----";
    m_held.clear();
    // After onError only this local pointer is used, as the listener may delete the object and its
    // socket with it.
    QPointer<QTcpSocket> held = socket;
    if (onError)
        onError(error);
    if (held)
        held->abort(); // the close listener follows
}

void AudioServer::onSocketError()
{
    auto *from = qobject_cast<QTcpSocket *>(sender());
    if (!from || from != socket)
        return;
    if (from->error() == QAbstractSocket::RemoteHostClosedError)
        return; // the end of the byte stream, handled as a close
    qWarning().noquote() << "error ----";
    if (onError)
        onError(from->errorString());
}

void AudioServer::onSocketClosed()
{
    auto *from = qobject_cast<QTcpSocket *>(sender());
    if (!from || from != socket)
        return;
    qInfo().noquote() << "done ----";
    m_silenceTimer->stop();
    from->disconnect(this);
    from->deleteLater();
    // Cleared before onClose, so the listener finds no connection and can start a new one at once.
    socket = nullptr;
    m_held.clear();
    if (onClose)
        onClose();
}

void AudioServer::onSilence()
{
    if (socket) {
        // With the signals cut, silence is reported once, as onConnect(false), even though
        // onConnect(true) came earlier; onClose is not called.
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    socket = nullptr;
    m_held.clear();
    if (onConnect)
        onConnect(false);
}
