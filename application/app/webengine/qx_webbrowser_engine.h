#pragma once
// The QtWebEngine side of QX_Web (built only with LUMORA_WITH_WEBENGINE).
class QWidget;
class QX_Web;
class _QX_WebBrowser;

_QX_WebBrowser *createWebBrowserState(QX_Web *control);
bool webBrowserLoading(const _QX_WebBrowser *state);
QWidget *webBrowserView(const _QX_WebBrowser *state);
