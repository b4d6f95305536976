/*
 * Declares the objects that the program publishes to the application. Three of them override an
 * application interface: device description, view size and window control. The others derive from
 * QObject directly and offer little more than their registration function. The two that work on
 * the view watch it through a QPointer, so they can tell when it has been destroyed.
 */
#pragma once
// The native facilities the program offers the application.
#include "shell/app_view.h"

#include <QPointer>
#include <QSizeF>

class AudioSessionPlugin : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    static void registerWithRegistrar(PluginRegistrar *registrar);
    // Spoken audio: nothing to configure on this platform beyond the default output.
    QString category() const { return QStringLiteral("playback/spokenAudio"); }
};

class AudioPlayerPlugin : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    static void registerWithRegistrar(PluginRegistrar *registrar);
};

class DropTargetPlugin : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    static void registerWithRegistrar(PluginRegistrar *registrar);
};

class DeviceInfoPlugin : public DeviceInfoApi
{
    Q_OBJECT
public:
    using DeviceInfoApi::DeviceInfoApi;
    static void registerWithRegistrar(PluginRegistrar *registrar);
    // The result is text to read, not JSON: keys and values stand without quotes.
    QString deviceInfo() const override;
};

class PathProviderPlugin : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    static void registerWithRegistrar(PluginRegistrar *registrar);
};

class AudioRecorderPlugin : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    static void registerWithRegistrar(PluginRegistrar *registrar);
};

class ClipboardPlugin : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    static void registerWithRegistrar(PluginRegistrar *registrar);
};

class ScreenInfoPlugin : public ScreenInfoApi
{
    Q_OBJECT
public:
    // The view is watched, not made the parent, so it does not own this object through the QObject
    // tree.
    ScreenInfoPlugin(AppView *view) : m_view(view) {}
    static void registerWithRegistrar(PluginRegistrar *registrar);
    // In device pixels; invalid when the view no longer exists.
    QSizeF viewSize() const override;

private:
    QPointer<AppView> m_view;
};

class PreferencesPlugin : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    static void registerWithRegistrar(PluginRegistrar *registrar);
};

class UrlLauncherPlugin : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    static void registerWithRegistrar(PluginRegistrar *registrar);
};

class WindowManagerPlugin : public WindowManagerApi
{
    Q_OBJECT
public:
    WindowManagerPlugin(AppView *view) : m_view(view) {}
    static void registerWithRegistrar(PluginRegistrar *registrar);
    // Nothing to prepare, because the window is looked up at each call.
    void ensureInitialized() override {}
    // Sizes and places the window but does not show it; onReady runs later, from the event loop.
    void waitUntilReadyToShow(const Options &options, std::function<void()> onReady) override;
    void show() override;
    void focus() override;
    void maximize() override;
    bool isMaximized() const override;

private:
    // Looked up anew each time, since the view's top-level window changes when the view is put
    // into another one.
    QWidget *window() const;
    QPointer<AppView> m_view;
};
