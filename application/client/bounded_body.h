#pragma once
// The body of a reply taken as it arrives, up to a bound: a reply past the bound is given up (aborted, what came
// freed) before it fills the memory, or, for a reader that needs only its head, cut there (aborted, the head kept).
#include "client/qx_api.h"
#include "client/qx_redact.h"

#include <QByteArray>
#include <QNetworkReply>

class BoundedBody
{
public:
    enum class PastTheBound { GiveUp, KeepTheHead };

    // maxBytes <= 0: no bound.
    BoundedBody(QNetworkReply *reply, qint64 maxBytes, PastTheBound past = PastTheBound::GiveUp)
        : m_reply(reply), m_maxBytes(maxBytes), m_keepHead(past == PastTheBound::KeepTheHead)
    {
    }

    // Takes what has arrived; call it on readyRead and once more when the reply has finished.
    void take()
    {
        // nothing more comes from a reply given up (past the bound, or aborted when its session ended)
        if (m_tooLarge || m_cut || !m_reply->isOpen())
            return;
        if (m_maxBytes > 0 && m_body.size() + m_reply->bytesAvailable() > m_maxBytes) {
            if (m_keepHead) {
                m_body += m_reply->read(m_maxBytes - m_body.size());
                m_cut = true;
                m_reply->abort(); // the rest is not needed: the download stops here
                return;
            }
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
    // KeepTheHead: the body went on past the bound and was cut there.
    bool cut() const { return m_cut; }
    QByteArray &body() { return m_body; }

    // The finished exchange, the body taken over: a reply past the bound is a failure that says so; no secret of
    // the address is in its text.
    ApiReply finished()
    {
        ApiReply out;
        out.error = m_reply->error();
        out.errorText = redactUrl(m_reply->errorString()); // Qt's text repeats the address, token included
        out.status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        out.contentType = m_reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        if (m_tooLarge) {
            out.error = QNetworkReply::UnknownContentError;
            out.errorText = QStringLiteral("reply larger than %1 bytes").arg(m_maxBytes);
        } else {
            out.body = std::move(m_body);
        }
        return out;
    }

private:
    QNetworkReply *m_reply;
    qint64 m_maxBytes;
    QByteArray m_body;
    bool m_keepHead;
    bool m_tooLarge = false;
    bool m_cut = false;
    bool m_reserved = false;
};
