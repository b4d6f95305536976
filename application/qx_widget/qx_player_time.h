#pragma once
// The player bar's arithmetic, free of widgets: time texts, the slider's value and the seek target.
#include <QString>
#include <QtGlobal>
#include <cmath>
#include <optional>

// H:MM:SS, hours without leading zeros, fractions of a second cut off: 65800 ms gives "0:01:05".
inline QString formatPlayerTime(qint64 ms)
{
    if (ms < 0)
        ms = 0;
    const qint64 seconds = ms / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// "position / duration"; the duration part is empty while it is unknown.
inline QString playerTimeText(std::optional<qint64> positionMs, std::optional<qint64> durationMs)
{
    return formatPlayerTime(positionMs.value_or(0)) + QStringLiteral(" / ") +
           (durationMs ? formatPlayerTime(*durationMs) : QString());
}

// p / d when both are known and 0 < p < d; 0 in every other case (a position at or past the end shows the start).
inline double playerSliderValue(std::optional<qint64> positionMs, std::optional<qint64> durationMs)
{
    if (!positionMs || !durationMs)
        return 0.0;
    const qint64 p = *positionMs;
    const qint64 d = *durationMs;
    if (p > 0 && p < d)
        return double(p) / double(d);
    return 0.0;
}

// The seek target of a slider value: value x duration to the nearest whole millisecond.
inline qint64 playerSeekTarget(double value, qint64 durationMs)
{
    return qint64(std::llround(value * double(durationMs)));
}
