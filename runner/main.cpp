// Lumora: starts the application loop, creates the main window that hosts the application library and quits
// when the last window closes.
#include "app_delegate.h"
#include "common/qx_memory.h"
#include "common/qx_webbrowser.h"
#include "main_host_window.h"
#include "shell/app_view.h"
#include "startup_probe.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    qx_memory::useOneArena();
    // what the web engine needs of the process must be in place before QApplication
    QX_Web::prepareProcess();
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Lumora"));
    QApplication::setApplicationName(QStringLiteral("Lumora"));
    installStartupProbe(app);
    AppDelegate delegate(&app);
    MainHostWindow window;
    window.awakeFromNib();
    window.show();
    window.appView()->run();
    app.exec();
    return 0;
}
