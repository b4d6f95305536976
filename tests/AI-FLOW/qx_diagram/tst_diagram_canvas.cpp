// The diagram canvas and its element views: zoom and pan gestures, the grid, taps, moving elements, handles,
// drawing new connections and resize mode, all driven through the window as a mouse would.
#include "canvas_test_support.h"
#include "support/test_env.h"

#include <QNativeGestureEvent>
#include <QStyleHints>

class TestDiagramCanvas : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<CanvasHarness> h;

    void sendZoomGesture(Qt::NativeGestureType type, QPointF canvasPos, double value = 0)
    {
        const QPointF scene = canvasPos + QPointF(CanvasHarness::canvasAt);
        QNativeGestureEvent e(type, QPointingDevice::primaryPointingDevice(), 2, canvasPos, scene,
                              h->chart->mapToGlobal(canvasPos), value, {});
        QCoreApplication::sendEvent(h->chart, &e);
    }

    // e1 at (100, 100) and e2 at (500, 100), both 250 x 350; e1 -> e2 segmented through two bend points.
    void twoConnectedElements()
    {
        auto e1 = makeElement(QStringLiteral("e1"), {100, 100});
        auto e2 = makeElement(QStringLiteral("e2"), {500, 100});
        h->dashboard->elements = {e1, e2};
        h->dashboard->addNextById(*e1, QStringLiteral("e2"), ArrowParams::create({.style = ArrowStyle::segmented}));
        *e1->next[0].pivots << Pivot::create({420, 150}) << Pivot::create({440, 300});
    }

