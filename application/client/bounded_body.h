#pragma once
// The body of a reply taken as it arrives, up to a bound: a reply past the bound is given up (aborted, what came
// freed) before it fills the memory.
#include <QByteArray>
#include <QNetworkReply>

class BoundedBody
{
public:
    // maxBytes <= 0: no bound.
    BoundedBody(QNetworkReply *reply, qint64 maxBytes) : m_reply(reply), m_maxBytes(maxBytes) {}

    // Takes what has arrived; call it on readyRead and once more when the reply has finished.
    void take()
    {
        if (m_tooLarge)
            return;
        if (m_maxBytes > 0 && m_body.size() + m_reply->bytesAvailable() > m_maxBytes) {
            m_tooLarge = true;
            m_body = QByteArray();
            m_reply->abort();
            return;
        }
        if (!m_reserved) {
            // the whole body in one block from the start when its length is announced: growing it step by step
            // would copy a long reply again and again, the last copies at once and at length
            m_reserved = true;
            const qint64 announced = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
            if (announced > 0 && (m_maxBytes <= 0 || announced <= m_maxBytes))
                m_body.reserve(announced);
        }
        m_body += m_reply->readAll();
    }
    bool tooLarge() const { return m_tooLarge; }
    QByteArray &body() { return m_body; }

private:
    QNetworkReply *m_reply;
    qint64 m_maxBytes;
    QByteArray m_body;
    bool m_tooLarge = false;
    bool m_reserved = false;
};
