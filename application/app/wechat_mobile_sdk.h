#pragma once
// Our layer over the WeChat mobile SDK (registration, "is WeChat installed", authorization requests and the stream
// of responses). The SDK exists only on phones: on this platform registration fails, WeChat counts as not
// installed and no request is sent. A platform port (or a test) installs a backend that speaks to the real SDK.
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

struct WeChatResponse
{
    bool isAuth = false; // an authorization response
    int errCode = 0;
    QString code;
    QString state;
    QString description; // for the console
};

class WeChatMobileSdk : public QObject
{
    Q_OBJECT
public:
    // What the platform provides; the default backend reports "not installed".
    struct Backend
    {
        virtual ~Backend() = default;
        virtual bool registerApp(const QString &appId, const QString &universalLink) = 0;
        virtual bool isInstalled() = 0;
        virtual bool sendAuth(const QString &scope, const QString &state, bool nonAutomatic) = 0;
    };

    static WeChatMobileSdk &instance();
    void setBackend(std::unique_ptr<Backend> backend);

    QCoro::Task<bool> registerApp(QString appId, QString universalLink);
    QCoro::Task<bool> isWeChatInstalled();
    QCoro::Task<bool> sendAuth(QString scope, QString state, bool nonAutomatic);
    // The platform hands each SDK response here; it goes out on responses().
    void deliver(const WeChatResponse &response);

signals:
    void responses(const WeChatResponse &response);

private:
    WeChatMobileSdk();
    std::unique_ptr<Backend> m_backend;
};