private slots:
    void initTestCase() { TestEnv::init(); }

    void init()
    {
        DrawingArrow::instance().reset();
        h = std::make_unique<CanvasHarness>();
    }

    void cleanup()
    {
        h.reset();
        QVERIFY(DrawingArrow::instance().isZero());
    }

    void reportsItsPlaceInTheWindowAfterAFrame()
    {
        h->show();
        QCOMPARE(h->dashboard->dashboardPosition, QPointF(40, 30));
        QCOMPARE(h->dashboard->dashboardSize, QSizeF(800, 600));
        h->chart->resize(700, 500);
        h->settle();
        QCOMPARE(h->dashboard->dashboardSize, QSizeF(700, 500));
    }

    // A resize while the window has updates off (a page being pushed) leaves the canvas painting once they are on.
    void resizeWhileTheWindowHoldsUpdates()
    {
        twoConnectedElements();
        h->show();
        h->window->setUpdatesEnabled(false);
        h->chart->resize(700, 500);
        h->window->setUpdatesEnabled(true);
        QVERIFY(h->chart->updatesEnabled());
        const QImage shot = h->chart->grab().toImage();
        QVERIFY(qGray(shot.pixel(5, 5)) > 200); // the grid's light background, not an unpainted area
    }

    void pinchZoomsFromTheZoomBase()
    {
        h->dashboard->elements = {makeElement(QStringLiteral("a"), {200, 100})};
        h->show();
        QCOMPARE(h->chart->zoomBase(), 0.0);
        sendZoomGesture(Qt::BeginNativeGesture, {200, 100});
        sendZoomGesture(Qt::ZoomNativeGesture, {200, 100}, 0.25);
        sendZoomGesture(Qt::ZoomNativeGesture, {200, 100}, 0.25);
        QCOMPARE(h->dashboard->zoomFactor(), 1.5);
        // The focal point is where the fingers are on the canvas: the element's corner under them stays put.
        QCOMPARE(h->dashboard->elements[0]->position, QPointF(200, 100));
        QCOMPARE(h->dashboard->elements[0]->size, QSizeF(375, 525));
        sendZoomGesture(Qt::EndNativeGesture, {200, 100});
        QCOMPARE(h->chart->zoomBase(), 0.5);

        // The next pinch starts at scale 1 and keeps the zoom, at 0.8 it gives 1.3.
        h->chart->scaleStart();
        h->chart->scaleUpdate(1, {0, 0}, {});
        QCOMPARE(h->dashboard->zoomFactor(), 1.5);
        h->chart->scaleUpdate(0.8, {0, 0}, {});
        QCOMPARE(h->dashboard->zoomFactor(), 1.3);
        h->chart->scaleEnd();
        QVERIFY(qFuzzyCompare(h->chart->zoomBase(), 0.3));
    }

    void pinchBelowTheMinimumStillPans()
    {
        twoConnectedElements();
        h->show();
        h->chart->scaleStart();
        h->chart->scaleUpdate(0.2, {100, 100}, {5, -5});
        h->chart->scaleEnd();
        QCOMPARE(h->dashboard->zoomFactor(), 1.0);
        QCOMPARE(h->dashboard->elements[0]->position, QPointF(105, 95));
        QCOMPARE(h->dashboard->gridBackgroundParams.offset(), QPointF(5, -5));
    }

    void aZoomFromThePageIsTheBaseOfTheNextGesture()
    {
        h->show();
        h->dashboard->setZoomFactor(2);
        h->chart->scaleStart();
        h->chart->scaleUpdate(1.1, {0, 0}, {});
        QVERIFY(qFuzzyCompare(h->dashboard->zoomFactor(), 2.1));
    }

    void ctrlWheelZoomsAndWheelPans()
    {
        h->show();
        const QPoint at = h->win({300, 200});
        QWheelEvent zoom(QPointF(300, 200), QPointF(at), {}, {0, 120}, Qt::NoButton, Qt::ControlModifier,
                         Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(h->chart, &zoom);
        QVERIFY(qFuzzyCompare(h->dashboard->zoomFactor(), 1.1));
        QWheelEvent pan(QPointF(300, 200), QPointF(at), {0, 30}, {0, 90}, Qt::NoButton, Qt::NoModifier,
                        Qt::NoScrollPhase, false);
        const QPointF before = h->dashboard->gridBackgroundParams.offset();
        QCoreApplication::sendEvent(h->chart, &pan);
        QCOMPARE(h->dashboard->gridBackgroundParams.offset() - before, QPointF(0, 30));
    }

    void gridDotOrigin_data()
    {
        QTest::addColumn<QPointF>("offset");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QPointF>("origin");
        QTest::newRow("no offset") << QPointF(0, 0) << 1.0 << QPointF(-40, -40);
        QTest::newRow("130 wraps at 100") << QPointF(130, 0) << 1.0 << QPointF(-10, -40);
        QTest::newRow("negative offsets wrap up") << QPointF(-30, -250) << 1.0 << QPointF(30, 10);
        QTest::newRow("zoom 2: squares of 40") << QPointF(0, 250) << 2.0 << QPointF(-80, -30);
    }

    void gridDotOrigin()
    {
        QFETCH(QPointF, offset);
        QFETCH(double, scale);
        QFETCH(QPointF, origin);
        QCOMPARE(GridBackground::dotOrigin(offset, scale), origin);
    }

    void gridPaintsDotsFromTheOffset()
    {
        h->dashboard->gridBackgroundParams.shiftOffset({130, 0});
        h->show();
        const QImage img = h->chart->grid()->grab().toImage();
        // Columns at -10, 10, 30, ...; rows at -40, -20, 0, 20, ...
        const QColor dot = img.pixelColor(10, 20);
        QVERIFY2(dot.red() < 235 && dot.red() > 210, qPrintable(QString::number(dot.red())));
        QCOMPARE(img.pixelColor(20, 20), QColor(Qt::white));
        QCOMPARE(img.pixelColor(10, 30), QColor(Qt::white));
        QCOMPARE(img.pixelColor(30, 40).red(), dot.red());
    }

    void gridRepaintsOnOffsetOrZoomOnly()
    {
        h->show();
        GridBackground *grid = h->chart->grid();
        grid->repaint();
        const int runs = grid->painterRuns();
        // A notification that changes nothing paints nothing.
        h->dashboard->gridBackgroundParams.shiftOffset({0, 0});
        grid->repaint();
        QCOMPARE(grid->painterRuns(), runs);
        // A zoom about the corner keeps the offset at (0, 0) but changes the spacing.
        h->dashboard->setZoomFactor(2, QPointF(0, 0));
        QCOMPARE(h->dashboard->gridBackgroundParams.offset(), QPointF(0, 0));
        grid->repaint();
        QCOMPARE(grid->painterRuns(), runs + 1);
        const QImage img = grid->grab().toImage();
        QCOMPARE(img.pixelColor(20, 0), QColor(Qt::white)); // no column at 20 any more
        QVERIFY(img.pixelColor(40, 0).red() < 235);
    }

    void draggingTheEmptyCanvasPans()
    {
        twoConnectedElements();
        h->show();
        const QPointF p1 = h->dashboard->elements[0]->next[0].pivots->at(0)->pivot();
        h->drag({50, 500}, {80, 490});
        QCOMPARE(h->dashboard->elements[0]->position, QPointF(130, 90));
        QCOMPARE(h->dashboard->elements[1]->position, QPointF(530, 90));
        QCOMPARE(h->dashboard->elements[0]->next[0].pivots->at(0)->pivot(), p1 + QPointF(30, -10));
        QCOMPARE(h->dashboard->gridBackgroundParams.offset(), QPointF(30, -10));
        QCOMPARE(h->dashboard->zoomFactor(), 1.0);
        QCOMPARE(h->chart->zoomBase(), 0.0);
        QVERIFY(h->tapped.isEmpty());
        // The views follow.
        h->settle();
        QCOMPARE(h->view(h->dashboard->elements[0])->pos(), QPoint(130, 90));
        const DrawArrow *arrow = h->chart->arrowViews().at(0);
        QCOMPARE(arrow->painter()->from(), h->dashboard->elements[0]->pointAt({1, 0}));
    }

    void tapsOnTheCanvasAndOnElements()
    {
        auto e = makeElement(QStringLiteral("a"), {300, 100});
        h->dashboard->elements = {e};
        h->show();
        h->click({200, 150});
        QCOMPARE(h->tapped.size(), 1);
        QCOMPARE(h->tapped[0].pos, QPointF(200, 150));
        QCOMPARE(h->tapped[0].view, h->chart->grid());

        // A tap on the element: its window position, no canvas tap. Also where the content leaves gaps (the margin).
        h->click({400, 200});
        h->click({301, 101});
        QCOMPARE(h->tapped.size(), 1);
        QCOMPARE(h->pressed.size(), 2);
        QCOMPARE(h->pressed[0].pos, QPointF(440, 230));
        QCOMPARE(h->pressed[0].elementId, QStringLiteral("a"));
        QCOMPARE(h->pressed[0].view, h->view(e));

        // The secondary button does nothing.
        QTest::mouseClick(h->window->windowHandle(), Qt::RightButton, {}, h->win({400, 200}));
        QTest::mouseClick(h->window->windowHandle(), Qt::RightButton, {}, h->win({200, 150}));
        QCOMPARE(h->pressed.size(), 2);
        QCOMPARE(h->tapped.size(), 1);
    }

    void longPressOnAnElement()
    {
        auto e = makeElement(QStringLiteral("a"), {300, 100});
        h->dashboard->elements = {e};
        h->show();
        h->press({400, 200});
        QTest::qWait(QGuiApplication::styleHints()->mousePressAndHoldInterval() + 200);
        h->release({400, 200});
        QCOMPARE(h->longPressed.size(), 1);
        QCOMPARE(h->longPressed[0].pos, QPointF(440, 230));
        QVERIFY(h->pressed.isEmpty());
    }

    void handlesSitOnTheContentEdges()
    {
        auto e = makeElement(QStringLiteral("a"), {100, 100});
        h->dashboard->elements = {e};
        h->show();
        ElementHandler *out = h->handler(e, Handler::rightCenter);
        ElementHandler *in = h->handler(e, Handler::leftCenter);
        QVERIFY(out && in);
        QCOMPARE(out->centre(), QPointF(357.5, 413.75));
        QCOMPARE(in->centre(), QPointF(107.5, 186.25));
        // The drawn circles are centred there too.
        const QPointF viewAt = h->view(e)->pos();
        QCOMPARE(out->box().center() + viewAt, QPointF(357.5, 413.75));
        QCOMPARE(in->box().center() + viewAt, QPointF(107.5, 186.25));
        QCOMPARE(out->box().size(), QSizeF(15, 15));
        QCOMPARE(h->view(e)->geometry(), QRect(100, 100, 265, 365));
        QCOMPARE(h->view(e)->content()->geometry(), QRect(8, 8, 250, 350));
    }

    void draggingAnElementKeepsItsGraspPoint()
    {
        twoConnectedElements();
        auto far = makeElement(QStringLiteral("far"), {100, 500}, {100, 60});
        auto far2 = makeElement(QStringLiteral("far2"), {400, 520}, {100, 60});
        h->dashboard->elements << far << far2;
        h->dashboard->addNextById(*far, QStringLiteral("far2"), ArrowParams::create({.style = ArrowStyle::curve}));
        h->show();
        const ElementPtr e1 = h->dashboard->elements[0];
        GridBackground *grid = h->chart->grid();
        h->window->repaint();
        const int gridRuns = grid->painterRuns();
        const DrawArrow *attached = h->chart->arrowViews().at(0);
        const DrawArrow *other = h->chart->arrowViews().at(1);
        QCOMPARE(other->source()->id, QStringLiteral("far"));
        const int otherPaints = other->paintCount();
        const int attachedPaints = attached->paintCount();

        // Grasped 10 right and 20 down of the outer box's corner.
        h->press({110, 120});
        h->moveTo({130, 130});
        QCOMPARE(e1->position, QPointF(120, 110));
        h->moveTo({150, 140});
        h->settle();
        QCOMPARE(e1->position, QPointF(140, 120));
        QCOMPARE(h->view(e1)->pos(), QPoint(140, 120));
        QCOMPARE(attached->painter()->from(), e1->pointAt({1, 0}));
        h->release({160, 150});
        h->settle();
        QCOMPARE(e1->position, QPointF(150, 130));
        QVERIFY(h->pressed.isEmpty());
        // The element and its arrow were repainted; the grid's dots and the unrelated arrow were not.
        QVERIFY(attached->paintCount() > attachedPaints);
        QCOMPARE(other->paintCount(), otherPaints);
        QCOMPARE(grid->painterRuns(), gridRuns);
    }

    void resizeModeResizesWithTheHandle()
    {
        auto e = makeElement(QStringLiteral("a"), {300, 100});
        h->dashboard->elements = {e};
        h->show();
        h->dashboard->setElementResizable(*e, true);
        h->settle();
        ElementWidget *view = h->view(e);
        QVERIFY(view->handlers().isEmpty());
        ResizeWidget *handle = view->resizeHandle();
        QVERIFY(handle);
        // Only the content box: exactly `size`, the content at its corner, the handle at its bottom-right corner.
        QCOMPARE(view->geometry(), QRect(300, 100, 250, 350));
        QCOMPARE(view->content()->geometry(), QRect(0, 0, 250, 350));
        QCOMPARE(handle->geometry(), QRect(220, 320, 30, 30));

        // Taps do nothing in resize mode.
        h->click({400, 200});
        QVERIFY(h->pressed.isEmpty());
        QVERIFY(h->tapped.isEmpty());

        const QPointF grip(535, 435);
        h->press(grip);
        h->moveTo(grip + QPointF(-300, 20));
        QCOMPARE(e->size, QSizeF(40, 370));
        h->moveTo(grip + QPointF(-200, 20));
        QCOMPARE(e->size, QSizeF(50, 370));
        QVERIFY(e->resizable);
        h->release(grip + QPointF(-200, 20));
        QVERIFY(!e->resizable);
        h->settle();
        QVERIFY(!h->view(e)->resizeHandle());
        QCOMPARE(h->view(e)->handlers().size(), 2);
    }

    void drawingAConnection_data()
    {
        QTest::addColumn<QString>("target");  // the element whose left handle the drag ends on; empty: the canvas
        QTest::addColumn<bool>("allow");      // what the page answers
        QTest::addColumn<int>("asked");       // how often the page is asked
        QTest::addColumn<int>("connections"); // e1's outgoing connections afterwards
        QTest::newRow("onto another element") << "e2" << true << 1 << 1;
        QTest::newRow("refused by the page") << "e2" << false << 1 << 0;
        QTest::newRow("onto its own handle") << "e1" << true << 0 << 0;
        QTest::newRow("onto the empty canvas") << "" << true << 0 << 0;
    }

    void drawingAConnection()
    {
        QFETCH(QString, target);
        QFETCH(bool, allow);
        QFETCH(int, asked);
        QFETCH(int, connections);
        auto e1 = makeElement(QStringLiteral("e1"), {50, 100}, {200, 200});
        auto e2 = makeElement(QStringLiteral("e2"), {450, 100}, {200, 200});
        h->dashboard->elements = {e1, e2};
        h->allowConnections = allow;
        h->show();
        ElementHandler *out = h->handler(e1, Handler::rightCenter);
        const QPointF start = out->centre();
        const QPointF end =
            target.isEmpty() ? QPointF(400, 500) : h->handler(target == "e1" ? e1 : e2, Handler::leftCenter)->centre();

        h->press(start);
        h->moveTo(start + QPointF(20, 20));
        // The arrow being drawn starts at the press and ends at the pointer, straight in (centre alignment).
        const DrawingArrow &arrow = DrawingArrow::instance();
        QCOMPARE(arrow.from, QPointF(start.toPoint()));
        QCOMPARE(arrow.to, QPointF(start.toPoint()) + QPointF(20, 20));
        QCOMPARE(arrow.params->style, std::optional(ArrowStyle::curve));
        QCOMPARE(arrow.params->endArrowPosition, QPointF(0, 0));
        QVERIFY(out->isDrawing());
        QCOMPARE(out->fill(), handlerBlue);
        h->settle();
        QVERIFY(h->chart->drawingArrowView()->isVisible());
        h->moveTo(end);
        if (!target.isEmpty()) // over an input handle the free end bends as it will attach
            QCOMPARE(arrow.params->endArrowPosition, QPointF(-1, -0.55));
        h->release(end);
        QVERIFY(arrow.isZero());
        QCOMPARE(out->fill(), handlerWhite);
        QCOMPARE(h->asked.size(), asked);
        QCOMPARE(e1->next.size(), connections);
        QVERIFY(h->handlerPressed.isEmpty());
        h->settle();
        QVERIFY(!h->chart->drawingArrowView()->isVisible());
        QCOMPARE(h->chart->arrowViews().size(), connections);
        if (connections) {
            QCOMPARE(h->asked[0], qMakePair(QStringLiteral("e1"), QStringLiteral("e2")));
            const ArrowParams &p = *e1->next[0].arrowParams;
            QCOMPARE(p.thickness, 1.7);
            QCOMPARE(p.headRadius, 6.0);
            QCOMPARE(p.style, std::optional(ArrowStyle::curve));
            QCOMPARE(p.startArrowPosition, QPointF(1, 0.75));
            QCOMPARE(p.endArrowPosition, QPointF(-1, -0.55));
            QCOMPARE(e2->prev.size(), 1);
            // The same connection a second time adds nothing.
            ElementHandler *out2 = h->handler(e1, Handler::rightCenter);
            h->drag(out2->centre(), end);
            QCOMPARE(h->asked.size(), 2);
            QCOMPARE(e1->next.size(), 1);
        }
    }

    void leavingAnInputHandleUnbendsTheArrow()
    {
        auto e1 = makeElement(QStringLiteral("e1"), {50, 100}, {200, 200});
        auto e2 = makeElement(QStringLiteral("e2"), {450, 100}, {200, 200});
        h->dashboard->elements = {e1, e2};
        h->show();
        const QPointF start = h->handler(e1, Handler::rightCenter)->centre();
        const QPointF over = h->handler(e2, Handler::leftCenter)->centre();
        h->press(start);
        h->moveTo(over);
        QCOMPARE(DrawingArrow::instance().params->endArrowPosition, QPointF(-1, -0.55));
        h->moveTo(over + QPointF(0, 150));
        QCOMPARE(DrawingArrow::instance().params->endArrowPosition, QPointF(0, 0));
        h->release(over + QPointF(0, 150));
        QVERIFY(h->asked.isEmpty());
    }

    void tapOnTheOutputHandle()
    {
        auto e = makeElement(QStringLiteral("a"), {100, 100});
        h->dashboard->elements = {e};
        h->show();
        h->click({357, 413});
        QCOMPARE(h->handlerPressed.size(), 1);
        QCOMPARE(h->handlerPressed[0].pos, QPointF(357, 413));
        QCOMPARE(h->handlerPressed[0].elementId, QStringLiteral("a"));
        QVERIFY(h->pressed.isEmpty());
        // The input handle takes no taps: the element below does.
        h->click({107, 186});
        QCOMPARE(h->handlerPressed.size(), 1);
        QCOMPARE(h->pressed.size(), 1);
    }

    void redrawsFollowTheDiagram()
    {
        twoConnectedElements();
        h->show();
        QCOMPARE(h->chart->elementViews().size(), 2);
        QCOMPARE(h->chart->arrowViews().size(), 1);
        QCOMPARE(h->chart->segmentHandlers().size(), 2);
        // A connection to an element that is not there (a damaged document) draws nothing.
        h->dashboard->elements[1]->next.append({.arrowParams = ArrowParams::create(),
                                                .pivots = std::make_shared<PivotList>(),
                                                .elementId = QStringLiteral("missing"),
                                                .index = 0});
        auto e3 = makeElement(QStringLiteral("e3"), {100, 500}, {100, 60});
        h->dashboard->addElement(e3);
        h->settle();
        QCOMPARE(h->chart->elementViews().size(), 3);
        QCOMPARE(h->chart->arrowViews().size(), 1);
        QVERIFY(h->dashboard->removeElement(*h->dashboard->elements[1]));
        h->settle();
        QCOMPARE(h->chart->elementViews().size(), 2);
        QCOMPARE(h->chart->arrowViews().size(), 0);
        QCOMPARE(h->chart->segmentHandlers().size(), 0);
        // Views of removed parts stop listening; the canvas stops listening when it goes.
        h->settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete h->chart;
        h->chart = nullptr;
        QVERIFY(!h->dashboard->hasListeners());
        QVERIFY(!e3->hasListeners());
        h->dashboard->addElement(makeElement(QStringLiteral("e4"), {0, 0}));
        h->settle();
    }

    // A change of the diagram keeps the views of the elements, links and bend points that are still there (moved and
    // rescaled, their contents too) and makes views only for what is new: an element whose resize mode changed gets
    // a view of its own kind; another diagram gets new views throughout.
    void diagramChangesKeepOrRemakeTheViews_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("firstKept");
        QTest::addColumn<bool>("secondKept");
        QTest::addColumn<bool>("linkKept"); // the arrow and its bend-point handles
        QTest::addColumn<int>("elementViews");
        QTest::newRow("zoom") << QStringLiteral("zoom") << true << true << true << 2;
        QTest::newRow("zoom there and back") << QStringLiteral("zoom back") << true << true << true << 2;
        QTest::newRow("recentring") << QStringLiteral("recentre") << true << true << true << 2;
        QTest::newRow("resize mode") << QStringLiteral("resizable") << true << false << true << 2;
        QTest::newRow("links removed") << QStringLiteral("unlink") << true << true << false << 2;
        QTest::newRow("element added") << QStringLiteral("add") << true << true << true << 3;
        QTest::newRow("zoom with an element added") << QStringLiteral("zoom add") << true << true << true << 3;
        QTest::newRow("another diagram") << QStringLiteral("replace") << false << false << false << 2;
    }

    void diagramChangesKeepOrRemakeTheViews()
    {
        QFETCH(QString, change);
        QFETCH(bool, firstKept);
        QFETCH(bool, secondKept);
        QFETCH(bool, linkKept);
        QFETCH(int, elementViews);
        twoConnectedElements();
        h->show();
        Dashboard &d = *h->dashboard;
        const QList<ElementWidget *> views = h->chart->elementViews();
        const QList<DrawArrow *> arrows = h->chart->arrowViews();
        const QList<SegmentHandler *> bends = h->chart->segmentHandlers();
        const QWidget *content = views[0]->content();
        if (change.startsWith(QLatin1String("zoom")))
            d.setZoomFactor(1.5, QPointF(50, 50));
        if (change == QLatin1String("zoom back"))
            d.setZoomFactor(1);
        else if (change == QLatin1String("recentre"))
            d.recenter();
        else if (change == QLatin1String("resizable"))
            d.setElementResizable(*d.elements[1], true);
        else if (change == QLatin1String("unlink"))
            d.removeElementConnections(*d.elements[0]);
        else if (change.endsWith(QLatin1String("add")))
            d.addElement(makeElement(QStringLiteral("e3"), {100, 500}, {100, 60}));
        else if (change == QLatin1String("replace")) {
            d.elements = {makeElement(QStringLiteral("f1"), {20, 20}), makeElement(QStringLiteral("f2"), {300, 20})};
            d.recenter();
        }
        h->settle();
        const QList<ElementWidget *> now = h->chart->elementViews();
        QCOMPARE(now.size(), elementViews);
        QCOMPARE(now[0] == views[0], firstKept);
        if (firstKept)
            QCOMPARE(views[0]->content(), content);
        QCOMPARE(now[1] == views[1], secondKept);
        for (ElementWidget *old : views)
            QCOMPARE(now.contains(old), old == views[0] ? firstKept : secondKept);
        if (linkKept) {
            QCOMPARE(h->chart->arrowViews(), arrows);
            QCOMPARE(h->chart->segmentHandlers(), bends);
        } else {
            for (DrawArrow *a : h->chart->arrowViews())
                QVERIFY(!arrows.contains(a));
            for (SegmentHandler *b : h->chart->segmentHandlers())
                QVERIFY(!bends.contains(b));
        }
        // views stack in the diagram's order, under the arrows and the bend-point handles
        QWidget *stage = now[0]->parentWidget();
        const QObjectList order = stage->children();
        for (qsizetype i = 1; i < now.size(); ++i)
            QVERIFY(order.indexOf(now[i - 1]) < order.indexOf(now[i]));
        for (DrawArrow *a : h->chart->arrowViews())
            QVERIFY(order.indexOf(now.last()) < order.indexOf(a));
        // wherever the views come from, they show the model as it is now
        for (const ElementPtr &e : std::as_const(d.elements)) {
            ElementWidget *view = h->view(e);
            QVERIFY(view);
            QCOMPARE(view->geometry(), view->box().toAlignedRect());
            for (ElementHandler *x : view->handlers()) {
                const QPointF shown = QRectF(x->mapTo(h->chart, QPoint(0, 0)), QSizeF(x->size())).center();
                QVERIFY((shown - e->pointAt(handlerAlignment(x->handler()))).manhattanLength() < 2);
            }
        }
        for (SegmentHandler *bend : h->chart->segmentHandlers()) {
            const QPointF shown = QRectF(bend->mapTo(h->chart, QPoint(0, 0)), QSizeF(bend->size())).center();
            QVERIFY((shown - bend->pivot()->pivot()).manhattanLength() < 2);
        }
    }

    void elementsOutsideTheCanvasAreClipped()
    {
        auto inside = makeElement(QStringLiteral("in"), {100, 100}, {100, 60});
        auto outside = makeElement(QStringLiteral("out"), {900, 700}, {100, 60});
        h->dashboard->elements = {inside, outside};
        h->show();
        QVERIFY(!h->view(inside)->visibleRegion().isEmpty());
        QVERIFY(h->view(outside)->visibleRegion().isEmpty());
    }

    // Views wholly outside the canvas are hidden (a large diagram has most of them there) and come back when a pan,
    // a move or a larger canvas brings them in; the element being dragged stays shown wherever the pointer goes.
    void viewsOutsideTheCanvasHideUntilTheyComeIn()
    {
        auto a = makeElement(QStringLiteral("a"), {100, 100}, {100, 60});
        auto b = makeElement(QStringLiteral("b"), {900, 100}, {100, 60});
        auto c = makeElement(QStringLiteral("c"), {900, 700}, {100, 60});
        auto d = makeElement(QStringLiteral("d"), {1200, 700}, {100, 60});
        h->dashboard->elements = {a, b, c, d};
        h->dashboard->addNextById(*a, QStringLiteral("b"), ArrowParams::create({.style = ArrowStyle::curve}));
        h->dashboard->addNextById(*c, QStringLiteral("d"), ArrowParams::create({.style = ArrowStyle::segmented}));
        *c->next[0].pivots << Pivot::create({1100, 850});
        h->show();
        QCOMPARE(h->chart->elementViews().size(), 4);
        QCOMPARE(h->chart->arrowViews().size(), 2);
        const DrawArrow *ab = h->chart->arrowViews().at(0);
        const DrawArrow *cd = h->chart->arrowViews().at(1);
        SegmentHandler *pivot = h->chart->segmentHandlers().at(0);
        QVERIFY(h->view(a)->isVisible());
        QVERIFY(ab->isVisible()); // it enters the canvas
        QVERIFY(!h->view(b)->isVisible());
        QVERIFY(!h->view(c)->isVisible());
        QVERIFY(!cd->isVisible());
        QVERIFY(!pivot->isVisible());
        QVERIFY(cd->painter()); // hidden, not forgotten

        // A pan to the left brings b in.
        h->drag({600, 500}, {450, 500});
        h->settle();
        QCOMPARE(b->position, QPointF(750, 100));
        QVERIFY(h->view(b)->isVisible());
        QVERIFY(h->view(a)->isVisible());

        // a dragged past the right edge stays shown while the pointer holds it, then hides.
        h->press({20, 120});
        h->moveTo({300, 120});
        h->moveTo({900, 120});
        h->settle();
        QCOMPARE(a->position, QPointF(830, 100));
        QVERIFY(h->view(a)->isVisible());
        h->release({900, 120});
        h->settle();
        QCOMPARE(a->position, QPointF(830, 100));
        QVERIFY(!h->view(a)->isVisible());
        QVERIFY(h->pressed.isEmpty());

        // A larger canvas takes c, d, their arrow and its bend point in.
        h->window->resize(1500, 1000);
        h->chart->resize(1400, 900);
        h->settle();
        QVERIFY(h->view(a)->isVisible());
        QVERIFY(h->view(c)->isVisible());
        QVERIFY(h->view(d)->isVisible());
        QVERIFY(cd->isVisible());
        QVERIFY(pivot->isVisible());
    }

    // An arrow is painted again only where its line runs: an element moving inside the arrow's box but away from
    // its line leaves it alone; one moving across the line repaints it.
    void anArrowRepaintsOnlyWhereItsLineRuns()
    {
        auto e1 = makeElement(QStringLiteral("e1"), {100, 100}, {100, 60});
        auto e2 = makeElement(QStringLiteral("e2"), {600, 400}, {100, 60});
        auto e3 = makeElement(QStringLiteral("e3"), {230, 370}, {60, 40});
        h->dashboard->elements = {e1, e2, e3};
        h->dashboard->addNextById(*e1, QStringLiteral("e2"), ArrowParams::create({.style = ArrowStyle::curve}));
        h->show();
        h->window->repaint();
        const DrawArrow *arrow = h->chart->arrowViews().at(0);
        QVERIFY(arrow->geometry().intersects(h->view(e3)->geometry()));
        const int paints = arrow->paintCount();
        h->drag({250, 390}, {270, 380});
        h->settle();
        QCOMPARE(e3->position, QPointF(250, 360));
        QCOMPARE(arrow->paintCount(), paints);
        // Across the middle of the curve.
        h->drag({270, 380}, {430, 300});
        h->settle();
        QCOMPARE(e3->position, QPointF(410, 280));
        QVERIFY(arrow->paintCount() > paints);
    }
};

QTEST_MAIN(TestDiagramCanvas)
#include "tst_diagram_canvas.moc"
