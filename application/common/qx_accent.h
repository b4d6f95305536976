#pragma once
// The accent colour for text: the label and outline of text buttons and action buttons. The dark palette's accent is
// too dim for text on its own backgrounds (about 3.5:1); text takes a lighter green there (about 7:1).
#include "state/root_state.h"

#include <QColor>

inline QColor qxTextAccent()
{
    return isDark() ? QColor(0xFF66BB6A) : qx_theme::theme().accentColor;
}
