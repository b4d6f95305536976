#pragma once
// Small vector icons drawn in code, tinted with a palette colour.
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

// Names: "audiotrack", "chat", "person", "close", "check", "copy", "add", "delete", "edit", "settings", "logout",
// "light", "dark", "folder", "folder_open", "send", "stop", "mic", "play", "pause", "info", "question", "success",
// "money", "warning", "clear_all", "attach_file", "pdf".
QIcon qxIcon(const QString &name, const QColor &color, int size = 24);

// The application's logo: the packaged picture, or a drawn one when the resources carry none.
QPixmap qxLogoPixmap(int size);
