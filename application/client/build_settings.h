#pragma once
// Build settings (service hosts, application ids, shared texts). Each has a default compiled in by CMake and can be
// overridden at run time by the environment variable LUMORA_<NAME>, which is how tests and the demo point the app
// at the local stand-in service.
#include <QString>

namespace BuildSettings {
QString value(const char *name);

inline QString productionHost()
{
    return value("PRODUCTION_HOST");
}
inline QString debugHost()
{
    return value("DEBUG_HOST");
}
inline QString productionDomain()
{
    return value("PRODUCTION_DOMAIN");
}
inline QString initialServerHost()
{
    return value("INITIAL_SERVER_HOST");
}
inline QString productionWeChatAppId()
{
    return value("PRODUCTION_WECHAT_APPID");
}
inline QString defaultWeChatAppId()
{
    return value("DEFAULT_WECHAT_APPID");
}
inline QString privacyTermsHost()
{
    return value("PRIVACY_TERMS_HOST");
}
inline QString defaultLocale()
{
    return value("DEFAULT_LOCALE");
}
inline QString emailSignText()
{
    return value("EMAIL_SIGN_TEXT");
}
inline QString wechatOpenHost()
{
    return value("WECHAT_OPEN_HOST");
}
inline QString wechatLongPollHost()
{
    return value("WECHAT_LONGPOLL_HOST");
}
inline QString wechatRedirectHost()
{
    return value("WECHAT_REDIRECT_HOST");
}
inline QString mobileWeChatAppId()
{
    return value("MOBILE_WECHAT_APPID");
}
inline QString universalLink()
{
    return value("UNIVERSAL_LINK");
}
inline QString audioServerHost()
{
    return value("AUDIO_SERVER_HOST");
}
inline int audioServerPort()
{
    return value("AUDIO_SERVER_PORT").toInt();
}
inline qint64 audioFrameMax()
{
    return value("AUDIO_FRAME_MAX").toLongLong();
}
// Bounds on what the service may send: one streamed line, one whole reply (streamed or read at once).
inline qint64 maxStreamLineBytes()
{
    return value("MAX_STREAM_LINE_BYTES").toLongLong();
}
inline qint64 maxReplyBytes()
{
    return value("MAX_REPLY_BYTES").toLongLong();
}
// The largest file the audio cache keeps (a recording of many hours); a larger download is given up.
inline qint64 cacheFileMaxBytes()
{
    return value("CACHE_FILE_MAX_BYTES").toLongLong();
}
// The least rate of an audio cache download: fewer bytes than CACHE_MIN_BYTES_PER_SECOND times the window in any
// window of CACHE_RATE_WINDOW_SECONDS ends it (a host sending a byte now and then would hold it for days).
inline qint64 cacheMinBytesPerSecond()
{
    return value("CACHE_MIN_BYTES_PER_SECOND").toLongLong();
}
inline qint64 cacheRateWindowSeconds()
{
    return value("CACHE_RATE_WINDOW_SECONDS").toLongLong();
}
// The most segments, and seconds of audio by its #EXTINF lines, of a playlist the audio cache makes one file of.
inline qint64 cachePlaylistMaxSegments()
{
    return value("CACHE_PLAYLIST_MAX_SEGMENTS").toLongLong();
}
inline qint64 cachePlaylistMaxSeconds()
{
    return value("CACHE_PLAYLIST_MAX_SECONDS").toLongLong();
}
// How long a request may go without receiving a byte before it is given up (until a bot call or flow run raises
// the shared client's time-out).
inline int requestTimeoutMs()
{
    return value("REQUEST_TIMEOUT_SECONDS").toInt() * 1000;
}
inline QString extraCaFile()
{
    return value("EXTRA_CA_FILE");
}

// Adds the certificate authorities of the EXTRA_CA_FILE setting to the process's default TLS configuration, so that
// a service with a private certificate (the stand-in) is trusted. Certificate checks stay on.
void installExtraCertificateAuthorities();
} // namespace BuildSettings
