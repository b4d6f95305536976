#pragma once
// The push-notification layer. This platform has no push service: permission is never granted and the native
// channel has no token to give.
#include <QCoroTask>
#include <QVariantMap>

namespace PushService {
// Asks for permission to show notifications; the answer as text ("denied" here).
QCoro::Task<QString> requestPermission();
// The channel's "getToken": a map {regID, platformID}; empty where the platform has no push channel.
QCoro::Task<QVariantMap> getToken();
} // namespace PushService
