// Lumora: starts the application loop, creates the main window that hosts the application library and quits
// when the last window closes.
#include "app_delegate.h"
#include "main/app_view.h"
#include "main_host_window.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Lumora"));
    QApplication::setApplicationName(QStringLiteral("Lumora"));
    AppDelegate delegate(&app);
    MainHostWindow window;
    window.awakeFromNib();
    window.show();
    window.appView()->run();
    app.exec();
    return 0;
}
