// Arrows of the diagram: the three path styles, the head disc, the arrow views that follow their elements and bend
// points, the arrow being drawn, dragging bend points, and screenshots of a diagram in both brightnesses.
#include "canvas_test_support.h"
#include "state/root_state.h"
#include "support/test_env.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// The fill comes first because a new QImage holds uninitialised pixels. The pixel checks below
// count on anything unpainted being exactly white.
QImage render(const ArrowPainter &painter, QSize size = {400, 300})
{
    QImage img(size, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    painter.paint(p);
    return img;
}

// The points at which the path's segments end, after its start.
QList<QPointF> segmentEnds(const QPainterPath &path)
{
    // A cubic takes three path elements: its first control point, then two data elements, the
    // second of which is the end point. For a curve at i the end is therefore at i + 2, and
    // skipping those two keeps control points out of the result. Move elements add nothing.
    QList<QPointF> ends;
    for (int i = 1; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.type == QPainterPath::LineToElement)
            ends << QPointF(e);
        else if (e.type == QPainterPath::CurveToElement)
            ends << QPointF(path.elementAt(i + 2)), i += 2;
    }
    return ends;
}

// Loose limits let a slightly blended red pass, while white fails on green and blue and black
// fails on red.
bool isRed(QColor c)
{
    return c.red() > 200 && c.green() < 80 && c.blue() < 80;
}

} // namespace

