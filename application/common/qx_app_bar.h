#pragma once
// A page's app bar: a leading button (the back arrow while the page sits above another on the navigator, or the
// drawer button of a page whose sidebar lives in a drawer), the title and, at the right end, the page's own controls.
//
// The back arrow first asks the page's leave hook, when one is set: a task that completes with whether the page may
// be left now (a page may refuse while it is busy, save first, or ask the user). While the hook runs, further presses
// do nothing; the page closes only when the hook completes with true, and nothing happens when the page has closed
// by other means meanwhile.
#include <QCoroTask>
#include <QVariant>
#include <QWidget>
#include <functional>

class QX_ElidedLabel;
class QLabel;
class QHBoxLayout;
class QToolButton;

class QX_AppBar : public QWidget
{
    Q_OBJECT
public:
    using LeaveHook = std::function<QCoro::Task<bool>()>;

    // withBack: a back arrow that closes the page, shown while the page lies on a navigator above its home.
    explicit QX_AppBar(const QString &title, bool withBack, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const;
    // Adds a control at the right end (after those added before).
    void addAction(QWidget *action);
    QToolButton *backButton() const { return m_back; }

    // The hook the back arrow asks before it closes the page; an empty hook lets the page go at once. The hook is
    // copied when a press starts, so replacing it meanwhile affects only later presses.
    void setLeaveHook(LeaveHook hook);
    bool hasLeaveHook() const { return bool(m_leaveHook); }
    // The result the back arrow closes the page with (none by default); a leave hook may set it before it answers
    // true, e.g. whether the page saved.
    void setBackResult(const QVariant &result) { m_backResult = result; }
    QVariant backResult() const { return m_backResult; }
    // Whether a press is waiting for the leave hook.
    bool isAskingToLeave() const { return m_asking; }
    // Asks the leave hook whether the page may go now, as the back arrow does (true without a hook; false while a
    // question is already waiting). Closes nothing.
    QCoro::Task<bool> askToLeave();
    // What the back arrow does: asks the leave hook, then closes the page on its navigator. Completes with whether
    // the page was closed (false when refused, when a press is already waiting, or when there is no page to close).
    QCoro::Task<bool> goBack();
    // Asks every page on the window's navigators that has a leave hook, the top page first, one after the other:
    // true when all may go (the window may close), false at the first that refuses.
    static QCoro::Task<bool> askPagesToLeave(QWidget *window);

    // The drawer button: a menu icon at the leading end that calls onDrawer and emits drawerRequested. While it is
    // shown it takes the back arrow's place (a page shows one or the other, e.g. by its width).
    void setDrawerButtonVisible(bool visible);
    bool isDrawerButtonVisible() const;
    void setOnDrawer(std::function<void()> onDrawer);
    // The drawer button, made on first use.
    QToolButton *drawerButton();

signals:
    void drawerRequested();
    // The leave hook answered false.
    void leaveRefused();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *routePage() const;
    void updateLeading();
    void applyTheme();

    QHBoxLayout *m_row;
    QX_ElidedLabel *m_title;
    QHBoxLayout *m_actions;
    QToolButton *m_back = nullptr;
    QToolButton *m_drawer = nullptr;
    bool m_drawerShown = false;
    bool m_asking = false;
    LeaveHook m_leaveHook;
    QVariant m_backResult;
    std::function<void()> m_onDrawer;
};
