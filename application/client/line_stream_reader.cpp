#include "client/line_stream_reader.h"

void LineStreamReader::feed(const QByteArray &chunk)
{
    m_bytesSeen += chunk.size();
    m_pending.append(chunk);
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = m_pending.indexOf('\n', start);
        if (end < 0)
            break;
        emitLine(m_pending.mid(start, end - start));
        start = end + 1;
    }
    m_pending.remove(0, start);
}

void LineStreamReader::finish()
{
    if (!m_pending.isEmpty()) {
        QByteArray last;
        last.swap(m_pending);
        emitLine(std::move(last));
    }
}

void LineStreamReader::emitLine(QByteArray line)
{
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.trimmed().isEmpty())
        return;
    if (m_onLine)
        m_onLine(QString::fromUtf8(line));
}
