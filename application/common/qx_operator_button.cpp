/*
 * Builds one flat push button styled from the palette and hands it back owned by the given parent,
 * with no signal connected here.
 */
#include "common/qx_operator_button.h"

#include "common/qx_font.h"
#include "common/qx_icons.h"
#include "state/root_state.h"

#include <QPushButton>

QPushButton *qxOperatorButton(const QString &text, const QString &icon, const QString &name, QWidget *parent)
{
    const qx_theme_color &t = qx_theme::theme();
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    if (!icon.isEmpty())
        b->setIcon(qxIcon(icon, t.textColor, 18));
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(qxPixelFont(14));
    // The colours go into the sheet as #rrggbb text, so any alpha they carry is dropped.
    b->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 4px 10px; }"
                                    "QPushButton:hover { background: %2; border-radius: 6px; }")
                         .arg(t.textColor.name(), t.panelColor.name()));
    return b;
}
