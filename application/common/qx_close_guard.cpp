#include "common/qx_close_guard.h"

#include "common/qx_app_bar.h"
#include "common/qx_common.h"
#include "common/qx_toast.h"
#include "shell/app_localizations.h"

#include <QCloseEvent>
#include <QCoroSignal>
#include <QTimer>
#include <QWidget>

QX_CloseGuard::QX_CloseGuard(QWidget *window) : QObject(window), m_window(window)
{
    setObjectName(QStringLiteral("closeGuard"));
    window->installEventFilter(this);
}

QX_CloseGuard *QX_CloseGuard::of(QWidget *widget)
{
    QWidget *window = widget ? widget->window() : nullptr;
    return window ? window->findChild<QX_CloseGuard *>(QStringLiteral("closeGuard"), Qt::FindDirectChildrenOnly)
                  : nullptr;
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
        // the pages answered at once (none asks anything) and nothing runs that must end first: the window closes now
        if (!m_asking && m_answer)
            return false;
    }
    // the question is on screen, work is ending (or the pages refused): the window stays until they let it go
    event->ignore();
    return true;
}

QCoro::Task<> QX_CloseGuard::ask()
{
    QPointer<QX_CloseGuard> self(this);
    QCoro::Task<bool> asked = QX_AppBar::askPagesToLeave(m_window);
    bool mayClose = co_await asked;
    if (!self || !m_window)
        co_return;
    if (mayClose && hasWork()) {
        // a page let go and left work behind (its voice message is being sent): the process must not end under it
        QCoro::Task<bool> waited = waitForWork();
        mayClose = co_await waited;
        if (!self || !m_window)
            co_return;
    }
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

QCoro::Task<bool> QX_CloseGuard::waitForWork()
{
    QPointer<QX_CloseGuard> self(this);
    m_waiting = true;
    m_failedTexts.clear();
    QPointer<QX_Toast> note = ShowPersistentToast(m_work.first().doing, m_window);
    if (note)
        note->setObjectName(QStringLiteral("closeWaitsForWork"));
    while (!m_work.isEmpty()) {
        co_await qCoro(this, &QX_CloseGuard::workEnded);
        if (!self)
            co_return false;
    }
    m_waiting = false;
    if (note)
        note->close();
    if (m_failedTexts.isEmpty())
        co_return true;
    const QString failed = m_failedTexts.join(QLatin1Char('\n'));
    m_failedTexts.clear();
    ShowMessage(zhEn("信息", "Information"), failed, false, {}, m_window);
    co_return false;
}

int QX_CloseGuard::beginWork(const QString &doing, const QString &failed)
{
    m_work.append(Pending{++m_lastWorkId, doing, failed});
    return m_lastWorkId;
}

void QX_CloseGuard::endWork(int id, bool ok)
{
    for (qsizetype i = 0; i < m_work.size(); ++i) {
        if (m_work[i].id != id)
            continue;
        if (!ok && m_waiting)
            m_failedTexts.append(m_work[i].failed);
        m_work.removeAt(i);
        emit workEnded();
        return;
    }
}

QX_CloseGuard::Work::Work(QWidget *context, const QString &doing, const QString &failed) : m_guard(of(context))
{
    if (m_guard)
        m_id = m_guard->beginWork(doing, failed);
}

QX_CloseGuard::Work::~Work()
{
    finish(true);
}

void QX_CloseGuard::Work::finish(bool ok)
{
    if (m_guard && m_id)
        m_guard->endWork(m_id, ok);
    m_id = 0;
}
