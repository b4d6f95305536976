#pragma once
// Type sizes of the pages are pixel sizes (device-independent), never point sizes.
#include <QFont>

// The application's font at `size` pixels, bold when asked.
inline QFont qxPixelFont(int size, bool bold = false)
{
    QFont f;
    f.setPixelSize(size);
    f.setBold(bold);
    return f;
}
