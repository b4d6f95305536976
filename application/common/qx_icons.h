#pragma once
// Small vector icons drawn in code, tinted with a palette colour. The shapes live in one table (name -> drawing on a
// 24 x 24 grid); qxIconNames() lists them. Names follow the Material icon names where one exists ("first_page",
// "navigate_before", "visibility_off", ...), with a few plain aliases ("eye", "eye_off", "previous_page", "bin",
// "pencil", "magnifier", "clock", "more"). An unknown name draws a dashed box with a question mark, so a missing
// shape is visible on screen instead of blank.
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

QIcon qxIcon(const QString &name, const QColor &color, int size = 24);
// One rendering of an icon at the given device-pixel ratio.
QPixmap qxIconPixmap(const QString &name, const QColor &color, int size = 24, qreal devicePixelRatio = 1.0);
// Whether the table has a shape of that name.
bool qxHasIcon(const QString &name);
// Every name the table knows, sorted.
QStringList qxIconNames();

// The application's logo: the packaged picture, or a drawn one when the resources carry none.
QPixmap qxLogoPixmap(int size);
