#include "client/session_cookies.h"

#include <QMutex>
#include <QMutexLocker>

namespace {
// The store: Qt's own jar (its rules for domains, paths and expiry), used as plain data under the lock and never
// through its thread.
class CookieStore : public QNetworkCookieJar
{
public:
    QList<QNetworkCookie> all() const { return allCookies(); }
    void forgetAll() { setAllCookies({}); }
};

struct SharedCookies
{
    QMutex lock;
    CookieStore store;
};

SharedCookies &shared()
{
    // never destroyed: a client on another thread may still ask while the program ends
    static SharedCookies *cookies = new SharedCookies;
    return *cookies;
}
} // namespace

QList<QNetworkCookie> SessionCookieJar::cookiesForUrl(const QUrl &url) const
{
    SharedCookies &s = shared();
    QMutexLocker locker(&s.lock);
    return s.store.cookiesForUrl(url);
}

bool SessionCookieJar::setCookiesFromUrl(const QList<QNetworkCookie> &cookies, const QUrl &url)
{
    SharedCookies &s = shared();
    QMutexLocker locker(&s.lock);
    return s.store.setCookiesFromUrl(cookies, url);
}

bool SessionCookieJar::insertCookie(const QNetworkCookie &cookie)
{
    SharedCookies &s = shared();
    QMutexLocker locker(&s.lock);
    return s.store.insertCookie(cookie);
}

bool SessionCookieJar::updateCookie(const QNetworkCookie &cookie)
{
    SharedCookies &s = shared();
    QMutexLocker locker(&s.lock);
    return s.store.updateCookie(cookie);
}

bool SessionCookieJar::deleteCookie(const QNetworkCookie &cookie)
{
    SharedCookies &s = shared();
    QMutexLocker locker(&s.lock);
    return s.store.deleteCookie(cookie);
}

QList<QNetworkCookie> SessionCookieJar::sessionCookies()
{
    SharedCookies &s = shared();
    QMutexLocker locker(&s.lock);
    return s.store.all();
}

void SessionCookieJar::clear()
{
    SharedCookies &s = shared();
    QMutexLocker locker(&s.lock);
    s.store.forgetAll();
}
