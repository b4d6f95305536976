#pragma once
// What a drop-down (QComboBox) looks like on screen, read from a real grab of its window: the pixels of a thin band
// along its edge (one pixel inside and two outside), where a platform style draws its frame, and the pixels of its
// arrow area at the right end, which must stand out on the box.
#include "support/screenshots.h"
#include "support/test_env.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QTest>
#include <QtGlobal>

struct DropDownLook
{
    QImage shot;       // the window, at one pixel per logical pixel
    QRect box;         // the drop-down in the picture
    int lightEdge = 0; // pixels of the edge band lighter than the limit
    int arrow = 0;     // pixels of the arrow area that differ clearly from the box's middle colour
    int lightest = 0;  // the highest grey of the edge band
};

// Grabs the drop-down where it is drawn (in `within`, by default its window) and counts. lightLimit: the grey (0..255)
// above which an edge pixel is "light".
inline DropDownLook readDropDown(QComboBox *combo, int lightLimit, QWidget *within = nullptr)
{
    DropDownLook look;
    QWidget *window = within ? within : combo->window();
    look.shot = window->grab().toImage().scaled(window->size());
    look.box = QRect(combo->mapTo(window, QPoint(0, 0)), combo->size());
    const QRect outer = look.box.adjusted(-2, -2, 2, 2).intersected(look.shot.rect());
    const QRect inner = look.box.adjusted(1, 1, -1, -1);
    for (int y = outer.top(); y <= outer.bottom(); ++y)
        for (int x = outer.left(); x <= outer.right(); ++x)
            if (!inner.contains(x, y)) {
                const int grey = qGray(look.shot.pixel(x, y));
                look.lightest = qMax(look.lightest, grey);
                look.lightEdge += grey > lightLimit;
            }
    // the arrow area: the right 20 px of the box, inside the edge band; compared with the box's ground just left of it
    const QRect arrowArea(look.box.right() - 20, look.box.top() + 3, 18, look.box.height() - 6);
    const QRgb ground = look.shot.pixel(arrowArea.left() - 2, look.box.top() + 3);
    for (int y = arrowArea.top(); y <= arrowArea.bottom(); ++y)
        for (int x = arrowArea.left(); x <= arrowArea.right(); ++x) {
            const QRgb p = look.shot.pixel(x, y);
            const int d =
                qAbs(qRed(p) - qRed(ground)) + qAbs(qGreen(p) - qGreen(ground)) + qAbs(qBlue(p) - qBlue(ground));
            look.arrow += d > 150;
        }
    return look;
}

// Opens the drop-down's list, grabs it and closes it again: the picture, or a null one when the list did not open.
inline QImage grabOpenList(QComboBox *combo)
{
    combo->showPopup();
    QAbstractItemView *popup = combo->view();
    if (!TestEnv::waitUntil([&] { return popup->isVisible(); }))
        return {};
    QTest::qWait(50);
    const QImage list = popup->window()->grab().toImage();
    combo->hidePopup();
    return list;
}

// Opens the drop-down's list, saves it as <name> in the screenshots folder and tells why it does not read as dark
// ("" when its first row, not the chosen one, has a dark ground right of its text).
inline QString openListInDark(QComboBox *combo, const QString &name)
{
    const QImage list = grabOpenList(combo);
    if (list.isNull())
        return QStringLiteral("the list did not open");
    list.save(Screenshots::dir() + QLatin1Char('/') + name);
    const QColor ground = list.pixelColor(list.width() - 6, 6);
    return qGray(ground.rgb()) < 64 ? QString() : QStringLiteral("light list ground ") + ground.name();
}
