#pragma once
// The desktop sign-in pane: asks the service for a one-time sign-in state, shows the QR code of WeChat's web sign-in
// page for it and long-polls WeChat until the user has scanned and confirmed on the phone; the authorization code and
// the state then go to the home page as a LoginResult. The card shows the code only once the user has agreed to the
// privacy terms.
#include "app/qx_login_types.h"

#include <QColor>
#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <memory>

class Tovik_API;
class QLabel;
class QCheckBox;
class QPushButton;
class QStackedLayout;
class QX_NetworkImage;
class QX_AppBar;

class QX_Desktop_Wechat_login : public QWidget
{
    Q_OBJECT
public:
    QX_Desktop_Wechat_login(Tovik_API *api, const QString &appId, const QString &host, LoginCallback onCode,
                            const QString &redirectPath = QStringLiteral("get_page_code"), QWidget *parent = nullptr);
    ~QX_Desktop_Wechat_login() override;

    // The value of the index-th "name=value" assignment of a ";"-separated text, without single quotes. Throws
    // std::out_of_range when the assignment or its value does not exist.
    static QString getResultCode(const QString &text, int index);
    // The poll reply as the console may show it: every value getResultCode could take as the code is left out.
    static QString redactPollReply(const QString &reply);
    // WeChat's QR page address for a sign-in state.
    static QString qrPageUrl(const QString &appId, const QString &loginHost, const QString &redirectPath,
                             const QString &state);

    // The pane's own HTTP client (with the request in flight).
    struct Http;

    // What the card shows (tests and screenshots read these).
    QString imageUrl() const { return m_imageUrl; }
    QString statusText() const { return m_statusText; }
    QColor statusColor() const { return m_statusColor; }
    bool refreshOffered() const { return m_refresh; }
    QPushButton *refreshButton() const { return m_refreshButton; }
    QCheckBox *privacyCheckBox() const { return m_agree; }
    QX_NetworkImage *qrImage() const { return m_qr; }
    QLabel *privacyPicture() const { return m_privacyPicture; }
    QLabel *privacyLink() const { return m_link; }

protected:
    void changeEvent(QEvent *event) override;

private:
    QCoro::Task<> _getData();
    QCoro::Task<> openPrivacy();
    void build();
    QString scanPrompt() const;

    Tovik_API *m_api;
    QString m_appId;
    QString m_host;
    LoginCallback m_onCode;
    QString m_redirectPath;
    std::shared_ptr<Http> m_http;

    QString m_imageUrl;
    QString m_statusText;
    QColor m_statusColor;
    bool m_refresh = false;
    int m_road = 0; // the running road; an older loop ends at its next check

    QStackedLayout *m_stack;
    QWidget *m_spinnerPage;
    QWidget *m_cardPage;
    QX_NetworkImage *m_qr;
    QLabel *m_privacyPicture;
    QLabel *m_status;
    QPushButton *m_refreshButton;
    QCheckBox *m_agree;
    QLabel *m_link;
};

// The privacy dialog over the context: the privacy terms with "同意"/"Agree" and "拒绝"/"Reject". True only when the
// user pressed "同意"/"Agree"; "拒绝"/"Reject" and a tap outside give false.
QCoro::Task<bool> ShowPrivacy(Tovik_API *api, QWidget *context);
