#pragma once
class AppView;

// Registers the native plug-ins that the application talks to, each with the registrar the view gives for its
// class name.
void RegisterGeneratedPlugins(AppView *registry);
