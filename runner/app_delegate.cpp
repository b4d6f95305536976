/*
 * Applies the delegate's quit rule to the application at construction.
 */
#include "app_delegate.h"

#include <QApplication>

AppDelegate::AppDelegate(QApplication *app) : QObject(app)
{
    QApplication::setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());
}
