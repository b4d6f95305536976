#pragma once
// SessionCookieJar: the cookies of the signed-in session, one store for every network client the application makes
// (the shared client, the list downloads on their own thread, the summary stream, the pictures inside answers).
//
// A QNetworkCookieJar belongs to the thread of its network client and is not safe to share across threads, so every
// client gets a jar of its own, made for it and owned by it (setCookieJar(new SessionCookieJar)), and each such jar
// reads and writes the one store under its lock. Log-out empties the store with clear(): no client keeps a cookie of
// the user who left, and one made later starts from the same empty store.
#include <QList>
#include <QNetworkCookie>
#include <QNetworkCookieJar>

class SessionCookieJar : public QNetworkCookieJar
{
public:
    using QNetworkCookieJar::QNetworkCookieJar;

    QList<QNetworkCookie> cookiesForUrl(const QUrl &url) const override;
    bool setCookiesFromUrl(const QList<QNetworkCookie> &cookies, const QUrl &url) override;
    bool insertCookie(const QNetworkCookie &cookie) override;
    bool updateCookie(const QNetworkCookie &cookie) override;
    bool deleteCookie(const QNetworkCookie &cookie) override;

    // Every cookie the session holds, whichever client received it.
    static QList<QNetworkCookie> sessionCookies();
    // Forgets every cookie of the session.
    static void clear();
};
