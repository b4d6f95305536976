#pragma once
// The widget palette of the store's current brightness, shared by the application frame and the pages that paint
// with palette colours.
#include <QPalette>

QPalette appThemePalette();
// Applies appThemePalette() to the whole application.
void applyAppThemePalette();
