// Small controls: the number spinner, the icon button, the popup, the battery icon and the timeline segment.
#include "common/qx_battery_icon.h"
#include "common/qx_icon_button.h"
#include "common/qx_icons.h"
#include "common/qx_linemark.h"
#include "common/qx_popupwindow.h"
#include "common/qx_spin_edit.h"
#include "support/painted_text.h"
#include "support/test_env.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

// Drives small controls directly and compares what they report and paint with worked-out numbers.
// Interaction tests click or type into a widget and gather its callbacks in a local list or
// counter, while painting tests draw into an image and probe single pixels or the drawn bounds.
// Tests with a data step run once per row, and the row carries the expected result. The popup is
// reached through free functions that share one current layer, so its test waits for the old layer
// to go before it opens another.
class TestUikitControls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestEnv::init(); }

    void spinEditArrows_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<int>("direction");
        QTest::addColumn<QList<double>>("reports");
        QTest::addColumn<QString>("text");
        // The step follows the number of decimals: 1 for none, 0.1 for one and 0.01 for two. So
        // 0.95 with two decimals takes five clicks to reach 1.00, and each click gives one report.
        QTest::newRow("up to the maximum, then nothing") << 9.0 << 0.0 << 10.0 << 0 << +1 << QList<double>{10} << "10";
        QTest::newRow("down to the minimum") << 0.2 << 0.0 << 1.0 << 1 << -1 << QList<double>{0.1, 0.0} << "0.0";
        QTest::newRow("a whole step past the maximum")
            << 0.95 << 0.0 << 1.0 << 2 << +1 << QList<double>{0.96, 0.97, 0.98, 0.99, 1.0} << "1.00";
    }
    void spinEditArrows()
    {
        QFETCH(double, value);
        QFETCH(double, minimum);
        QFETCH(double, maximum);
        QFETCH(int, decimals);
        QFETCH(int, direction);
        QFETCH(QList<double>, reports);
        QFETCH(QString, text);
        QList<double> got;
        SpinEdit spin(value, minimum, maximum, decimals, [&](double v) { got << v; });
        QToolButton *arrow = direction > 0 ? spin.rightButton() : spin.leftButton();
        // Two clicks more than the expected reports. They land when the value is already at its
        // limit, and the size check below fails if either of them reports again.
        for (int i = 0; i < reports.size() + 2; ++i)
            arrow->click();
        QCOMPARE(got.size(), reports.size());
        // Steps such as 0.1 have no exact binary form, so the values are compared within a small
        // tolerance.
        for (int i = 0; i < got.size(); ++i)
            QVERIFY2(qAbs(got[i] - reports[i]) < 1e-9, qPrintable(QString::number(got[i])));
        QCOMPARE(spin.text(), text);
    }

    void spinEditTyping()
    {
        QList<double> got;
        // The last argument is the zoom. At 2.0 the field is 160 wide and the arrow button 48 by
        // 48, so the sizes at zoom 1 are half of that.
        SpinEdit spin(0.5, 0.0, 1.0, 1, [&](double v) { got << v; }, 2.0);
        QCOMPARE(spin.text(), QString("0.5"));
        QCOMPARE(spin.field()->width(), 160); // every size scales
        QCOMPARE(spin.rightButton()->size(), QSize(48, 48));
        spin.show();
        // With everything selected, the typed key replaces the text, so the field reads 5 and not
        // 0.55 or the like.
        spin.field()->selectAll();
        QTest::keyClicks(spin.field(), "5");
        QCOMPARE(spin.text(), QString("1.0")); // above the maximum: reset to it
        QCOMPARE(got.last(), 1.0);
        spin.field()->selectAll();
        QTest::keyClicks(spin.field(), "x");
        // The fallback is the 0.5 given to the constructor, not the 1.0 reported just before.
        QCOMPARE(got.last(), 0.5); // not a number: the value
        spin.field()->setText("-3");
        // Setting the text from code does not emit this signal, so the test emits it by hand to
        // stand for typing. The -3 lies below the minimum and becomes 0.0.
        spin.field()->textEdited("-3");
        QCOMPARE(spin.text(), QString("0.0"));
        QCOMPARE(got.last(), 0.0);
        // an arrow reads a text that is not a number as the value
        spin.field()->setText("abc");
        // No edit signal followed the text set above, so the spinner first meets "abc" at this
        // click. It counts from 0.5 and adds one step of 0.1.
        spin.rightButton()->click();
        QCOMPARE(got.last(), 0.6);
    }

    void spinEditShowsACutNumberAsCut_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("width");
        for (const int width : {40, 50, 60})
            QTest::addRow("zoom 2, %d wide", width) << 2.0 << width;
        for (const int width : {20, 26, 32})
            QTest::addRow("zoom 1, %d wide", width) << 1.0 << width;
        // The only row of 120 or more, and so the only one where the uncut number is demanded.
        QTest::newRow("zoom 1, room for it") << 1.0 << 120;
    }
    // A field cut narrower than its number shows the number's start and "…" within the field, never a shorter number
    // ("20" for 2048); typing in it shows the number as usual.
    void spinEditShowsACutNumberAsCut()
    {
        QFETCH(double, scale);
        QFETCH(int, width);
        const QString number = QStringLiteral("2048");
        SpinEdit spin(2048, 1, 1000000, 0, {}, scale);
        spin.resize(width, qRound(24 * scale));
        spin.show();
        QVERIFY(QTest::qWaitForWindowExposed(&spin));
        QLineEdit *field = spin.field();
        field->clearFocus(); // as in an element the user is not typing in
        // Takes the text as it was painted, which may differ from what the field holds. Both are
        // checked, the held text further down.
        const QList<PaintedText::Run> runs = PaintedText::runs(field);
        QVERIFY(!runs.isEmpty());
        const QString painted = runs.first().text;
        // The right edge of the painted text: where the run starts plus the width of its
        // characters. A text that is cut correctly but runs out of the field still fails.
        const int end = qRound(runs.first().at.x()) + field->fontMetrics().horizontalAdvance(painted);
        const bool whole = painted == number;
        // the first digit and "…" at the least, where they fit (else "…" alone: cut, and no other number)
        const bool headFits =
            field->fontMetrics().horizontalAdvance(number.left(1) + QChar(0x2026)) <= field->width();
        // For 2048, "20…" passes: it ends with the mark, and "20" without it starts the number. A
        // bare "20" fails for want of the mark. A lone "…" passes only where even "2…" is too
        // wide, since taking off the mark leaves an empty text, which starts any number.
        QVERIFY2((whole || ((painted.size() >= 2 || !headFits) && painted.endsWith(QChar(0x2026)) &&
                            number.startsWith(painted.chopped(1)))) &&
                     end <= field->width(),
                 qPrintable(QStringLiteral("\"%1\" painted up to %2 in a field %3 wide")
                                .arg(painted)
                                .arg(end)
                                .arg(field->width())));
        if (width >= 120)
            QVERIFY(whole);
        QCOMPARE(spin.text(), number); // what the field holds stays the number
        // typing in it: the field as usual, the number itself
        field->setFocus();
        const QList<PaintedText::Run> typing = PaintedText::runs(field);
        QVERIFY(!typing.isEmpty());
        // With the focus in the field no "…" is accepted, even in the narrowest rows: the painted
        // text must be the full number.
        QCOMPARE(typing.first().text, number);
    }

    // The arrows are drawn at the spinner's zoom: twice the zoom, twice the arrow.
    void spinEditArrowFollowsTheZoom()
    {
        const auto arrowSize = [](double scale) {
            SpinEdit spin(1, 0, 10, 0, {}, scale);
            spin.resize(qRound(200 * scale), qRound(24 * scale));
            QToolButton *b = spin.rightButton();
            QImage image(b->size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            // Leaves out the flag that draws the window background. A filled background would make
            // every pixel opaque, and the measured size would be the button's and not the arrow's.
            b->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            // Starts as a null rectangle, and joining a null rectangle with a pixel gives just
            // that pixel. The result is the bounds of all pixels more than half opaque, or an
            // empty size when nothing was drawn.
            QRect drawn;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (qAlpha(image.pixel(x, y)) > 128)
                        drawn |= QRect(x, y, 1, 1);
            return drawn.size();
        };
        const QSize one = arrowSize(1.0);
        const QSize two = arrowSize(2.0);
        QVERIFY2(!one.isEmpty(), "no arrow at zoom 1");
        // One pixel of slack allows for soft edges that fall on either side of the opacity limit.
        // An arrow 5 wide at zoom 1 must be at least 9 wide at zoom 2.
        QVERIFY2(two.width() >= 2 * one.width() - 1 && two.height() >= 2 * one.height() - 1,
                 qPrintable(QStringLiteral("%1x%2 at zoom 1, %3x%4 at zoom 2")
                                .arg(one.width())
                                .arg(one.height())
                                .arg(two.width())
                                .arg(two.height())));
    }

    void iconButton()
    {
        int taps = 0;
        QX_IconButton button(48, 48, qxIcon("add", Qt::black), [&] { ++taps; });
        QCOMPARE(button.size(), QSize(48, 48));
        button.show();
        QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(46, 46)); // anywhere in the box
        QCOMPARE(taps, 1);
        // Made without a callback: a click on it must do no harm, and it must still paint.
        QX_IconButton inert(24, 24, qxIcon("add", Qt::black));
        inert.show();
        QTest::mouseClick(&inert, Qt::LeftButton);
        QVERIFY(!inert.grab().isNull());
    }

    void popupPlacement_data()
    {
        QTest::addColumn<QRectF>("anchor");
        QTest::addColumn<double>("left");
        QTest::addColumn<double>("arrow");
        // The popup is 250 wide and keeps 10 from the window's sides. Here the anchor's centre is
        // 450, so left is 450 - 125 = 325. At the left edge, centre 20 would give -105, which is
        // held at 10. At the right edge, centre 980 would give 855, held at 1000 - 250 - 10 = 740.
        // The arrow is the centre less the left: 125, 10 and 240.
        QTest::newRow("centred under the anchor") << QRectF(400, 50, 100, 40) << 325.0 << 125.0;
        QTest::newRow("left edge") << QRectF(0, 50, 40, 40) << 10.0 << 10.0;
        QTest::newRow("right edge") << QRectF(960, 50, 40, 40) << 740.0 << 240.0;
    }
    void popupPlacement()
    {
        QFETCH(QRectF, anchor);
        QFETCH(double, left);
        QFETCH(double, arrow);
        // The leading colons are needed because this slot has the same name and would hide the
        // free function.
        const PopupPlacement p = ::popupPlacement(anchor, 1000);
        QCOMPARE(p.left, left);
        QCOMPARE(p.arrowX, arrow);
        QCOMPARE(p.top, anchor.bottom());
    }

    void popupOutline()
    {
        const QPainterPath path = PopupClipper(125).getClip(QSizeF(250, 160));
        QVERIFY(path.contains(QPointF(125, 2)));      // the arrow's tip
        QVERIFY(!path.contains(QPointF(20, 5)));      // the top 10 px hold only the arrow
        QVERIFY(path.contains(QPointF(125, 100)));    // the body
        QVERIFY(!path.contains(QPointF(1, 159)));     // a rounded corner
        // The bounds start at 0 although the body starts 10 lower, because the arrow's tip reaches
        // the top.
        QCOMPARE(path.boundingRect(), QRectF(0, 0, 250, 160));
    }

    void popupShowsAndHidesOnTapBeside()
    {
        QWidget window;
        window.resize(1000, 600);
        auto *anchor = new QPushButton("pen", &window);
        // Set against the right edge of the window, so that the popup has to be moved left to fit.
        anchor->setGeometry(960, 40, 40, 30);
        int screenTaps = 0;
        connect(anchor, &QPushButton::clicked, this, [&] { ++screenTaps; });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *content = new QWidget;
        content->setFixedHeight(150);
        auto *inside = new QPushButton("edit", content);
        int contentTaps = 0;
        connect(inside, &QPushButton::clicked, this, [&] {
            ++contentTaps;
            hidePopupMenu();
        });
        showPopupMenu(&window, anchor, content);
        QVERIFY(popupMenuVisible());
        QWidget *layer = popupMenuLayer();
        QVERIFY(layer);
        QWidget *popup = layer->findChild<QWidget *>("popupMenu");
        QVERIFY(TestEnv::waitUntil([&] { return popup->isVisible(); }, 3000)); // after the 300-ms entrance
        // The anchor's centre is 980, so left is held at 740 as in the placement rows. The top is
        // the anchor's bottom, 40 + 30 = 70, and the height is the content's 150 plus 10 for the
        // arrow.
        QCOMPARE(popup->geometry(), QRect(740, 70, 250, 160));
        // a tap beside it closes it and does not reach the screen below
        QTest::mouseClick(layer, Qt::LeftButton, {}, anchor->geometry().center());
        // The tap was aimed at the centre of the anchor button, so a layer that passed it on would
        // be counted here.
        QCOMPARE(screenTaps, 0);
        // The popup counts as hidden at once, while its layer may live on for a moment. That is
        // why the next check waits and this one does not.
        QVERIFY(!popupMenuVisible());
        QVERIFY(TestEnv::waitUntil([&] { return popupMenuLayer() == nullptr; }, 3000));
        // hiding with nothing shown does nothing
        hidePopupMenu();
        QVERIFY(popupMenuLayer() == nullptr);
        // the content's own button acts
        auto *content2 = new QWidget;
        content2->setFixedHeight(100);
        auto *button2 = new QPushButton("act", content2);
        // The handler hides the popup from inside its own button's click, so the button has to
        // outlive that call.
        connect(button2, &QPushButton::clicked, this, [&] {
            ++contentTaps;
            hidePopupMenu();
        });
        showPopupMenu(&window, anchor, content2);
        QVERIFY(TestEnv::waitUntil([&] { return button2->isVisible(); }, 3000));
        QTest::mouseClick(button2, Qt::LeftButton);
        // Both buttons share this counter and only the second was clicked, so 1 also shows that
        // the first popup's button was never set off.
        QCOMPARE(contentTaps, 1);
        QVERIFY(TestEnv::waitUntil([&] { return popupMenuLayer() == nullptr; }, 3000));
    }

    void batteryTextAndColour_data()
    {
        QTest::addColumn<double>("level");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("0.45") << 0.45 << "45%" << QColor(0xFFF44336);
        // In binary, 0.57 * 100 comes out just under 57, so a percentage that is cut off and not
        // rounded would read 56%.
        QTest::newRow("0.57") << 0.57 << "57%" << QColor(Qt::white);
        QTest::newRow("0.5 is red") << 0.5 << "50%" << QColor(0xFFF44336);
        QTest::newRow("empty") << 0.0 << "0%" << QColor(0xFFF44336);
        QTest::newRow("full") << 1.0 << "100%" << QColor(Qt::white);
    }
    void batteryTextAndColour()
    {
        QFETCH(double, level);
        QFETCH(QString, text);
        QFETCH(QColor, colour);
        QCOMPARE(Tovik_BatteryIcon::levelText(level), text);
        QCOMPARE(Tovik_BatteryIcon::levelTextColor(level), colour);
    }

    void batteryPaint()
    {
        // the charge covers (w - w * 0.1) * level of the body: green up to 32.4 px when full, none when empty
        auto greenAt = [](double level, int x) {
            QImage img(50, 20, QImage::Format_ARGB32);
            // A clear image keeps pixels that the painter leaves alone from being taken for the
            // charge.
            img.fill(Qt::transparent);
            QPainter p(&img);
            BatteryPainter(level).paint(&p, QSizeF(36, 20));
            p.end();
            return img.pixelColor(x, 10) == QColor(0xFF4CAF50);
        };
        QVERIFY(greenAt(1.0, 31));
        QVERIFY(!greenAt(1.0, 34));
        QVERIFY(!greenAt(0.0, 5));
        // Half a charge covers 32.4 * 0.5 = 16.2 pixels, so 15 lies inside it and 17 outside.
        QVERIFY(greenAt(0.5, 15));
        QVERIFY(!greenAt(0.5, 17));
        // A level above 1 is held at 1.0.
        Tovik_BatteryIcon icon(1.7);
        QCOMPARE(icon.level(), 1.0);
        QCOMPARE(icon.height(), 20);
    }

    void lineMarkerPaint()
    {
        auto paint = [](MarkerShape shape, LinePosition position) {
            QImage img(10, 40, QImage::Format_ARGB32);
            img.fill(Qt::white);
            QPainter p(&img);
            LineWithMarkerPainter(shape, position).paint(&p, QSizeF(10, 40));
            return img;
        };
        // In the 10 by 40 image the dot's centre is at (5, 20), which is also where the lower half
        // of the line begins.
        const QImage half = paint(MarkerShape::circle, LinePosition::bottomHalf);
        QVERIFY(half.pixelColor(5, 5) == Qt::white);   // no line above the dot
        QVERIFY(half.pixelColor(5, 35) != Qt::white);  // the line below it
        QVERIFY(half.pixelColor(2, 20) != Qt::white);  // the dot, radius 4
        const QImage full = paint(MarkerShape::none, LinePosition::full);
        QVERIFY(full.pixelColor(5, 5) != Qt::white);
        // Without a marker, x = 2 stays white beside the line, so the same probe on the first
        // image did hit the dot and not the line.
        QVERIFY(full.pixelColor(2, 20) == Qt::white);
        const QImage triangle = paint(MarkerShape::triangle, LinePosition::full);
        // A circle of radius 4 around x = 5 begins at x = 1, so colour at x = 0 shows that the
        // triangle is drawn wider than the dot.
        QVERIFY(triangle.pixelColor(0, 20) != Qt::white);
        LineWithMarker segment(MarkerShape::circle, LinePosition::full);
        // Equal minimum and maximum widths keep a layout from stretching the segment, which fixes
        // it at the 10 pixels used above.
        QCOMPARE(segment.minimumWidth(), 10);
        QCOMPARE(segment.maximumWidth(), 10);
    }
};

QTEST_MAIN(TestUikitControls)
#include "tst_uikit_controls.moc"
