#pragma once
// Test set-up shared by all test programs: private preference and data folders, a credential-store service of the
// test's own, and helpers to run coroutines to completion.
#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <functional>

class QColor;
class QTemporaryDir;

namespace TestEnv {
// Call first in initTestCase(): makes preferences, data and keychain entries private to this test process.
void init();
// Runs the event loop until the predicate holds or the time-out passes; returns whether it holds.
bool waitUntil(const std::function<bool()> &predicate, int timeoutMs = 10000);
// Clears the preferences file.
void clearPreferences();
// A width x height picture of one colour, as PNG bytes.
QByteArray solidPng(int width, int height, const QColor &color);
// Writes a file of that name into the folder; its path, or nothing when it cannot be written.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes);

// Sets the process's time zone (TZ, e.g. "Asia/Shanghai" or "UTC") for its lifetime and restores the one before
// when it ends. Local times (QDateTime, the C library) follow at once.
class ScopedTimeZone
{
public:
    explicit ScopedTimeZone(const QByteArray &zone);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone &) = delete;
    ScopedTimeZone &operator=(const ScopedTimeZone &) = delete;

private:
    bool m_hadZone;
    QByteArray m_previous;
};
// Sets a build setting (its LUMORA_<NAME> environment variable) for its lifetime.
class ScopedSetting
{
public:
    ScopedSetting(const char *name, const QByteArray &value)
        : m_name(QByteArray("LUMORA_") + name), m_had(qEnvironmentVariableIsSet(m_name.constData())),
          m_previous(qgetenv(m_name.constData()))
    {
        qputenv(m_name.constData(), value);
    }
    ~ScopedSetting()
    {
        if (m_had)
            qputenv(m_name.constData(), m_previous);
        else
            qunsetenv(m_name.constData());
    }
    ScopedSetting(const ScopedSetting &) = delete;
    ScopedSetting &operator=(const ScopedSetting &) = delete;

private:
    QByteArray m_name;
    bool m_had;
    QByteArray m_previous;
};
} // namespace TestEnv

// Runs a task to completion on a nested event loop and returns its result.
template <typename T> T runTask(QCoro::Task<T> &&task)
{
    return QCoro::waitFor(std::move(task));
}
inline void runTask(QCoro::Task<> &&task)
{
    QCoro::waitFor(std::move(task));
}
