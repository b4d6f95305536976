#pragma once
// The QtWebEngine side of QX_Web: the module App_WebEngine (built only with LUMORA_WITH_WEBENGINE), which the
// application loads when the first web page is shown. The module answers one entry point with a table of the
// functions QX_Web calls; nothing else of it is linked into the application.
class QWidget;
class QX_Web;
class _QX_WebBrowser;

#define QX_WEBENGINE_MODULE_VERSION 1
#define QX_WEBENGINE_MODULE_ENTRY "lumoraWebEngineModule"

struct QX_WebEngineModule
{
    int version; // QX_WEBENGINE_MODULE_VERSION of the build that made the module
    // The control's state with its web view, a child of the control; the page loads right after.
    _QX_WebBrowser *(*create)(QX_Web *control);
    bool (*loading)(const _QX_WebBrowser *state);
    QWidget *(*view)(const _QX_WebBrowser *state);
};

using QX_WebEngineModuleEntry = const QX_WebEngineModule *(*)();
