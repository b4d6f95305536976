#pragma once
#include <QCoroTask>
#include <QSizeF>

class AppView;

// Desktop window set-up: asks the window manager for 1920 x 1080, centred, transparent background, shown in the
// task bar and a normal title bar; once the window is ready it is shown, focused and, unless the view was already at
// least 1920 x 1080 before the set-up, maximised. Completes once the options have been handed over.
QCoro::Task<> windows_initialized(AppView *view);

// The maximise rule on its own: a view smaller than 1920 x 1080 in either direction is maximised.
bool windowNeedsMaximise(QSizeF viewSizeBeforeSetup);

// "1600.0px x 1200.0px"
QString formatScreenResolution(QSizeF size);
