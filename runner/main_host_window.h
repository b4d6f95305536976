#pragma once
// The program's main window. On set-up it installs the view that hosts the application, keeps its own frame and
// registers the native plug-ins. Its close first asks the open pages, as leaving them would (QX_CloseGuard).
#include <QMainWindow>

class AppView;

class MainHostWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainHostWindow(QWidget *parent = nullptr, Qt::WindowFlags flags = {});
    // Runs once after the window has been created with its initial frame.
    void awakeFromNib();
    AppView *appView() const { return m_view; }

private:
    AppView *m_view = nullptr;
};
