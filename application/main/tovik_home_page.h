#pragma once
// The frame's home: switches between the sign-in pane (index 0) and the tabs page (index 1), runs the start check,
// turns sign-in results into a signed-in client and performs log-out.
#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <nlohmann/json.hpp>

class Tovik_API;
class QStackedLayout;

class TovikHomePage : public QWidget
{
    Q_OBJECT
public:
    explicit TovikHomePage(Tovik_API *api, QWidget *parent = nullptr);
    ~TovikHomePage() override;

    int pageIndex() const { return m_pageIndex; }
    bool ready() const { return m_ready; }
    QWidget *signInPane() const { return m_pane; }
    QWidget *tabsPage() const { return m_tabs; }

    QCoro::Task<> onInit();
    QCoro::Task<> onCode(QString code, QString state, nlohmann::ordered_json map);
    QCoro::Task<> logout(bool ask);

private:
    void initState();
    // Asks the service whether the client's token signs the user in and shows the tabs or the sign-in pane; only the
    // newest check shows its answer.
    QCoro::Task<> checkSignIn();
    QWidget *makeSignInPane();
    void dropSignInPane();
    QCoro::Task<> mobilePrivacyAnswer(bool agree);
    void setState(int pageIndex, bool ready);
    void build();
    void showLoginFailed(const QString &suffix = {});
    QCoro::Task<> doLogout();
    // The session has ended (a log-out, also one asked for inside the console): the user's view goes at once.
    void onSessionEnded();

    Tovik_API *m_api;
    int m_pageIndex = 0;
    bool m_ready = false;
    bool m_pagesBuilt = false;
    quint64 m_checks = 0;
    QPointer<QWidget> m_pane;
    QPointer<QWidget> m_tabs;
    QStackedLayout *m_stack;
    QWidget *m_progress;
};
