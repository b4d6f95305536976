#pragma once
// QX_CloseGuard: closing a window (the window manager's close, Alt+F4, close()) asks what leaving its pages asks. The
// pages on the window's navigators that have a leave hook are asked, the top page first (QX_AppBar::askPagesToLeave):
// a flow with unsaved changes asks whether to save. The window closes only when every page may go; a refusal (Cancel)
// keeps it, and the application, open. A window whose pages ask nothing closes at once, as before.
#include <QCoroTask>
#include <QObject>
#include <QPointer>

class QWidget;

class QX_CloseGuard : public QObject
{
    Q_OBJECT
public:
    // Guards `window` (a top-level widget); owned by it.
    explicit QX_CloseGuard(QWidget *window);

    // Whether a close is waiting for the pages' answer.
    bool isAsking() const { return m_asking; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<> ask();

    QPointer<QWidget> m_window;
    bool m_asking = false;
    bool m_inCloseEvent = false; // the pages answered before the close event returned
    bool m_answer = false;
    bool m_approved = false; // the next close goes through unasked
};
