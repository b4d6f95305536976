#pragma once
// Holds the root and rebuilds everything beneath it on restartApp().
#include <QPointer>
#include <QWidget>

class Tovik;

class RestartWidget : public QWidget
{
    Q_OBJECT
public:
    explicit RestartWidget(Tovik *child, QWidget *parent = nullptr);
    ~RestartWidget() override;

    // Finds the nearest RestartWidget above the given widget and rebuilds its tree; without one nothing happens.
    static void restartApp(QWidget *context);
    void restart();

    Tovik *child() const { return m_child; }
    QWidget *current() const { return m_current; }
    int generation() const { return m_generation; }

private:
    void build();

    Tovik *m_child;
    QPointer<QWidget> m_current;
    int m_generation = 0;
};
