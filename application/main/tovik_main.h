#pragma once
// The tabs page: recordings, chat and "My" in a page view over a 60-pixel bottom navigation bar.
#include <QCoroTask>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <vector>

class Tovik_API;
class QStackedWidget;
class QToolButton;

// Set once per process after the push block ran.
extern bool pushInitialized;

class Tovik_main : public QWidget
{
    Q_OBJECT
public:
    explicit Tovik_main(Tovik_API *api, QWidget *parent = nullptr);
    ~Tovik_main() override;

    int selectedIndex() const { return m_selectedIndex; }
    QStackedWidget *pageController() const { return m_pages; }
    // The page of tab `index` once it has been shown (its holder is the page controller's widget), else null.
    QWidget *page(int index) const;
    QList<QToolButton *> navigationItems() const { return m_items; }
    void _onItemTapped(int index);

    // The native push channel's call into the application.
    QString _pushhandleMethod(const QString &method, const QVariant &arguments);

private:
    QCoro::Task<> initpush();
    QCoro::Task<> grantPushPermission();
    void updateItems();
    void makePage(int index);

    Tovik_API *m_api;
    QStackedWidget *m_pages;
    std::vector<std::function<QWidget *()>> m_makePage;
    QWidget *m_bar = nullptr;
    QList<QToolButton *> m_items;
    int m_selectedIndex = 0;
};
