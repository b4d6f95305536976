// The precompiled header of AppClient (Qt Core and Network only): the headers most of its files include.
#include <QCoroTask>
#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
