/*
 * Forwards WeChat requests to one replaceable backend and sends the answers out as a signal. The
 * task methods hold no co_await: each calls m_backend directly and returns its result. Until
 * setBackend installs another, NotInstalled refuses every request.
 */
#include "app/wechat_mobile_sdk.h"

#include <QDebug>

namespace {
class NotInstalled : public WeChatMobileSdk::Backend
{
public:
    bool registerApp(const QString &, const QString &) override { return false; }
    bool isInstalled() override { return false; }
    bool sendAuth(const QString &, const QString &, bool) override
    {
        qInfo().noquote() << "WeChat is not installed on this platform";
        return false;
    }
};
} // namespace

WeChatMobileSdk::WeChatMobileSdk() : m_backend(std::make_unique<NotInstalled>()) {}

WeChatMobileSdk &WeChatMobileSdk::instance()
{
    static WeChatMobileSdk sdk;
    return sdk;
}

void WeChatMobileSdk::setBackend(std::unique_ptr<Backend> backend)
{
    // A null argument puts the refusing default back, so m_backend is never null and the methods
    // below call it unchecked.
    m_backend = backend ? std::move(backend) : std::make_unique<NotInstalled>();
}

QCoro::Task<bool> WeChatMobileSdk::registerApp(QString appId, QString universalLink)
{
    co_return m_backend->registerApp(appId, universalLink);
}

QCoro::Task<bool> WeChatMobileSdk::isWeChatInstalled()
{
    co_return m_backend->isInstalled();
}

QCoro::Task<bool> WeChatMobileSdk::sendAuth(QString scope, QString state, bool nonAutomatic)
{
    co_return m_backend->sendAuth(scope, state, nonAutomatic);
}

void WeChatMobileSdk::deliver(const WeChatResponse &response)
{
    emit responses(response);
}
