#pragma once
// Cancellation of the user's account: after a confirmation the service deletes the user's data in two steps
// (history, then cloud storage); when both succeed the app returns home and logs out without asking.
#include <QCoroTask>
#include <QWidget>

class Tovik_API;
class QPushButton;
class QLabel;
class QVBoxLayout;

class Tovik_Unregister_User : public QWidget
{
    Q_OBJECT
public:
    explicit Tovik_Unregister_User(Tovik_API *api, QWidget *parent = nullptr);

    // 0 idle, 1 running, 2 done, 3 failed
    int historyStep() const { return m_historyStep; }
    int cloudStep() const { return m_cloudStep; }
    bool deleting() const { return m_deleting; }
    QPushButton *applyButton() const { return m_button; }

private:
    void apply();
    QCoro::Task<> deleteAccount();
    void build();
    QWidget *stepRow(int step, const QString &text);

    Tovik_API *m_api;
    bool m_deleting = false;
    int m_historyStep = 0;
    int m_cloudStep = 0;
    QWidget *m_steps;
    QVBoxLayout *m_stepsLayout;
    QPushButton *m_button;
};
