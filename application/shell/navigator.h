#pragma once
// The application frame's page stack. push() shows a page above the others and completes with the value the page
// is closed with; pop() closes the top page (or a given page); popUntilRoot() leaves only the home page.
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStackedWidget>
#include <QVariant>

// One pushed page's closing notice. It fires once, so each push() waits on a signal of its own: a notice shared
// by all pages would reach every waiting push() for every page that closes.
class NavigatorRoute : public QObject
{
    Q_OBJECT
public:
    explicit NavigatorRoute(QWidget *page) : m_page(page) {}
    QWidget *page() const { return m_page; }
    // Delivers the result; later calls do nothing.
    void finish(const QVariant &result);

signals:
    void closed(QVariant result);

private:
    QPointer<QWidget> m_page;
    bool m_finished = false;
};

class Navigator : public QStackedWidget
{
    Q_OBJECT
public:
    explicit Navigator(QWidget *root, QWidget *parent = nullptr);
    ~Navigator() override;

    // The navigator that holds the given widget, else the process-wide one (navigatorKey).
    static Navigator *of(const QWidget *context);

    QCoro::Task<QVariant> push(QWidget *page);
    // Starts push() without waiting for its result.
    void pushDetached(QWidget *page);
    // Closes the given page (default: the top one) with a result. The root page never closes.
    void pop(QVariant result = {}, QWidget *page = nullptr);
    void popUntilRoot();
    int depth() const { return count(); }
    QWidget *top() const { return currentWidget(); }

signals:
    void popped(QWidget *page, QVariant result);

private:
    // Forgets the routes whose page is gone.
    void dropClosedRoutes();
    // Drops a page from the stack and tells its waiting push() the result.
    void closeRoute(QWidget *page, const QVariant &result);

    QPointer<QWidget> m_root;
    // The pages above the root, bottom first, each with the notice its push() waits on.
    QList<QPointer<NavigatorRoute>> m_routes;
};

// The process-wide key of the frame's navigator (nullptr while no frame is built).
Navigator *navigatorKey();
