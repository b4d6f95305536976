#include "support/web_test_main.h"

#include "common/qx_webbrowser.h"

#include <dlfcn.h>

void prepareWebTestProcess()
{
    QX_Web::prepareProcess();
    // offscreen and Xvfb have no GPU: software compositing in the engine, the software scene graph in Qt Quick
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
}

bool libraryMapped(const char *fileName)
{
    void *handle = dlopen(fileName, RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}
