/*
 * Answers from one process-wide value, set or cleared by the override calls.
 */
#include "client/platform_detector.h"

namespace {
// -1: unset, reads as not mobile.
int g_override = -1;
}

bool PlatformDetector::isAllMobile()
{
    return g_override == 1;
}

void PlatformDetector::setMobileOverride(bool mobile)
{
    g_override = mobile ? 1 : 0;
}

void PlatformDetector::clearOverride()
{
    g_override = -1;
}
