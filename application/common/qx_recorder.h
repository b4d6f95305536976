#pragma once
// QX_HoldToTalkRecorder: records a voice message while the user holds a button, as MP3.
//
// start() opens the microphone (16 kHz, mono, 16-bit samples; common/qx_microphone.h, part of the audio module,
// which the recorder starts loading on a worker when it is made); every block it delivers is handed to an Mp3Encoder
// (LAME on a worker thread) as it arrives. stop() closes the microphone, waits for the blocks still being encoded
// and for the encoder's tail, and completes with the whole recording as MP3 bytes. A recording that caught no sound
// (stopped right after it started) gives an empty or a very short MP3; stop() without a running recording gives an
// empty one at once. cancel() ends the recording and drops it. Destroying the recorder cancels it.
//
//     QPointer<MyPage> self(this);
//     if (m_recorder->start() != QX_HoldToTalkRecorder::Started) ...;   // on press
//     const QByteArray mp3 = co_await m_recorder->stop();               // on release
//     if (!self || mp3.isEmpty())
//         co_return;
#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <functional>
#include <memory>
#include <vector>

class Microphone;
class Mp3Encoder;
class QIODevice;

class QX_HoldToTalkRecorder : public QObject
{
    Q_OBJECT
public:
    enum StartResult {
        Started,
        NoDevice,    // there is no microphone
        DeviceError, // the microphone could not be opened
        Busy,        // already recording, or the previous recording is still being finished
    };

    explicit QX_HoldToTalkRecorder(QObject *parent = nullptr);
    ~QX_HoldToTalkRecorder() override;

    StartResult start();
    // The recording as MP3 bytes (see above). The recorder may be destroyed meanwhile: the task then gives empty bytes.
    QCoro::Task<QByteArray> stop();
    // Ends the recording without a result; a stop() still finishing gives empty bytes.
    void cancel();

    bool isRecording() const { return m_recording; }
    // True from stop() until its bytes are ready.
    bool isFinishing() const { return m_finishing; }

    // The microphone recorded from: the input of that id or description (tests name one that is not there: no
    // device); empty, the system's default input.
    static void setAudioInput(const QString &name);

signals:
    // The recording started (true) or ended (false).
    void recordingChanged(bool recording);

private:
    void onData();
    void closeSource();

    std::unique_ptr<Mp3Encoder> m_encoder;    // made at the first start()
    std::unique_ptr<Microphone> m_microphone; // while recording
    QIODevice *m_stream = nullptr;            // the microphone's
    std::vector<QCoro::Task<>> m_pendingBlocks;
    QByteArray m_mp3;   // the encoded part of the running take
    QByteArray m_carry; // an odd byte of a block, the first half of the next sample
    quint64 m_take = 0; // counts the recordings started and cancelled: a late block of an old take is dropped
    bool m_recording = false;
    bool m_finishing = false;
};
