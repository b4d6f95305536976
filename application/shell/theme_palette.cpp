/*
 * Translates the active theme's colours into Qt palette roles. The result is a snapshot: after a
 * brightness change applyAppThemePalette() must run again before widgets see the new colours.
 */
#include "shell/theme_palette.h"

#include "state/root_state.h"

#include <QApplication>

QPalette appThemePalette()
{
    const qx_theme_color &c = qx_theme::theme();
    QPalette p;
    p.setColor(QPalette::Window, c.backgroundColor);
    p.setColor(QPalette::WindowText, c.textColor);
    p.setColor(QPalette::Base, c.backgroundColor);
    p.setColor(QPalette::AlternateBase, c.panelColor);
    p.setColor(QPalette::Text, c.textColor);
    p.setColor(QPalette::Button, c.panelColor);
    p.setColor(QPalette::ButtonText, c.textColor);
    p.setColor(QPalette::ToolTipBase, c.panelColor);
    p.setColor(QPalette::ToolTipText, c.textColor);
    p.setColor(QPalette::PlaceholderText, c.menuIconColor);
    // The selection pair is fixed, so it looks the same in light and dark, whereas Link follows
    // accentColor: 0xFF2196F3 in light, 0xFF008800 in dark.
    p.setColor(QPalette::Highlight, QColor(0xFF2196F3)); // primary swatch blue
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Mid, c.borderColor);
    p.setColor(QPalette::Dark, c.splitterColor);
    p.setColor(QPalette::Light, c.panelColor);
    p.setColor(QPalette::Link, c.accentColor);
    return p;
}

void applyAppThemePalette()
{
    QApplication::setPalette(appThemePalette());
}
