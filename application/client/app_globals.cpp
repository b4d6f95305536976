/*
 * Defines the globals; host, WeChat id and locale come from the build settings at static
 * initialisation.
 */
#include "client/app_globals.h"

#include "client/build_settings.h"

QString serverHost = BuildSettings::initialServerHost();
QString wechatAppId = BuildSettings::defaultWeChatAppId();
bool debugMode = false;
QString localeCode = BuildSettings::defaultLocale();
QString pushToken;
QString pushPlatform;
