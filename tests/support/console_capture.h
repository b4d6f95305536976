#pragma once
// Keeps the console lines (qDebug, qInfo, qWarning, ...) printed while it is alive, and still passes them on to the
// handler before it, so a test can check what reached the console (no token or secret, a diagnostic that must be
// there). Lines may come from any thread (list replies are read on workers): the kept lines are guarded.
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class ConsoleCapture
{
public:
    ConsoleCapture()
    {
        {
            const QMutexLocker lock(&mutex());
            kept().clear();
        }
        previous() = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            {
                const QMutexLocker lock(&mutex());
                kept() << text;
            }
            if (previous())
                previous()(type, context, text);
        });
    }
    ~ConsoleCapture() { qInstallMessageHandler(previous()); }
    ConsoleCapture(const ConsoleCapture &) = delete;
    ConsoleCapture &operator=(const ConsoleCapture &) = delete;

    // A copy of the kept lines.
    static QStringList lines()
    {
        const QMutexLocker lock(&mutex());
        return kept();
    }
    // The kept lines, one per line.
    static QString text() { return lines().join(QLatin1Char('\n')); }
    // Whether a kept line holds the text.
    static bool anyLineContains(const QString &text)
    {
        for (const QString &line : lines())
            if (line.contains(text))
                return true;
        return false;
    }

private:
    static QStringList &kept()
    {
        static QStringList lines;
        return lines;
    }
    static QMutex &mutex()
    {
        static QMutex guard;
        return guard;
    }
    static QtMessageHandler &previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
};
