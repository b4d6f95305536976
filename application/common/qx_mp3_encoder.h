#pragma once
// Mp3Encoder, the MP3 encoder of voice recordings (LAME on a worker thread of its own).
#include <QByteArray>
#include <QCoroTask>
#include <functional>
#include <memory>

struct lame_global_struct;
class QThreadPool;

// Encodes blocks of 16 kHz mono signed 16-bit samples (as the recorder delivers them) to MP3 at 32 kbit/s with LAME,
// on a worker thread of its own. Blocks are encoded in the order of the encode() calls. flush() ends a recording:
// it waits for the pending blocks and returns the frames LAME still holds; the next block starts a new stream. The
// encoder is closed on destruction.
class Mp3Encoder
{
public:
    Mp3Encoder();
    ~Mp3Encoder();
    Mp3Encoder(const Mp3Encoder &) = delete;
    Mp3Encoder &operator=(const Mp3Encoder &) = delete;

    // samples: native-endian int16 PCM. Completes after the callback has run with the block's MP3 bytes.
    QCoro::Task<> encode(QByteArray samples, std::function<void(QByteArray)> callback);
    // The tail of the recording; completes after all blocks handed over before it.
    QCoro::Task<QByteArray> flush();

    lame_global_struct *encoder = nullptr;

private:
    bool ensureEncoder();
    QByteArray encodeBlock(const QByteArray &samples);
    QByteArray flushEncoder();

    std::unique_ptr<QThreadPool> m_worker;
};
