#pragma once
// Look-ups in the open overlay dialogs for the dealer page tests: a widget of a class, a widget by object name.
#include "common/qx_overlay.h"

#include <QPushButton>

// The first widget of class T in the open dialogs (newest first), or nullptr.
template <typename T> T *inOpenDialogs(const QString &name = {})
{
    const auto open = QX_OverlayDialog::openDialogs();
    for (auto it = open.rbegin(); it != open.rend(); ++it)
        if (T *w = (*it)->findChild<T *>(name))
            return w;
    return nullptr;
}

inline QPushButton *dialogButton(const QString &name)
{
    return inOpenDialogs<QPushButton>(name);
}
