#pragma once
// The "My" tab: who is signed in and the account's AI beans, the rows to the account pages, the benefit packages,
// the AI Flow workspace (developer accounts with paid credit) and the back-office console (staff), log-out, and the
// hidden debug switch under the filing line.
#include <QCoroTask>
#include <QWidget>
#include <nlohmann/json.hpp>

class Tovik_API;
class QVBoxLayout;
class QPushButton;
class QLabel;
class QAbstractButton;
class QX_NetworkImage;

class Tovik_MeContainer : public QWidget
{
    Q_OBJECT
public:
    explicit Tovik_MeContainer(Tovik_API *api, QWidget *parent = nullptr);

    // The developer condition: a non-empty "appid" and a positive "all_charge_token".
    static bool developerConsoleOffered(const nlohmann::ordered_json &userRecord);

    // The back-office check (a long press on the avatar) and the back-office road (the "后台管理" row).
    QCoro::Task<> checkBackend();
    QCoro::Task<> enterBackend();

    // Test access: the widgets of the present build.
    QX_NetworkImage *avatar() const { return m_avatar; }
    QPushButton *developerButton() const { return m_devButton; }
    QLabel *creditsLabel() const { return m_credits; }
    QLabel *filingLine() const { return m_filing; }
    QWidget *row(const QString &objectName) const;
    QAbstractButton *debugSwitch() const { return m_debugSwitch; }
    bool debugRowShown() const { return m_showDebugRow; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void build();
    QWidget *makeRow(const QString &name, const QString &label, const QIcon &icon, const QString &trailing);
    void push(QWidget *page);
    QCoro::Task<> setDebug(bool on);

    Tovik_API *m_api;
    bool m_showDebugRow = false;
    bool m_entering = false;        // a switch into the console is under way
    bool m_backendRowBuilt = false; // the build has the back-office row
    QWidget *m_content = nullptr;
    QVBoxLayout *m_outer;
    QX_NetworkImage *m_avatar = nullptr;
    QPushButton *m_devButton = nullptr;
    QLabel *m_credits = nullptr;
    QLabel *m_filing = nullptr;
    QAbstractButton *m_debugSwitch = nullptr;
    class QTimer *m_filingPress;
};
