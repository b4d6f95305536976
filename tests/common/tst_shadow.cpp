// Box shadows drawn from kept tiles: shadows that differ in one of their corner radius, blur or colour are drawn
// from tiles of their own, and the same shadow drawn again is the same picture.
#include "common/qx_shadow.h"
#include "support/test_env.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

namespace {

struct Shadow
{
    int radius;
    int blur;
    QColor colour;
};

QImage drawn(const Shadow &s)
{
    QImage image(120, 120, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    qx_drawBoxShadow(p, QRect(30, 30, 60, 60), s.radius, s.blur, QPoint(0, 0), s.colour);
    return image;
}

} // namespace

class TestShadow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestEnv::init(); }

    void eachShadowHasItsOwnTile_data()
    {
        QTest::addColumn<int>("radius");
        QTest::addColumn<int>("blur");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<int>("otherRadius");
        QTest::addColumn<int>("otherBlur");
        QTest::addColumn<QColor>("otherColour");
        const QColor grey(0, 0, 0, 60);
        QTest::newRow("colour") << 8 << 12 << grey << 8 << 12 << QColor(200, 0, 0, 60);
        QTest::newRow("colour's alpha") << 8 << 12 << grey << 8 << 12 << QColor(0, 0, 0, 200);
        QTest::newRow("radius") << 8 << 12 << grey << 20 << 12 << grey;
        QTest::newRow("blur") << 8 << 12 << grey << 8 << 4 << grey;
        // the parts of a key must not be taken for one another
        QTest::newRow("radius and blur swapped") << 4 << 12 << grey << 12 << 4 << grey;
    }
    void eachShadowHasItsOwnTile()
    {
        QFETCH(int, radius);
        QFETCH(int, blur);
        QFETCH(QColor, colour);
        QFETCH(int, otherRadius);
        QFETCH(int, otherBlur);
        QFETCH(QColor, otherColour);
        const Shadow one{radius, blur, colour};
        const Shadow other{otherRadius, otherBlur, otherColour};
        const QImage first = drawn(one);
        const QImage second = drawn(other);
        QVERIFY(first != second);
        QCOMPARE(drawn(one), first);
        QCOMPARE(drawn(other), second);
        // the shadow has its own colour: the pixel just outside the box's edge, half way down
        const QRgb edge = second.pixel(28, 60);
        QVERIFY(qAlpha(edge) > 0);
        const QColor straight = QColor::fromRgba(qUnpremultiply(edge));
        const int tolerance = 255 / qAlpha(edge) + 2; // what premultiplied channels keep of a faint colour
        QVERIFY2(qAbs(straight.red() - otherColour.red()) <= tolerance &&
                     qAbs(straight.green() - otherColour.green()) <= tolerance &&
                     qAbs(straight.blue() - otherColour.blue()) <= tolerance,
                 qPrintable(straight.name(QColor::HexArgb)));
    }
};

QTEST_MAIN(TestShadow)
#include "tst_shadow.moc"
