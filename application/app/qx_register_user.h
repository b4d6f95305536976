#pragma once
// Registration by e-mail in two steps: the address (checked against the service, then a code is e-mailed), then
// the code, a nickname and the password twice.
#include <QCoroTask>
#include <QWidget>

class Tovik_API;
class QLineEdit;
class QLabel;
class QPushButton;
class QStackedWidget;

class RegisterDialog : public QWidget
{
    Q_OBJECT
public:
    explicit RegisterDialog(Tovik_API *api, QWidget *parent = nullptr);

    int step() const { return m_step; }
    bool busy() const { return m_busy; }
    QString progress() const { return m_progress; }
    QLineEdit *emailField() const { return m_emailField; }
    QLineEdit *codeField() const { return m_codeField; }
    QLineEdit *nicknameField() const { return m_nicknameField; }
    QLineEdit *passwordField() const { return m_passwordField; }
    QLineEdit *confirmField() const { return m_confirmField; }
    QPushButton *nextButton() const { return m_next; }

    QCoro::Task<> _nextStep();

signals:
    void completed();

private:
    void build();
    QLineEdit *addField(QWidget *page, const QString &label, QString *target, bool hidden);
    void message(const QString &title, const QString &text);

    Tovik_API *m_api;
    int m_step = 1;
    QString m_email, m_code, m_nickname, m_password, m_confirm;
    bool m_busy = false;
    QString m_progress;
    QStackedWidget *m_pages;
    QLineEdit *m_emailField, *m_codeField, *m_nicknameField, *m_passwordField, *m_confirmField;
    QWidget *m_progressRow;
    QLabel *m_progressLabel;
    QLabel *m_emailLine;
    QPushButton *m_next;
};

// Shows RegisterDialog as a modal dialog over the context (a tap outside closes it) and returns at once.
void showRegistrationDialog(QWidget *context, Tovik_API *api);
