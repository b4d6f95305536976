#pragma once
// Generated audio: a sine tone as 16-bit mono PCM, and PCM wrapped as a WAV file. The stand-in serves it as
// recordings and answer audio; tests feed it to players and encoders.
#include <QByteArray>
#include <QtEndian>
#include <cmath>

inline QByteArray tonePcm(int sampleRate, double seconds, double frequency = 440.0, double amplitude = 0.4)
{
    const int n = int(sampleRate * seconds);
    QByteArray pcm(n * 2, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        qToLittleEndian<qint16>(
            qint16(std::lround(amplitude * 32767 * std::sin(2 * M_PI * frequency * i / sampleRate))),
            pcm.data() + 2 * i);
    return pcm;
}

// 16-bit mono PCM as a WAV file.
inline QByteArray wavFile(const QByteArray &pcm, int sampleRate)
{
    QByteArray wav;
    auto u32 = [&](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        wav.append(b, 4);
    };
    auto u16 = [&](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        wav.append(b, 2);
    };
    wav.append("RIFF");
    u32(36 + quint32(pcm.size()));
    wav.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(quint32(sampleRate));
    u32(quint32(sampleRate * 2));
    u16(2);
    u16(16);
    wav.append("data");
    u32(quint32(pcm.size()));
    wav.append(pcm);
    return wav;
}
