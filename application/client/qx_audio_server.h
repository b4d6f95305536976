#pragma once
// AudioServer: the client of the service's audio server for live recognition. Over one TCP connection it logs in
// with the user's token, writes frames (commands and chunks of recorded audio) and hands every frame it receives to
// its listeners. A frame is a 16-byte header of four little-endian 32-bit words (magic 0xFEEFFACE, type, flags,
// payload length) and the payload. Frames are never printed: the login frame carries the token.
#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QTcpSocket;
class QTimer;

struct AudioServerAddress
{
    QString server;
    int port = 0;
};

// The audio server's address: the debug host while the debug flag is set, else the production audio host.
QCoro::Task<AudioServerAddress> ResolveServer();

class AudioServer : public QObject
{
    Q_OBJECT
public:
    static constexpr quint32 kMagic = 0xFEEFFACE;
    static constexpr int kHeaderSize = 16;

    explicit AudioServer(QObject *parent = nullptr);
    ~AudioServer() override;

    // The open connection; null before connecting and after the connection has ended.
    QPointer<QTcpSocket> socket;

    std::function<void(int type, int flags, const QByteArray &payload)> onData;
    std::function<void(bool connected)> onConnect;
    std::function<void(const QString &error)> onError;
    std::function<void()> onClose;

    // Time without any received byte after which the connection is dropped (15 s; tests shorten it).
    int silenceTimeoutMs = 15000;
    // Largest payload accepted from the server; a longer frame drops the connection (the AUDIO_FRAME_MAX setting).
    qint64 maxFrameLength;

    // Connects to the resolved address and logs in with the token. Results arrive through the listeners.
    QCoro::Task<> ConnectServer(QString token);
    // Connects to the given address (ConnectServer with the resolved one).
    QCoro::Task<> connectTo(QString server, int port, QString token);
    // Writes one frame when a connection is open; does nothing otherwise.
    void SendData(int type, const QByteArray &payload = {});
    // Closes the connection, if any, and waits for the close.
    QCoro::Task<> Disconnect();

    // One frame as it goes on the wire.
    static QByteArray makeFrame(quint32 type, const QByteArray &payload, quint32 flags = 0);
    // The little-endian word at an offset of a header.
    static quint32 readWord(const QByteArray &bytes, qsizetype offset);
    // A read-only view of the bytes (no copy).
    static QByteArray convertUint8ListToByteData(const QByteArray &bytes)
    {
        return QByteArray::fromRawData(bytes.constData(), bytes.size());
    }

private:
    void onBytes();
    void onSocketError();
    void onSocketClosed();
    void onSilence();
    void dropForError(const QString &error);

    QTimer *m_silenceTimer = nullptr;
    QByteArray m_held; // bytes received and not yet consumed
};
