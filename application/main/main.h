#pragma once
// The application's entry and its process-wide settings.
#include <QCoroTask>
#include <QString>

#include "client/app_globals.h"

class AppView;

// The entry of the application library: prints the banner, sets up the window and mounts the root under the
// restart wrapper inside the given view. Not awaited by the program.
QCoro::Task<> appMain(AppView *view);

// Resets the process-wide values to their start values (tests run several starts in one process).
void resetAppGlobals();
