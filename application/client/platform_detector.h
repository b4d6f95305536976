#pragma once
// Which kind of platform the application runs on. This desktop build is never mobile; tests may force the mobile
// paths to exercise the mobile sign-in panes.
struct PlatformDetector
{
    static bool isAllMobile();
    static void setMobileOverride(bool mobile);
    static void clearOverride();
};
