#pragma once
// Splits a streamed reply into lines. Bytes are kept across chunks and only complete lines are decoded, so a line
// or a UTF-8 character cut by a chunk boundary is never lost or garbled. Each byte is looked at once: a chunk is
// searched for line ends only in its own bytes, and lines are decoded straight from the chunk, so a very long line
// arriving in many chunks costs no more than the same bytes in short lines. GUI-free.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>

class LineStreamReader
{
public:
    using LineHandler = std::function<void(const QString &line)>;
    // maxLine > 0 bounds a line's length in bytes: a longer line (complete or still growing) stops the reader.
    explicit LineStreamReader(LineHandler onLine, qint64 maxLine = 0) : m_onLine(std::move(onLine)), m_maxLine(maxLine)
    {
    }

    // Hands on every complete line of the bytes received so far (blank lines are skipped, a trailing "\r" dropped).
    // Once a line has passed the bound, nothing more is handed on and the kept bytes are freed.
    void feed(const QByteArray &chunk);
    bool overflowed() const { return m_overflowed; }
    // The whole reply passed its bound: the reader stops as for a line too long.
    void overflow()
    {
        m_overflowed = true;
        discardPending();
    }
    // The stream ended normally: hands on the last unterminated piece, if any.
    void finish();
    // The stream broke: the unterminated piece is dropped.
    void discardPending() { m_pending = QByteArray(); }
    bool hasPending() const { return !m_pending.isEmpty(); }
    qint64 bytesSeen() const { return m_bytesSeen; }

private:
    void emitLine(QByteArrayView line);

    LineHandler m_onLine;
    bool tooLong(qint64 length);

    QByteArray m_pending; // the unterminated end of the bytes so far
    qint64 m_bytesSeen = 0;
    qint64 m_maxLine = 0;
    bool m_overflowed = false;
};
