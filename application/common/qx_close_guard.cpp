#include "common/qx_close_guard.h"

#include "common/qx_app_bar.h"

#include <QCloseEvent>
#include <QTimer>
#include <QWidget>

QX_CloseGuard::QX_CloseGuard(QWidget *window) : QObject(window), m_window(window)
{
    setObjectName(QStringLiteral("closeGuard"));
    window->installEventFilter(this);
}

bool QX_CloseGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window || event->type() != QEvent::Close)
        return QObject::eventFilter(watched, event);
    if (m_approved) {
        m_approved = false;
        return false;
    }
    if (!m_asking) {
        m_asking = true;
        m_inCloseEvent = true;
        ask(); // not awaited: a question completes it later
        m_inCloseEvent = false;
        // the pages answered at once (none asks anything): the window closes now
        if (!m_asking && m_answer)
            return false;
    }
    // the question is on screen (or the pages refused): the window stays until they let it go
    event->ignore();
    return true;
}

QCoro::Task<> QX_CloseGuard::ask()
{
    QPointer<QX_CloseGuard> self(this);
    QCoro::Task<bool> asked = QX_AppBar::askPagesToLeave(m_window);
    const bool mayClose = co_await asked;
    if (!self || !m_window)
        co_return;
    m_asking = false;
    m_answer = mayClose;
    if (!mayClose || m_inCloseEvent)
        co_return;
    // closed from a later turn: the answer came while the close event that asked had long returned
    m_approved = true;
    QTimer::singleShot(0, m_window, [window = m_window]() {
        if (window)
            window->close();
    });
}
