#pragma once
// Process-wide values written by the application's entry and its root, read by the client (which host, which
// WeChat application, debug mode) and by the pages.
#include <QString>

extern QString serverHost;
extern QString wechatAppId;
extern bool debugMode;
extern QString localeCode;
extern QString pushToken;
extern QString pushPlatform;
