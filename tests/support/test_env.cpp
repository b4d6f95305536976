#include "support/test_env.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <ctime>

namespace TestEnv {

void init()
{
    static QTemporaryDir *root = new QTemporaryDir; // lives for the process
    // Test mode puts preferences and caches under $HOME/.qttest whatever XDG_* says: a home of the process's own
    // keeps test programs that run side by side out of each other's preferences and audio cache.
    QDir().mkpath(root->filePath(QStringLiteral("home")));
    qputenv("HOME", root->filePath(QStringLiteral("home")).toUtf8());
    qputenv("XDG_CONFIG_HOME", root->filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", root->filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CACHE_HOME", root->filePath(QStringLiteral("cache")).toUtf8());
    // a service of the process's own in the session's keyring, named by its own folder (unique) and not by its pid
    // alone: pids come round again within one run (32768 of them here), and a later test would find an earlier
    // one's token
    qputenv("LUMORA_KEYCHAIN_SERVICE", QStringLiteral("LumoraTest-%1-%2")
                                           .arg(QCoreApplication::applicationPid())
                                           .arg(QFileInfo(root->path()).fileName())
                                           .toUtf8());
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("Lumora"));
    QCoreApplication::setApplicationName(QStringLiteral("Lumora"));
}

bool waitUntil(const std::function<bool()> &predicate, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!predicate()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(5);
    }
    return true;
}

void clearPreferences()
{
    QSettings prefs(QStringLiteral("Lumora"), QStringLiteral("Lumora"));
    prefs.clear();
    prefs.sync();
}

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(bytes);
    return path;
}

ScopedTimeZone::ScopedTimeZone(const QByteArray &zone)
    : m_hadZone(qEnvironmentVariableIsSet("TZ")), m_previous(qgetenv("TZ"))
{
    qputenv("TZ", zone);
    tzset();
}

ScopedTimeZone::~ScopedTimeZone()
{
    if (m_hadZone)
        qputenv("TZ", m_previous);
    else
        qunsetenv("TZ");
    tzset();
}

} // namespace TestEnv
