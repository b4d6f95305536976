#include "common/qx_mp3_encoder.h"

#include <QCoroFuture>
#include <QDebug>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <lame/lame.h>

Mp3Encoder::Mp3Encoder() : m_worker(std::make_unique<QThreadPool>())
{
    // One worker thread: blocks are encoded one after another, in the order they were handed over.
    m_worker->setMaxThreadCount(1);
    m_worker->setObjectName(QStringLiteral("Mp3Encoder"));
    m_worker->start([this]() { ensureEncoder(); });
}

Mp3Encoder::~Mp3Encoder()
{
    m_worker->waitForDone();
    if (encoder)
        lame_close(encoder);
    encoder = nullptr;
}

bool Mp3Encoder::ensureEncoder()
{
    if (encoder)
        return true;
    lame_t lame = lame_init();
    if (!lame) {
        qWarning() << "Mp3Encoder: lame_init failed";
        return false;
    }
    lame_set_num_channels(lame, 1);
    lame_set_in_samplerate(lame, 16000);
    lame_set_brate(lame, 32);
    lame_set_mode(lame, MONO);
    // The bytes go to a buffer, not a file: there is no way to fill in a VBR/Info tag frame afterwards, so none is
    // reserved (it would stay an empty frame at the start of the recording).
    lame_set_bWriteVbrTag(lame, 0);
    if (lame_init_params(lame) < 0) {
        qWarning() << "Mp3Encoder: lame_init_params failed";
        lame_close(lame);
        return false;
    }
    encoder = lame;
    return true;
}

QByteArray Mp3Encoder::encodeBlock(const QByteArray &samples)
{
    if (!ensureEncoder())
        return {};
    const int n = int(samples.size() / int(sizeof(short)));
    if (n == 0)
        return {};
    // LAME's worst case for one block
    const int capacity = int(std::ceil(1.25 * n + 7500));
    QByteArray out(capacity, Qt::Uninitialized);
    const int written = lame_encode_buffer(encoder, reinterpret_cast<const short *>(samples.constData()), nullptr, n,
                                           reinterpret_cast<unsigned char *>(out.data()), capacity);
    if (written < 0) {
        qWarning() << "Mp3Encoder: lame_encode_buffer failed" << written;
        return {};
    }
    out.truncate(written);
    return out;
}

QByteArray Mp3Encoder::flushEncoder()
{
    if (!encoder)
        return {};
    QByteArray out(7200, Qt::Uninitialized);
    const int written = lame_encode_flush(encoder, reinterpret_cast<unsigned char *>(out.data()), int(out.size()));
    // the stream has ended: the next block starts a new one
    lame_close(encoder);
    encoder = nullptr;
    if (written < 0) {
        qWarning() << "Mp3Encoder: lame_encode_flush failed" << written;
        return {};
    }
    out.truncate(written);
    return out;
}

QCoro::Task<> Mp3Encoder::encode(QByteArray samples, std::function<void(QByteArray)> callback)
{
    QFuture<QByteArray> pending = QtConcurrent::run(m_worker.get(), [this, samples]() { return encodeBlock(samples); });
    // Only the frame's own values are used after this point: the encoder may be gone by then.
    const QByteArray bytes = co_await pending;
    if (callback)
        callback(bytes);
}

QCoro::Task<QByteArray> Mp3Encoder::flush()
{
    QFuture<QByteArray> pending = QtConcurrent::run(m_worker.get(), [this]() { return flushEncoder(); });
    co_return co_await pending;
}
