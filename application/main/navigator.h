#pragma once
// The application frame's page stack. push() shows a page above the others and completes with the value the page
// is closed with; pop() closes the top page (or a given page); popUntilRoot() leaves only the home page.
#include <QCoroTask>
#include <QPointer>
#include <QStackedWidget>
#include <QVariant>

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
    QList<QPointer<QWidget>> m_pages;
};

// The process-wide key of the frame's navigator (nullptr while no frame is built).
Navigator *navigatorKey();
