#pragma once
// QX_CloseGuard: closing a window (the window manager's close, Alt+F4, close()) asks what leaving its pages asks. The
// pages on the window's navigators that have a leave hook are asked, the top page first (QX_AppBar::askPagesToLeave):
// a flow with unsaved changes asks whether to save. The window closes only when every page may go; a refusal (Cancel)
// keeps it, and the application, open. A window whose pages ask nothing closes at once, as before.
//
// Work that must end before the program does (a voice message on its way to the service, started by the pen chat as
// it is left) is held by a QX_CloseGuard::Work while it runs. A close that the pages let go waits for such work: the
// window says what it is doing (a spinner) and closes when all of it is done; work that fails keeps the window open
// and says so, so that nothing is lost with the process.
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

class QX_CloseGuard : public QObject
{
    Q_OBJECT
public:
    // Guards `window` (a top-level widget); owned by it.
    explicit QX_CloseGuard(QWidget *window);

    // The guard of the window `widget` is in, if it has one.
    static QX_CloseGuard *of(QWidget *widget);

    // Whether a close is waiting for the pages' answer or for work to end.
    bool isAsking() const { return m_asking; }
    // Whether work is running that a close waits for.
    bool hasWork() const { return !m_work.isEmpty(); }

    // Held while work runs that a close must wait for. Made on a widget of the guarded window (a widget of a window
    // without a guard, or none, holds nothing). `doing` is shown while a close waits ("正在发送语音消息…"), `failed`
    // when the work fails during such a wait. finish() ends it; a Work dropped unfinished ends as done.
    class Work
    {
    public:
        Work(QWidget *context, const QString &doing, const QString &failed);
        ~Work();
        Work(const Work &) = delete;
        Work &operator=(const Work &) = delete;
        void finish(bool ok);

    private:
        QPointer<QX_CloseGuard> m_guard;
        int m_id = 0;
    };

signals:
    // A piece of work ended (any of them).
    void workEnded();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Pending
    {
        int id = 0;
        QString doing;
        QString failed;
    };

    QCoro::Task<> ask();
    QCoro::Task<bool> waitForWork();
    int beginWork(const QString &doing, const QString &failed);
    void endWork(int id, bool ok);

    QPointer<QWidget> m_window;
    bool m_asking = false;
    bool m_inCloseEvent = false; // the pages answered before the close event returned
    bool m_answer = false;
    bool m_approved = false; // the next close goes through unasked
    QList<Pending> m_work;
    int m_lastWorkId = 0;
    bool m_waiting = false;    // a close waits for the work
    QStringList m_failedTexts; // work that failed while a close waited
};
