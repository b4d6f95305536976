/*
 * Stub answers: both coroutines complete without suspending, touching no platform API.
 */
#include "client/push_service.h"

namespace PushService {

QCoro::Task<QString> requestPermission()
{
    co_return QStringLiteral("denied");
}

QCoro::Task<QVariantMap> getToken()
{
    co_return QVariantMap();
}

} // namespace PushService
