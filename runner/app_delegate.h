#pragma once
#include <QObject>

class QApplication;

// The application delegate: the process ends when the last window closes.
class AppDelegate : public QObject
{
    Q_OBJECT
public:
    explicit AppDelegate(QApplication *app);
    static bool applicationShouldTerminateAfterLastWindowClosed() { return true; }
};
