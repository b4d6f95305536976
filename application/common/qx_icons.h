#pragma once
// Small vector icons drawn in code, tinted with a palette colour.
#include <QColor>
#include <QIcon>
#include <QString>

// Names: "audiotrack", "chat", "person", "close", "check", "copy", "add", "delete", "edit", "settings", "logout",
// "light", "dark", "folder", "folder_open", "send", "stop", "mic", "play", "pause", "info", "question", "success",
// "money", "warning".
QIcon qxIcon(const QString &name, const QColor &color, int size = 24);
