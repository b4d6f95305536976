#include "main_host_window.h"

#include "common/qx_close_guard.h"
#include "plugins/generated_plugin_registrant.h"
#include "shell/app_view.h"

MainHostWindow::MainHostWindow(QWidget *parent, Qt::WindowFlags flags) : QMainWindow(parent, flags)
{
    // the window's initial look, before the application sets it up
    setWindowTitle(QStringLiteral("Lumora云"));
    resize(1280, 800);
    // closing the window asks what leaving the open pages asks (unsaved changes); Cancel keeps it open
    new QX_CloseGuard(this);
}

void MainHostWindow::awakeFromNib()
{
    // 1. the view that hosts the application
    m_view = new AppView;
    // 2. the current frame
    const QRect frame = geometry();
    // 3. the view becomes the window's content
    setCentralWidget(m_view);
    // 4. keep the frame
    setGeometry(frame);
    // 5. the native plug-ins
    RegisterGeneratedPlugins(m_view);
}
