/*
 * Connects the program's eleven plug-in classes to the application's view. The view gives a
 * registrar for a class name, and the class's static function then publishes a new object through
 * that registrar. The view is used at once, so it must exist before the call.
 */
#include "generated_plugin_registrant.h"

#include "native_plugins.h"

void RegisterGeneratedPlugins(AppView *registry)
{
    // The name is written by hand next to the class and the compiler does not compare the two. A
    // new plug-in needs its own line here.
    AudioSessionPlugin::registerWithRegistrar(registry->registrarForPlugin(QStringLiteral("AudioSessionPlugin")));
    AudioPlayerPlugin::registerWithRegistrar(registry->registrarForPlugin(QStringLiteral("AudioPlayerPlugin")));
    DropTargetPlugin::registerWithRegistrar(registry->registrarForPlugin(QStringLiteral("DropTargetPlugin")));
    DeviceInfoPlugin::registerWithRegistrar(registry->registrarForPlugin(QStringLiteral("DeviceInfoPlugin")));
    PathProviderPlugin::registerWithRegistrar(registry->registrarForPlugin(QStringLiteral("PathProviderPlugin")));
    AudioRecorderPlugin::registerWithRegistrar(registry->registrarForPlugin(QStringLiteral("AudioRecorderPlugin")));
    ClipboardPlugin::registerWithRegistrar(registry->registrarForPlugin(QStringLiteral("ClipboardPlugin")));
    ScreenInfoPlugin::registerWithRegistrar(registry->registrarForPlugin(QStringLiteral("ScreenInfoPlugin")));
    PreferencesPlugin::registerWithRegistrar(registry->registrarForPlugin(QStringLiteral("PreferencesPlugin")));
    UrlLauncherPlugin::registerWithRegistrar(registry->registrarForPlugin(QStringLiteral("UrlLauncherPlugin")));
    WindowManagerPlugin::registerWithRegistrar(registry->registrarForPlugin(QStringLiteral("WindowManagerPlugin")));
}