// Each private slot is a test; a slot ending in _data supplies the rows for the test of the same
// name, which runs once per row. init() runs before every one of these runs.
class TestDiagramArrows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestEnv::init(); }
    // The arrow being drawn is one shared instance, so a test that stops early at a failed check
    // would otherwise hand its half-drawn arrow to the next.
    void init() { DrawingArrow::instance().reset(); }

    void curveControlPoints()
    {
        // The ends are 300 apart on a level line. The two control points lie on opposite sides of
        // it, and m is halfway between them: ((100 + 200) / 2, (100 - 100) / 2) = (150, 0).
        const auto c = ArrowPainter::curve({0, 0}, {1, 0.75}, {300, 0}, {-1, -0.55});
        QCOMPARE(c.c1, QPointF(100, 100));
        QCOMPARE(c.c2, QPointF(200, -100));
        QCOMPARE(c.m, QPointF(150, 0));
        // An S through (150, 0): two segments, the first ending there.
        const QPainterPath path = ArrowPainter::curvePath({0, 0}, {1, 0.75}, {300, 0}, {-1, -0.55});
        QCOMPARE(segmentEnds(path), (QList<QPointF>{{150, 0}, {300, 0}}));
        // y grows downwards, so the first half bulges below the line towards c1 and the second
        // above it towards c2. Only the direction and a clear distance are checked, not the exact
        // shape.
        QVERIFY(path.pointAtPercent(0.25).y() > 10);
        QVERIFY(path.pointAtPercent(0.75).y() < -10);
        // An end not attached yet (centre alignment) runs straight into the end point.
        QCOMPARE(ArrowPainter::curve({0, 0}, {1, 0.75}, {300, 0}, {0, 0}).c2, QPointF(300, 0));
        // Tension plays no part in a curve.
        ArrowParams a({.style = ArrowStyle::curve,
                       .tension = 0,
                       .startArrowPosition = {1, 0.75},
                       .endArrowPosition = {-1, -0.55}});
        // The path a painter builds from its parameters must equal the static one, although
        // tension is 0 here.
        QCOMPARE(ArrowPainter({0, 0}, a, {300, 0}).path(), path);
    }

    void segmentedPaths_data()
    {
        QTest::addColumn<QList<QPointF>>("pivots");
        QTest::addColumn<double>("tension");
        QTest::newRow("no bend points") << QList<QPointF>{} << 1.0;
        QTest::newRow("tension 0") << QList<QPointF>{{100, 200}, {250, 40}} << 0.0;
        QTest::newRow("Catmull-Rom") << QList<QPointF>{{100, 200}, {250, 40}} << 1.0;
    }

    void segmentedPaths()
    {
        QFETCH(QList<QPointF>, pivots);
        QFETCH(double, tension);
        const QPointF from(0, 0), to(300, 100);
        ArrowParams params({.style = ArrowStyle::segmented, .tension = tension});
        // The bend points are passed apart from the parameters, and an empty list is valid: the
        // path is then a single segment.
        const QPainterPath path = ArrowPainter(from, params, to, pivots).path();
        // The path passes through every point in order.
        QCOMPARE(segmentEnds(path), QList<QPointF>(pivots) << to);
        const QList<QPointF> points = QList<QPointF>{from} << pivots << to;
        for (int s = 0; s + 1 < points.size(); ++s) {
            // Element 0 is the starting move and each segment adds three elements, so segment s
            // has its control points at 1 + 3s and 2 + 3s. For s = 1 these are elements 4 and 5.
            // This holds only if straight segments are stored as cubics too.
            const QPointF c1 = path.elementAt(1 + 3 * s), c2 = path.elementAt(2 + 3 * s);
            if (tension == 0) {
                // The polyline: each segment's control points are its own end points.
                QCOMPARE(c1, points[s]);
                QCOMPARE(c2, points[s + 1]);
            } else {
                // The neighbours are clamped at both ends of the list: the first segment uses its
                // own start as the point before, the last its own end as the point after.
                const QPointF before = points[std::max(s - 1, 0)];
                const QPointF after = points[std::min<qsizetype>(s + 2, points.size() - 1)];
                // With the two bend points and s = 0, c1 is (0, 0) + (100, 200) / 6, about (16.7,
                // 33.3), and c2 is (100, 200) - (250, 40) / 6, about (58.3, 193.3). The formula
                // has no tension factor, so a row with a tension other than 0 or 1 would need
                // another expectation.
                QCOMPARE(c1, points[s] + (points[s + 1] - before) / 6);
                QCOMPARE(c2, points[s + 1] - (after - points[s]) / 6);
            }
        }
        if (pivots.isEmpty()) { // a straight line
            // The line from (0, 0) to (300, 100) has y = x / 3 everywhere, so the check holds
            // wherever along it the sampled points fall.
            for (double t : {0.25, 0.5, 0.75})
                QVERIFY(qAbs(path.pointAtPercent(t).y() - path.pointAtPercent(t).x() / 3) < 1e-6);
        }
    }

    void rectangularPaths_data()
    {
        QTest::addColumn<QPointF>("start");
        QTest::addColumn<QList<QPointF>>("corners");
        // (the first leg has no length here: the path leaves it out)
        QTest::newRow("from the right handle: across, then down")
            << QPointF(1, 0.75) << QList<QPointF>{{200, 20}, {200, 150}};
        // The arrow starts at y = 20 and the tail is 25 long, so the first corner is at y = 45;
        // from the top it is at 20 - 25 = -5, and a negative coordinate is kept as it is.
        QTest::newRow("from the bottom: 25 down first")
            << QPointF(0, 1) << QList<QPointF>{{10, 45}, {200, 45}, {200, 150}};
        QTest::newRow("from the top: 25 up first") << QPointF(0, -1) << QList<QPointF>{{10, -5}, {200, -5}, {200, 150}};
    }

    void rectangularPaths()
    {
        QFETCH(QPointF, start);
        QFETCH(QList<QPointF>, corners);
        ArrowParams params({.tailLength = 25, .style = ArrowStyle::rectangular, .startArrowPosition = start});
        const QPainterPath path = ArrowPainter({10, 20}, params, {200, 150}).path();
        // The start is checked on its own because segmentEnds() leaves it out.
        QCOMPARE(path.elementAt(0).x, 10.0);
        QCOMPARE(segmentEnds(path), corners);
    }

    void headDiscIsBlackWhateverTheColour()
    {
        ArrowParams red({.thickness = 4, .color = 0xFFFF0000, .style = ArrowStyle::segmented});
        const QImage img = render(ArrowPainter({20, 100}, red, {300, 100}));
        QCOMPARE(img.pixelColor(300, 100), QColor(0, 0, 0));
        // (150, 100) lies on the shaft, well away from the disc at the end point, so it shows the
        // arrow's own colour.
        QVERIFY(isRed(img.pixelColor(150, 100)));
        // Without a style only the disc is drawn.
        ArrowParams none({.thickness = 4, .color = 0xFFFF0000});
        const QImage disc = render(ArrowPainter({20, 100}, none, {300, 100}));
        QCOMPARE(disc.pixelColor(300, 100), QColor(0, 0, 0));
        QCOMPARE(disc.pixelColor(150, 100), QColor(Qt::white));
        QVERIFY(ArrowPainter({20, 100}, none, {300, 100}).path().isEmpty());
    }

    void boundsCoverThePainting()
    {
        ArrowParams params({.thickness = 6,
                            .style = ArrowStyle::curve,
                            .startArrowPosition = {1, 0.75},
                            .endArrowPosition = {-1, -0.55}});
        const ArrowPainter painter({50, 150}, params, {350, 150});
        const QImage img = render(painter);
        // Rounding outwards to whole pixels keeps those the line covers only partly inside the
        // rectangle. The loop checks one direction: nothing may be painted outside the bounds, but
        // bounds that are too large would pass.
        const QRect inside = painter.bounds().toAlignedRect();
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.pixel(x, y) != qRgb(255, 255, 255))
                    QVERIFY2(inside.contains(x, y), qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
    }

    void arrowViewFollowsItsElementsAndBendPoints()
    {
        CanvasHarness h;
        auto a = makeElement(QStringLiteral("a"), {50, 50}, {100, 60});
        auto b = makeElement(QStringLiteral("b"), {400, 300}, {100, 60});
        h.dashboard->elements = {a, b};
        h.dashboard->addNextById(
            *a, QStringLiteral("b"),
            ArrowParams::create(
                {.style = ArrowStyle::segmented, .startArrowPosition = {1, 0.75}, .endArrowPosition = {-1, -0.55}}));
        *a->next[0].pivots << Pivot::create({300, 100});
        h.show();
        QCOMPARE(h.chart->arrowViews().size(), 1);
        DrawArrow *arrow = h.chart->arrowViews()[0];
        // The content box starts 7.5 inside the element's position. Alignment runs from -1 to 1
        // across it, so (1, 0.75) is the full width of 100 and 1.75 / 2 * 60 = 52.5 down.
        QCOMPARE(arrow->painter()->from(), QPointF(50 + 7.5 + 100, 50 + 7.5 + 52.5));
        // In the same way (-1, -0.55) is the left edge and 0.45 / 2 * 60 = 13.5 down.
        QCOMPARE(arrow->painter()->to(), QPointF(400 + 7.5, 300 + 7.5 + 13.5));
        QVERIFY(arrow->geometry().contains(QPoint(300, 100)));

        b->changePosition({420, 320});
        // There is no settle() between the change and the check: the view must follow within the
        // notification itself.
        QCOMPARE(arrow->painter()->to(), QPointF(427.5, 341));
        a->next[0].pivots->at(0)->setPivot({320, 40});
        QVERIFY(arrow->geometry().contains(QPoint(320, 40)));
        // A change of the parameters alone does not redraw.
        a->next[0].arrowParams->endArrowPosition = {0, 1};
        a->next[0].arrowParams->notifyListeners();
        // Had the view taken up the new alignment (0, 1), the end would be at (477.5, 387.5), the
        // middle of the bottom edge.
        QCOMPARE(arrow->painter()->to(), QPointF(427.5, 341));
        // The view's registrations end with it (the redraw makes new ones).
        h.chart->redrawNow();
        // Views discarded with deleteLater() are destroyed only when their deferred deletion is
        // delivered, which processEvents() does not do here. Without this line they could still be
        // registered.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Deleting the canvas by hand also takes it out of its window, so the window does not
        // delete it again. The pointer in the harness must not be used after this.
        delete h.chart;
        QVERIFY(!a->hasListeners());
        QVERIFY(!b->hasListeners());
        QVERIFY(!a->next[0].pivots->at(0)->hasListeners());
    }

    void drawingArrowShowsOnlyWhileDrawn()
    {
        CanvasHarness h;
        h.show();
        DrawingArrowWidget *view = h.chart->drawingArrowView();
        QVERIFY(!view->isVisible());
        DrawingArrow &arrow = DrawingArrow::instance();
        // Setting the start alone is a plain assignment; it comes first so that the arrow already
        // has its place when setTo() makes it show.
        arrow.from = {100, 100};
        arrow.setParams(arrow.params->copyWith({0, 0}, ArrowStyle::curve));
        arrow.setTo({300, 200});
        QVERIFY(view->isVisible());
        QCOMPARE(view->painter()->to(), QPointF(300, 200));
        QVERIFY(view->geometry().contains(QPoint(300, 200)));
        arrow.reset();
        QVERIFY(!view->isVisible());
    }

    void draggingABendPoint()
    {
        CanvasHarness h;
        auto a = makeElement(QStringLiteral("a"), {50, 50}, {100, 60});
        auto b = makeElement(QStringLiteral("b"), {400, 300}, {100, 60});
        auto c = makeElement(QStringLiteral("c"), {50, 400}, {100, 60});
        h.dashboard->elements = {a, b, c};
        h.dashboard->addNextById(*a, QStringLiteral("b"), ArrowParams::create({.style = ArrowStyle::segmented}));
        h.dashboard->addNextById(*a, QStringLiteral("c"), ArrowParams::create({.style = ArrowStyle::curve}));
        *a->next[0].pivots << Pivot::create({300, 100});
        // Bend points of arrows of other styles have no handle.
        *a->next[1].pivots << Pivot::create({100, 300});
        h.show();
        // The arrow to c has a bend point as well, so a count of 1 shows that its curve style left
        // it without a handle.
        QCOMPARE(h.chart->segmentHandlers().size(), 1);
        SegmentHandler *handle = h.chart->segmentHandlers()[0];
        QCOMPARE(handle->radius(), 5.0);
        QVERIFY(handle->geometry().contains(QPoint(300, 100)));
        DrawArrow *arrow = h.chart->arrowViews()[0];

        // Grasped off-centre: the bend point follows the pointer and stays where it is let go.
        h.drag({302, 102}, {352, 162});
        const Pivot &pivot = *a->next[0].pivots->at(0);
        // The press was 2 right and 2 down of the centre, yet the bend point ends exactly under
        // the pointer and not at (350, 160): the grasp offset is not kept, unlike when an element
        // is dragged.
        QCOMPARE(pivot.pivot(), QPointF(352, 162));
        QVERIFY(handle->geometry().contains(QPoint(352, 162)));
        QVERIFY(arrow->geometry().contains(QPoint(352, 162)));
        // The handle keeps the whole drag to itself, so neither the canvas nor an element reports
        // a tap.
        QVERIFY(h.tapped.isEmpty());
        QVERIFY(h.pressed.isEmpty());

        // The disc grows with the zoom.
        h.dashboard->setZoomFactor(2, QPointF(0, 0));
        h.settle();
        // The radius is 5 * 2 = 10, and the handle's box is twice that on each side.
        QCOMPARE(h.chart->segmentHandlers()[0]->radius(), 10.0);
        QCOMPARE(h.chart->segmentHandlers()[0]->geometry().size(), QSize(20, 20));
    }

    void screenshots()
    {
        const QString dir = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("screenshots"));
        QVERIFY(QDir().mkpath(dir));
        for (const bool dark : {false, true}) {
            // The event names no brightness, so it is sent only when the current one differs from
            // the one wanted.
            if (dark != isDark())
                rootStore().dispatch(ChangeThemeEvent());
            // Read after the switch, so that the frame around the canvas matches this pass.
            const qx_theme_color &theme = qx_theme::theme();

            auto d = std::make_shared<Dashboard>();
            auto box = [&](const QString &id, const QString &text, QPointF at, Argb fill) {
                auto e = FlowElement::create(fill, Json::object(), {Handler::leftCenter, Handler::rightCenter},
                                             ElementKind::rectangle, {170, 90}, text, {.textSize = 16});
                // addNextById() finds its target by this id, so the boxes must have their ids and
                // be in the list before they are linked.
                e->id = id;
                e->position = at;
                d->elements << e;
                return e;
            };
            auto input = box("in", QStringLiteral("输入 Input"), {40, 60}, 0xFFE3F2FD);
            auto llm = box("llm", QStringLiteral("LLM"), {340, 40}, 0xFFFFF3E0);
            auto api = box("api", QStringLiteral("API call"), {330, 300}, 0xFFE8F5E9);
            auto out = box("out", QStringLiteral("输出 Output"), {640, 200}, 0xFFFCE4EC);
            d->addNextById(
                *input, "llm",
                ArrowParams::create(
                    {.style = ArrowStyle::curve, .startArrowPosition = {1, 0.75}, .endArrowPosition = {-1, -0.55}}));
            d->addNextById(*input, "api",
                           ArrowParams::create({.color = 0xFF2196F3,
                                                .style = ArrowStyle::rectangular,
                                                .startArrowPosition = {0, 1},
                                                .endArrowPosition = {-1, -0.55}}));
            d->addNextById(*llm, "out",
                           ArrowParams::create({.thickness = 2.5,
                                                .color = 0xFFE53935,
                                                .style = ArrowStyle::segmented,
                                                .startArrowPosition = {1, 0.75},
                                                .endArrowPosition = {-1, -0.55}}));
            *llm->next[0].pivots << Pivot::create({600, 110}) << Pivot::create({580, 190});
            // This arrow and the one from llm attach at the same alignment, so both heads meet at
            // (647.5, 227.75) on the left edge of the output box.
            d->addNextById(
                *api, "out",
                ArrowParams::create(
                    {.style = ArrowStyle::curve, .startArrowPosition = {1, 0.75}, .endArrowPosition = {-1, -0.55}}));

            QWidget frame;
            frame.setAutoFillBackground(true);
            QPalette pal = frame.palette();
            pal.setColor(QPalette::Window, theme.backgroundColor);
            frame.setPalette(pal);
            auto *layout = new QVBoxLayout(&frame);
            layout->setContentsMargins(16, 16, 16, 16);
            auto *chart = new FlowChart(d, {});
            // The layout makes the frame the canvas's parent, so the canvas goes with the frame at
            // the end of each pass.
            layout->addWidget(chart);
            // Less the margins of 16 the canvas is 868 x 488, which holds all the boxes and the
            // free end at (720, 430).
            frame.resize(900, 520);
            frame.show();
            QVERIFY(QTest::qWaitForWindowExposed(&frame));
            CanvasHarness::settle();
            // A connection being drawn out of the API element's handle.
            DrawingArrow &drawing = DrawingArrow::instance();
            drawing.params = ArrowParams::create({.startArrowPosition = {1, 0.75}, .endArrowPosition = {0, 0}});
            // This is (330 + 7.5 + 170, 300 + 7.5 + 78.75) = (507.5, 386.25), the centre of the
            // right-hand handle.
            drawing.from = api->pointAt({1, 0.75});
            drawing.setParams(drawing.params->copyWith({0, 0}, ArrowStyle::curve));
            drawing.setTo({720, 430});
            CanvasHarness::settle();
            QVERIFY(frame.grab().save(dir + (dark ? "/diagram_canvas_dark.png" : "/diagram_canvas_light.png")));
            // Reset only after the grab, or the arrow would be missing from the picture; left set,
            // it would carry over into the next pass.
            drawing.reset();
        }
        // The theme lives in a store shared by the whole program, so the dark pass must not leave
        // its brightness behind.
        rootStore().reset();
    }
};

// Supplies main() with a QApplication, which the widgets need, and runs the test slots in the
// order they are declared.
QTEST_MAIN(TestDiagramArrows)
#include "tst_diagram_arrows.moc"
