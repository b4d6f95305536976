/*
 * Cuts incoming chunks at '\n' and hands the decoded lines to the handler. feed() first closes the
 * piece that earlier chunks left in m_pending, then walks the complete lines inside the chunk, and
 * keeps the unterminated rest for the next call. Once m_overflowed is set, feed() returns at once.
 */
#include "client/line_stream_reader.h"

#include <cstring>

namespace {
bool isBlank(QByteArrayView line)
{
    for (const char c : line)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r')
            return false;
    return true;
}
} // namespace

bool LineStreamReader::tooLong(qint64 length)
{
    // The bound itself is allowed: with m_maxLine 10, 10 bytes pass and 11 stop the reader.
    if (m_maxLine <= 0 || length <= m_maxLine)
        return false;
    m_overflowed = true;
    discardPending();
    return true;
}

void LineStreamReader::feed(const QByteArray &chunk)
{
    if (m_overflowed)
        return;
    m_bytesSeen += chunk.size();
    const char *const data = chunk.constData();
    const qsizetype size = chunk.size();
    qsizetype start = 0;
    if (!m_pending.isEmpty()) {
        // the first line end of the chunk closes the piece kept from before
        const auto *end = static_cast<const char *>(std::memchr(data, '\n', size_t(size)));
        if (!end) {
            if (!tooLong(m_pending.size() + size))
                m_pending.append(data, size);
            return;
        }
        if (tooLong(m_pending.size() + (end - data)))
            return;
        m_pending.append(data, end - data);
        emitLine(m_pending);
        m_pending.truncate(0); // keeps its room for the next piece
        // With "x" pending and the chunk "ab\ncd", the line is "xab" and start becomes 3, at "c".
        start = end - data + 1;
    }
    while (start < size) {
        const auto *end = static_cast<const char *>(std::memchr(data + start, '\n', size_t(size - start)));
        if (!end)
            break;
        if (tooLong(end - (data + start)))
            return;
        emitLine(QByteArrayView(data + start, end - (data + start)));
        start = end - data + 1;
    }
    if (start < size && !tooLong(size - start))
        m_pending.append(data + start, size - start);
}

void LineStreamReader::finish()
{
    if (!m_pending.isEmpty()) {
        QByteArray last;
        // Swapped out first, so m_pending is already empty when the handler runs.
        last.swap(m_pending);
        emitLine(last);
    }
}

void LineStreamReader::emitLine(QByteArrayView line)
{
    if (line.endsWith('\r'))
        line.chop(1);
    if (isBlank(line))
        return;
    if (m_onLine)
        m_onLine(QString::fromUtf8(line));
}
