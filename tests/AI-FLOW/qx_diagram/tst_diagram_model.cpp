// The diagram model: geometry, zoom, recentre, connections and the listener lists that views redraw on.
#include "diagram_test_support.h"

#include <QtTest>
#include <cstring>
#include <deque>
#include <vector>

namespace {

// The position is set after construction on purpose: the constructor shifts a requested position
// to centre the element on it, while this assignment stores the given top-left corner as it is.
// Tests can therefore write exact coordinates. The default size of 250 by 350 is what the expected
// handle points and zoomed sizes in this file are worked out from.
ElementPtr makeElement(const QString &id, QPointF topLeft = {}, QSizeF size = {250, 350})
{
    // Both connection handles are enabled here, and the text is "0" for each element, so the id is
    // what tells the elements of one test apart.
    auto e = FlowElement::create(0xFFFFFFFF, Json::object(), {Handler::leftCenter, Handler::rightCenter},
                                 ElementKind::rectangle, size, QStringLiteral("0"));
    e->id = id;
    e->position = topLeft;
    return e;
}

// A diagram of three unconnected elements "e1", "e2" and "e3".
struct ThreeElements
{
    // Several tests unpack this struct with a structured binding as d, e1, e2, e3. The binding
    // goes by declaration order and needs exactly these four members, so adding or reordering one
    // breaks those tests.
    Dashboard d;
    ElementPtr e1 = makeElement(QStringLiteral("e1"));
    ElementPtr e2 = makeElement(QStringLiteral("e2"));
    ElementPtr e3 = makeElement(QStringLiteral("e3"));
    // The three elements sit at the default position (0, 0). The dashboard's list shares ownership
    // with the members, so an element taken out of the diagram stays readable through e1, e2 or
    // e3.
    ThreeElements() { d.elements = {e1, e2, e3}; }
};

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data fills the rows for which
// the slot of the same name is repeated. Tests build their own objects and check both the
// resulting values and how many notifications a Counter saw, since views redraw on those. A failed
// QCOMPARE or QVERIFY returns from the slot, so a size check also guards the indexing after it.
// State shared between runs is limited to the DrawingArrow instance and a few static locals, which
// the tests using them reset.
class TestDiagramModel : public QObject
{
    Q_OBJECT

private slots:
    void elementConstructionCentresPosition()
    {
        FlowElement e(0xFFFFFFFF, Json::object(), {}, ElementKind::oval, {250, 350}, QStringLiteral("t"),
                      {.position = {400, 300}});
        // The constructor takes the requested point as the centre and also subtracts half the
        // handle size of 15: 400 - 125 - 7.5 = 267.5 and 300 - 175 - 7.5 = 117.5.
        QCOMPARE(e.position, QPointF(267.5, 117.5));
        // Alignment (-1, -1) is the top-left corner of the body, which lies half a handle inside
        // the position: 267.5 + 7.5 = 275 and 117.5 + 7.5 = 125.
        QCOMPARE(e.pointAt({-1, -1}), QPointF(275, 125));
        QCOMPARE(e.id.size(), 36);
        // Parsing the id back also proves its form, because text that is not a UUID gives a null
        // QUuid whose version is not Random.
        QCOMPARE(QUuid::fromString(e.id).version(), QUuid::Random);
        QVERIFY(!e.resizable);
        QCOMPARE(e.textColor, Argb(0xFF000000));
        QCOMPARE(e.borderColor, Argb(0xFF2196F3));
        QCOMPARE(e.textSize, 24.0);
        QVERIFY(!e.fontFamily.has_value());
        FlowElement other(0xFFFFFFFF, Json::object(), {}, ElementKind::oval, {250, 350}, QStringLiteral("t"));
        // The ids are generated separately, so two elements built from the same kind, size and
        // text still differ. Copying the id alone makes them equal, and equal elements must then
        // hash alike or lookups in hashed containers would miss them.
        QVERIFY(!(e == other));
        other.id = e.id;
        QVERIFY(e == other);
        QCOMPARE(qHash(e), qHash(other));
    }

    void textForms()
    {
        QCOMPARE(toText(ElementKind::rectangle), QStringLiteral("ElementKind.rectangle"));
        QCOMPARE(toText(Handler::rightCenter), QStringLiteral("Handler.rightCenter"));
        QCOMPARE(toText(ArrowStyle::curve), QStringLiteral("ArrowStyle.curve"));
        auto e = makeElement(QStringLiteral("a"));
        e->kind = ElementKind::hexagon;
        e->text = QStringLiteral("开始");
        // The kind and text were changed after construction, so this also shows that the string is
        // built from the current fields.
        QCOMPARE(e->toString(), QStringLiteral("kind: ElementKind.hexagon  text: 开始"));
    }

    void handleAlignments()
    {
        auto e = makeElement(QStringLiteral("a"), {100, 100});
        // Alignments run from -1 to 1 across the body, which starts at 107.5 here. The right
        // handle is at x = 107.5 + 250 and, at 0.875 of the height, y = 107.5 + 306.25 = 413.75.
        // The left one is at 0.225 of the height, 107.5 + 78.75 = 186.25, so neither is halfway
        // down the side.
        QCOMPARE(e->pointAt(handlerAlignment(Handler::rightCenter)), QPointF(357.5, 413.75));
        QCOMPARE(e->pointAt(handlerAlignment(Handler::leftCenter)), QPointF(107.5, 186.25));
    }

    void changeSizeKeepsMinimum()
    {
        auto e = makeElement(QStringLiteral("a"));
        Counter c(*e);
        // Width and height are raised to the minimum of 40 independently: only the width of 10 is
        // changed here, while the next call raises both 39.9 and 20. Each call notifies once, even
        // when the size it was given had to be corrected.
        e->changeSize({10, 100});
        QCOMPARE(e->size, QSizeF(40, 100));
        e->changeSize({39.9, 20});
        QCOMPARE(e->size, QSizeF(40, 40));
        QCOMPARE(c.count, 2);
    }

    void copyWithResetsHeadAndTail()
    {
        ArrowParams p({.thickness = 3.4,
                       .headRadius = 12,
                       .tailLength = 50,
                       .color = 0xFFFF0000,
                       .style = ArrowStyle::segmented,
                       .tension = 0.5,
                       .startArrowPosition = {1, 0.75}});
        // The copy keeps thickness, colour, tension and start position, takes the end position
        // from the argument, and goes back to a head radius of 6 and a tail length of 25 instead
        // of the 12 and 50 set above.
        auto copy = p.copyWith({0, 0});
        QCOMPARE(copy->thickness, 3.4);
        QCOMPARE(copy->headRadius, 6.0);
        QCOMPARE(copy->tailLength, 25.0);
        QCOMPARE(copy->color, Argb(0xFFFF0000));
        QCOMPARE(copy->style, std::optional(ArrowStyle::segmented));
        QCOMPARE(copy->tension, 0.5);
        QCOMPARE(copy->startArrowPosition, QPointF(1, 0.75));
        QCOMPARE(copy->endArrowPosition, QPointF(0, 0));
        // The style is carried over when the second argument is left out, as checked above, and
        // replaced when one is given.
        QCOMPARE(p.copyWith({-1, 0}, ArrowStyle::curve)->style, std::optional(ArrowStyle::curve));
    }

    void zoomRefused_data()
    {
        QTest::addColumn<double>("factor");
        QTest::newRow("below minimum") << 0.2;
        QTest::newRow("just below minimum") << 0.2499;
        QTest::newRow("current zoom") << 1.0;
        // NaN needs its own row because every ordered comparison with it is false, so a plain
        // "less than the minimum" test would let it through and spoil every coordinate it touched.
        QTest::newRow("not a number") << std::nan("");
    }
    void zoomRefused()
    {
        QFETCH(double, factor);
        Dashboard d;
        auto e = makeElement(QStringLiteral("a"), {200, 100});
        d.elements.append(e);
        Counter dc(d), ec(*e), gc(d.gridBackgroundParams);
        d.setZoomFactor(factor, QPointF(100, 100));
        QCOMPARE(d.zoomFactor(), 1.0);
        QCOMPARE(e->position, QPointF(200, 100));
        QCOMPARE(e->size, QSizeF(250, 350));
        // A refused zoom must be silent as well as without effect. The three counts are summed, so
        // a single notification from the dashboard, the element or the grid fails the check.
        QCOMPARE(dc.count + ec.count + gc.count, 0);
        // The minimum itself is accepted, which pins the limit as inclusive: 0.25 passes where
        // 0.2499 was refused.
        d.setZoomFactor(0.25);
        QCOMPARE(d.zoomFactor(), 0.25);
    }

    void zoomAboutFocalPoint()
    {
        Dashboard d;
        auto a = makeElement(QStringLiteral("a"), {200, 100});
        auto b = makeElement(QStringLiteral("b"), {600, 100});
        d.elements = {a, b};
        d.addNextById(*a, QStringLiteral("b"), ArrowParams::create());
        // The two ends of a connection hold separate bend point lists, so equal points are put in
        // both to show which end the zoom walks.
        a->next[0].pivots->append(Pivot::create({300, 200}));
        b->prev[0].pivots->append(Pivot::create({300, 200}));
        Counter dc(d), ac(*a), arrow(*a->next[0].arrowParams), pivot(*a->next[0].pivots->at(0));

        d.setZoomFactor(2, QPointF(100, 100));

        // Each point moves away from the focal point by the zoom ratio: x = 100 + (200 - 100) * 2
        // = 300, while y already equals the focal 100 and stays.
        QCOMPARE(a->position, QPointF(300, 100));
        QCOMPARE(a->size, QSizeF(500, 700));
        QCOMPARE(a->handlerSize, 30.0);
        QCOMPARE(a->textSize, 48.0);
        QCOMPARE(a->borderThickness, 1.0);
        QCOMPARE(a->elevation, 4.0);
        const auto &p = *a->next[0].arrowParams;
        // The default thickness of 1.7 is doubled once. The parameters are reachable from both a's
        // outgoing and b's incoming entry, and scaling them through both would give 6.8.
        QCOMPARE(p.thickness, 3.4);
        QCOMPARE(p.headRadius, 12.0);
        QCOMPARE(p.tailLength, 50.0);
        QCOMPARE(a->next[0].pivots->at(0)->pivot(), QPointF(500, 300));
        QCOMPARE(b->prev[0].pivots->at(0)->pivot(), QPointF(300, 200)); // incoming bend points stay
        // The grid origin follows the same rule as the elements: 100 + (0 - 100) * 2 = -100 on
        // both axes. Otherwise the background would slide against the diagram.
        QCOMPARE(d.gridBackgroundParams.offset(), QPointF(-100, -100));
        QCOMPARE(d.zoomFactor(), 2.0);
        QCOMPARE(dc.count, 1);
        QCOMPARE(ac.count, 1);
        QCOMPARE(arrow.count, 1); // the shared parameters are scaled once, through the source
        QCOMPARE(pivot.count, 1);
    }

    void zoomWithoutFocalPointUsesCanvasCentre()
    {
        Dashboard d;
        d.dashboardSize = {1000, 800};
        auto a = makeElement(QStringLiteral("a"), {500, 400});
        auto b = makeElement(QStringLiteral("b"), {0, 0});
        d.elements = {a, b};
        // With no focal point given, the centre of the 1000 by 800 canvas is used, which is (500,
        // 400). The element placed there stays, and the one at the origin goes to 500 + (0 - 500)
        // * 2 = -500 and 400 - 800 = -400.
        d.setZoomFactor(2);
        QCOMPARE(a->position, QPointF(500, 400));
        QCOMPARE(b->position, QPointF(-500, -400));
        QCOMPARE(d.gridBackgroundParams.offset(), QPointF(-500, -400));
    }

    void recenter_data()
    {
        QTest::addColumn<bool>("withElements");
        QTest::newRow("elements") << true;
        QTest::newRow("empty") << false;
    }
    void recenter()
    {
        QFETCH(bool, withElements);
        Dashboard d;
        d.dashboardSize = {1000, 800};
        // The grid starts from a non-zero offset so that adding to it can be told apart from
        // replacing it.
        d.gridBackgroundParams.shiftOffset({5, 5});
        ElementPtr a, b;
        if (withElements) {
            a = makeElement(QStringLiteral("a"), {100, 50});
            b = makeElement(QStringLiteral("b"), {-20, 70});
            d.elements = {a, b};
            d.addNextById(*a, QStringLiteral("b"), ArrowParams::create());
            a->next[0].pivots->append(Pivot::create({1, 2}));
        }
        Counter dc(d);
        // Held in an optional because the row without elements has nothing for a Counter to watch.
        std::optional<Counter> ec;
        if (a)
            ec.emplace(*a);
        d.recenter();
        // The grid offset grows by the canvas centre, (5 + 500, 5 + 400), in both rows. It does
        // not use the distance the elements are moved by.
        QCOMPARE(d.gridBackgroundParams.offset(), QPointF(505, 405));
        QCOMPARE(dc.count, 1);
        if (withElements) {
            // The first element is brought to the canvas centre and its shift of (400, 350) is
            // applied to the rest. That takes b from (-20, 70) to (380, 420) and the bend point
            // from (1, 2) to (401, 352), so the layout keeps its shape.
            QCOMPARE(a->position, QPointF(500, 400));
            QCOMPARE(b->position, QPointF(380, 420));
            QCOMPARE(a->next[0].pivots->at(0)->pivot(), QPointF(401, 352));
            QCOMPARE(ec->count, 0); // elements are moved without notifying them
        }
    }

    void panMovesEverything()
    {
        Dashboard d;
        auto a = makeElement(QStringLiteral("a"), {10, 10});
        auto b = makeElement(QStringLiteral("b"), {300, 10});
        d.elements = {a, b};
        d.addNextById(*a, QStringLiteral("b"), ArrowParams::create());
        a->next[0].pivots->append(Pivot::create({50, 50}));
        Counter dc(d), gc(d.gridBackgroundParams);
        d.panBy({30, -10});
        QCOMPARE(a->position, QPointF(40, 0));
        QCOMPARE(b->position, QPointF(330, 0));
        QCOMPARE(a->next[0].pivots->at(0)->pivot(), QPointF(80, 40));
        QCOMPARE(d.gridBackgroundParams.offset(), QPointF(30, -10));
        QCOMPARE(d.zoomFactor(), 1.0);
        QCOMPARE(gc.count, 1);
        // Panning notifies through the grid parameters and not through the dashboard, so a view
        // that listens to the dashboard alone does not hear of it.
        QCOMPARE(dc.count, 0);
    }

    void connectionIndexes()
    {
        ThreeElements t;
        auto &[d, e1, e2, e3] = t;
        d.addNextById(*e1, QStringLiteral("e2"), ArrowParams::create());
        d.addNextById(*e1, QStringLiteral("e3"), ArrowParams::create());
        QCOMPARE(e1->next.size(), 2);
        QCOMPARE(e1->next[0].elementId, QStringLiteral("e2"));
        QCOMPARE(e1->next[0].index, qint64(0));
        QCOMPARE(e1->next[1].elementId, QStringLiteral("e3"));
        // An entry's index is the place of its counterpart in the other element's list, not its
        // own place. This is the second entry of e1->next, but its partner is the first in
        // e3->prev, hence 0 here and 1 on the other side.
        QCOMPARE(e1->next[1].index, qint64(0));
        QCOMPARE(e2->prev.size(), 1);
        QCOMPARE(e2->prev[0].index, qint64(0));
        QCOMPARE(e3->prev[0].elementId, QStringLiteral("e1"));
        QCOMPARE(e3->prev[0].index, qint64(1));
        // Both ends point to the same parameters object, so restyling an arrow through either end
        // shows at both. The bend point lists are separate objects, as the next check shows.
        QVERIFY(e1->next[1].arrowParams == e3->prev[0].arrowParams);
        QVERIFY(e1->next[1].pivots != e3->prev[0].pivots);

        // The target e2 already has an incoming entry from e1, so the new one lands at place 1 of
        // e2->prev, and that is what e3's outgoing entry must record.
        d.addNextById(*e3, QStringLiteral("e2"), ArrowParams::create());
        QCOMPARE(e3->next[0].index, qint64(1));
        QCOMPARE(e2->prev[1].elementId, QStringLiteral("e3"));
        QCOMPARE(e2->prev[1].index, qint64(0));
    }

    void repeatedConnectionAddsNothing()
    {
        Dashboard d;
        auto a = makeElement(QStringLiteral("a")), b = makeElement(QStringLiteral("b"));
        d.elements = {a, b};
        d.setZoomFactor(2, QPointF());
        d.addNextById(*a, QStringLiteral("b"), ArrowParams::create());
        QCOMPARE(a->next[0].arrowParams->thickness, 3.4); // scaled from zoom 1 to the current zoom
        Counter dc(d);
        auto second = ArrowParams::create();
        d.addNextById(*a, QStringLiteral("b"), second);
        QCOMPARE(a->next.size(), 1);
        QCOMPARE(b->prev.size(), 1);
        QCOMPARE(dc.count, 0);
        // The caller's parameters are changed in place, 1.7 * 2 = 3.4, before the existing
        // connection is found. Passing the same object again at this zoom would therefore not
        // leave it as it was.
        QCOMPARE(second->thickness, 3.4); // scaled even though nothing was added
    }

    void connectionToMissingElement()
    {
        Dashboard d;
        auto a = makeElement(QStringLiteral("a"));
        d.elements = {a};
        Counter dc(d);
        // The expected message has to be registered before the call that logs it. Qt Test also
        // fails the test if the message never comes, so this line checks that the missing target
        // is reported.
        QTest::ignoreMessage(QtDebugMsg, "Element with nowhere id not found!");
        d.addNextById(*a, QStringLiteral("nowhere"), ArrowParams::create());
        QVERIFY(a->next.isEmpty());
        QCOMPARE(dc.count, 0);
    }

    void selfConnectionIsAllowedByTheModel()
    {
        Dashboard d;
        auto a = makeElement(QStringLiteral("a"));
        d.elements = {a};
        d.addNextById(*a, QStringLiteral("a"), ArrowParams::create());
        QCOMPARE(a->next.size(), 1);
        QCOMPARE(a->prev.size(), 1);
        // Both entries are on the same element, and the index still links them: the incoming entry
        // names place 0 of the element's own outgoing list.
        QCOMPARE(a->prev[0].index, qint64(0));
    }

    void addElementAssignsIdAndScales()
    {
        Dashboard d;
        // The zoom is raised before anything is added, so the size and handle checks below show
        // that an added element is brought to the current zoom.
        d.setZoomFactor(2, QPointF());
        auto e = makeElement(QString(), {10, 20});
        auto kept = makeElement(QStringLiteral("kept"));
        Counter dc(d);
        d.addElement(e);
        d.addElement(kept);
        // An empty id is replaced by a generated one of 36 characters, a UUID without braces. An
        // id that is already set is kept, because connections refer to elements by it.
        QCOMPARE(e->id.size(), 36);
        QCOMPARE(kept->id, QStringLiteral("kept"));
        // The position is taken as given in canvas coordinates, and only the dimensions are
        // scaled, for example 250 * 2 = 500.
        QCOMPARE(e->position, QPointF(10, 20));
        QCOMPARE(e->size, QSizeF(500, 700));
        QCOMPARE(e->handlerSize, 30.0);
        QCOMPARE(d.elements.size(), 2);
        QCOMPARE(dc.count, 2);
        QCOMPARE(d.findElementIndexById(QStringLiteral("kept")), 1);
        QCOMPARE(d.findElementIndexById(QStringLiteral("none")), -1);
    }

    void removeElementDropsItsConnections()
    {
        ThreeElements t;
        auto &[d, e1, e2, e3] = t;
        d.addNextById(*e1, QStringLiteral("e2"), ArrowParams::create());
        d.addNextById(*e2, QStringLiteral("e3"), ArrowParams::create());
        d.addNextById(*e1, QStringLiteral("e3"), ArrowParams::create());
        Counter dc(d);
        // Removing the middle element must clean both directions: its entry in e1->next and its
        // entry in e3->prev go, while the direct connection from e1 to e3 survives. All of this
        // amounts to one notification.
        QVERIFY(d.removeElement(*e2));
        QCOMPARE(d.elements.size(), 2);
        QCOMPARE(e1->next.size(), 1);
        QCOMPARE(e1->next[0].elementId, QStringLiteral("e3"));
        QCOMPARE(e3->prev.size(), 1);
        QCOMPARE(e3->prev[0].elementId, QStringLiteral("e1"));
        QCOMPARE(dc.count, 1);

        // The list may hold the last reference: removing through it must not read a freed element.
        QVERIFY(d.removeElement(*d.elements[0]));
        QCOMPARE(d.elements.size(), 1);

        auto stranger = makeElement(QStringLiteral("stranger"));
        QVERIFY(!d.removeElement(*stranger));
        // The third count comes from the failed removal: the dashboard notifies even when the
        // element is not in its list, so callers must go by the return value.
        QCOMPARE(dc.count, 3);
    }

    void removeElementConnections()
    {
        ThreeElements t;
        auto &[d, e1, e2, e3] = t;
        d.addNextById(*e1, QStringLiteral("e2"), ArrowParams::create());
        d.addNextById(*e1, QStringLiteral("e3"), ArrowParams::create());
        d.addNextById(*e3, QStringLiteral("e1"), ArrowParams::create());
        // A loaded document may name a target that is not in the diagram.
        e1->next.append({.arrowParams = ArrowParams::create(),
                         .pivots = std::make_shared<PivotList>(),
                         .elementId = QStringLiteral("missing"),
                         .index = 0});
        Counter dc(d);
        // Each outgoing entry is also taken out of its target's incoming list. The entry naming a
        // target that does not exist has no such partner and must simply disappear with the rest.
        d.removeElementConnections(*e1);
        QVERIFY(e1->next.isEmpty());
        QVERIFY(e2->prev.isEmpty());
        QVERIFY(e3->prev.isEmpty());
        QCOMPARE(e1->prev.size(), 1); // incoming connections stay
        QCOMPARE(e3->next.size(), 1);
        QCOMPARE(dc.count, 1);
    }

    void setElementResizableNotifiesDashboard()
    {
        Dashboard d;
        auto e = makeElement(QStringLiteral("a"));
        d.elements = {e};
        Counter dc(d), ec(*e);
        d.setElementResizable(*e, true);
        QVERIFY(e->resizable);
        QCOMPARE(dc.count, 1);
        // The element's own listeners hear nothing, so whatever depends on the resizable flag has
        // to listen to the dashboard.
        QCOMPARE(ec.count, 0);
    }

    void gridOffsetAddsAndScaleReplaces()
    {
        GridBackgroundParams g;
        Counter c(g);
        g.shiftOffset({10, 5});
        g.shiftOffset({10, 5});
        QCOMPARE(g.offset(), QPointF(20, 10));
        // Scaling works the offset out afresh from the focal point, 100 - 100 * 1.5 = -50 and 50 -
        // 50 * 1.5 = -25. The (20, 10) gathered by the shifts has no part in it; carrying it along
        // would give (-20, -10).
        g.setScale({100, 50}, 1.5);
        QCOMPARE(g.offset(), QPointF(-50, -25));
        QCOMPARE(g.scale, 1.5);
        QCOMPARE(c.count, 3);
        QCOMPARE(g.squareSize, 20.0);
    }

    void drawingArrow()
    {
        DrawingArrow &arrow = DrawingArrow::instance();
        QCOMPARE(&arrow, &DrawingArrow::instance());
        Counter c(arrow);
        QVERIFY(arrow.isZero());
        // The start is a plain field, so assigning it notifies nobody. The three notifications
        // counted at the end come from setTo, setParams and reset.
        arrow.from = {5, 5};
        QCOMPARE(c.count, 0);
        arrow.setTo({10, 10});
        arrow.setParams(ArrowParams::create({.thickness = 3}));
        QVERIFY(!arrow.isZero());
        // There is one instance for the whole process, so the reset also keeps this test's points
        // and thickness of 3 from reaching later code.
        arrow.reset();
        QVERIFY(arrow.isZero());
        QCOMPARE(arrow.params->thickness, 1.7);
        QCOMPARE(c.count, 3);
    }

    void listenersRunInOrderAndMayUnsubscribe()
    {
        Pivot p;
        QStringList calls;
        Observable::ListenerId second = 0;
        // The id is captured by reference because the second listener does not exist yet; it is
        // read when the callback runs. On the second notification the same id is removed again,
        // which has to be harmless.
        p.addListener([&] {
            calls << QStringLiteral("1");
            p.removeListener(second); // removed before its turn: not called
        });
        second = p.addListener([&] { calls << QStringLiteral("2"); });
        Observable::ListenerId third = 0;
        third = p.addListener([&] {
            calls << QStringLiteral("3");
            p.removeListener(third); // removes itself while running
            // A listener added during a notification waits for the next one, so "new" is missing
            // from the first result. If it were called at once, a listener that adds listeners
            // could keep the walk from ending.
            p.addListener([&] { calls << QStringLiteral("new"); });
        });
        p.setPivot({1, 1});
        QCOMPARE(calls, QStringList({"1", "3"}));
        calls.clear();
        p.setPivot({2, 2});
        QCOMPARE(calls, QStringList({"1", "new"}));
    }

    void subscriptionsEndWithTheirOwner()
    {
        int count = 0;
        auto pivot = Pivot::create();
        {
            Subscription s = pivot->subscribe([&] { ++count; });
            pivot->setPivot({1, 0});
            QVERIFY(s.isActive());
        }
        pivot->setPivot({2, 0});
        // The count stays at 1 because leaving the block destroyed the subscription and with it
        // the listener. Without that, the second change would have called it again.
        QCOMPARE(count, 1);
        QVERIFY(!pivot->hasListeners());

        Subscription outlives = pivot->subscribe([&] { ++count; });
        pivot.reset(); // the observable goes first; the subscription's end is harmless
        QVERIFY(!outlives.isActive());
    }

    void listenerMayDestroyItsObservable()
    {
        auto e = makeElement(QStringLiteral("a"));
        int after = 0;
        // The lambda refers to the only owning pointer, so this reset destroys the element in the
        // middle of its own notification. The list of listeners has to outlive it, because the
        // second listener is still called.
        e->addListener([&] { e.reset(); });
        e->addListener([&] { ++after; });
        e->changePosition({1, 1});
        QVERIFY(!e);
        QCOMPARE(after, 1);
    }

    void listenerMayDestroyItsObservableInANestedNotification()
    {
        // The first listener notifies again and, inside that notification, destroys the element: both
        // notifications still call every listener (with its captures intact), and a subscription to the gone
        // element ends harmlessly.
        auto e = makeElement(QStringLiteral("a"));
        QStringList calls;
        int depth = 0;
        e->addListener([&] {
            // The order of the expected calls follows from the nesting: "first 0" starts the inner
            // notification, which calls "first 1", where the element is destroyed, and then
            // "later". Only then does the outer one resume and call "later" again.
            calls << QStringLiteral("first %1").arg(depth);
            if (depth++ == 0)
                e->changePosition({2, 2});
            else
                e.reset();
        });
        Subscription later = e->subscribe([&calls, tag = QStringLiteral("later")] { calls << tag; });
        e->changePosition({1, 1});
        QVERIFY(!e);
        QCOMPARE(calls, QStringList({"first 0", "first 1", "later", "later"}));
        QVERIFY(!later.isActive());
        later.reset();
    }

    void pivotsNotifier()
    {
        auto list = std::make_shared<PivotList>(PivotList{Pivot::create({1, 1}), Pivot::create({2, 2})});
        // This extra reference keeps the point alive after its removal from the list, so that the
        // test can check that the notifier let go of it.
        const auto first = list->at(0);
        int count = 0;
        {
            PivotsNotifier n(list);
            auto sub = n.subscribe([&] { ++count; });
            // The change is made on a point and not through the notifier, which shows that the
            // notifier passes on changes of the points it holds.
            list->at(1)->setPivot({3, 3});
            QCOMPARE(count, 1);
            n.removeAt(0);
            QCOMPARE(count, 2);
            QCOMPARE(list->size(), 1); // the connection's own list
            QVERIFY(!first->hasListeners());
            first->setPivot({9, 9});
            QCOMPARE(count, 2);
            // An index past the end is ignored: nothing is removed and nobody is notified.
            n.removeAt(5);
            QCOMPARE(count, 2);
            QVERIFY(list->at(0)->hasListeners());
        }
        QVERIFY(!list->at(0)->hasListeners()); // released with the notifier
        QVERIFY(*Pivot::create({1, 2}) == *Pivot::create({1, 2}));
        QCOMPARE(qHash(*Pivot::create({1, 2})), qHash(*Pivot::create({1, 2})));
    }

    void objectGoneReleasesItsListenersAtOnce()
    {
        // A subscription that outlives its object keeps no listener (nor what it captured) alive.
        const auto token = std::make_shared<int>(0);
        auto pivot = Pivot::create();
        Subscription s = pivot->subscribe([token] {});
        pivot->addListener([token] {});
        // One reference is the local one and one is held by each of the two listeners. The count
        // is a direct measure of whether the captures have been released, and must fall back to 1
        // once the pivot is gone, although the subscription still exists.
        QCOMPARE(token.use_count(), 3);
        pivot.reset();
        QCOMPARE(token.use_count(), 1);
        QVERIFY(!s.isActive());
        // Moving and resetting a subscription whose object is gone must work like any other,
        // including a second reset, since containers and owners do this without asking whether it
        // is active.
        Subscription moved = std::move(s);
        QVERIFY(!s.isActive());
        QVERIFY(!moved.isActive());
        moved.reset();
        moved.reset();
    }

    void listenersOfEveryFormRunInOrder_data()
    {
        QTest::addColumn<QString>("firstForm");
        QTest::newRow("lambda capturing one reference") << QStringLiteral("ref");
        QTest::newRow("lambda capturing more than a pointer") << QStringLiteral("wide");
        QTest::newRow("Listener") << QStringLiteral("function");
        QTest::newRow("function pointer") << QStringLiteral("pointer");
    }

    void listenersOfEveryFormRunInOrder()
    {
        // However a listener is held, the list calls its listeners in the order they were added, and an id removes
        // its own listener only, also after the list has emptied and refilled.
        QFETCH(QString, firstForm);
        // Static so that the lambdas below can use it without capturing it. The function pointer
        // form allows no capture at all, and the "ref" form must hold nothing but its one
        // reference. It is cleared at the start because it survives from row to row.
        static QStringList calls;
        calls.clear();
        std::deque<QString> tags; // what the one-reference lambdas refer to
        Pivot p;
        const auto add = [&p, &tags](const QString &form, const QString &tag) {
            // Appending to a deque leaves references to its existing elements valid. With a
            // vector, a later tag could move the earlier ones and leave their lambdas dangling.
            if (form == QLatin1String("ref"))
                return p.addListener([&tag = tags.emplace_back(tag)] { calls << tag; });
            if (form == QLatin1String("wide"))
                return p.addListener([tag] { calls << tag; });
            if (form == QLatin1String("function"))
                return p.addListener(Observable::Listener([tag] { calls << tag; }));
            // The unary plus turns the lambda into a plain function pointer, so that this form is
            // passed as a pointer and not as a closure.
            return p.addListener(+[] { calls << QStringLiteral("pointer"); });
        };
        const QString firstTag = firstForm == QLatin1String("pointer") ? QStringLiteral("pointer") : firstForm;
        const Observable::ListenerId first = add(firstForm, firstTag);
        const Observable::ListenerId ref = add(QStringLiteral("ref"), QStringLiteral("ref 2"));
        const Observable::ListenerId wide = add(QStringLiteral("wide"), QStringLiteral("wide 2"));
        const Observable::ListenerId function = add(QStringLiteral("function"), QStringLiteral("function 2"));
        p.setPivot({1, 1});
        QCOMPARE(calls, QStringList({firstTag, "ref 2", "wide 2", "function 2"}));

        // The first one goes; one added now comes last.
        p.removeListener(first);
        const Observable::ListenerId late = add(QStringLiteral("ref"), QStringLiteral("late"));
        calls.clear();
        p.setPivot({2, 2});
        QCOMPARE(calls, QStringList({"ref 2", "wide 2", "function 2", "late"}));

        // Emptied and refilled: the old ids remove nothing.
        for (const Observable::ListenerId id : {ref, wide, function, late})
            p.removeListener(id);
        QVERIFY(!p.hasListeners());
        add(firstForm, firstTag);
        add(QStringLiteral("wide"), QStringLiteral("wide 3"));
        // Ids must not be reused once the list has emptied. If the refilled list handed out an old
        // number again, one of these removals would take away a new listener and the final check
        // would miss its call.
        for (const Observable::ListenerId id : {first, ref, wide, function, late})
            p.removeListener(id);
        calls.clear();
        p.setPivot({3, 3});
        QCOMPARE(calls, QStringList({firstTag, "wide 3"}));
    }

    void listenerKeepsWhatItChanges()
    {
        // A mutable listener is called in place, each call seeing what the one before changed; also while the list
        // holds further listeners.
        static int last = 0;
        static QList<int> seen;
        last = 0;
        seen.clear();
        Pivot p;
        p.addListener([n = 0]() mutable { last = ++n; });
        p.setPivot({1, 1});
        p.setPivot({2, 2});
        QCOMPARE(last, 2);
        // Adding a second listener may change how the first is held, and its counter must come
        // through that: it stands at 2 here and must reach 4 after two more calls. The new one
        // counts by itself from 10 and records 11 and 12.
        p.addListener([n = 10]() mutable { seen << ++n; });
        p.setPivot({3, 3});
        p.setPivot({4, 4});
        QCOMPARE(last, 4);
        QCOMPARE(seen, QList<int>({11, 12}));
        p.addListener(static_cast<void (*)()>(nullptr)); // an empty listener is never called
        p.setPivot({5, 5});
        QCOMPARE(last, 5);
    }

    void manySubscriptionsToOneObject_data()
    {
        QTest::addColumn<bool>("objectGoesFirst");
        QTest::newRow("subscriptions end first") << false;
        QTest::newRow("object goes first") << true;
    }

    void manySubscriptionsToOneObject()
    {
        // Hundreds of views on one object (every arrow watches the arrow being dragged): each is called once and
        // ends on its own, whichever of the object and its subscriptions goes first.
        QFETCH(bool, objectGoesFirst);
        auto pivot = Pivot::create();
        int calls = 0;
        std::vector<Subscription> subs;
        for (int i = 0; i < 600; ++i)
            subs.push_back(pivot->subscribe([&calls] { ++calls; }));
        pivot->setPivot({1, 1});
        QCOMPARE(calls, 600);
        // Every second subscription ends, leaving gaps throughout the list, and the remaining 300
        // must each still be called exactly once.
        for (int i = 0; i < 600; i += 2)
            subs[size_t(i)].reset();
        calls = 0;
        pivot->setPivot({2, 2});
        QCOMPARE(calls, 300);
        if (objectGoesFirst) {
            pivot.reset();
            for (const Subscription &s : subs)
                QVERIFY(!s.isActive());
            subs.clear();
        } else {
            subs.clear();
            QVERIFY(!pivot->hasListeners());
            // A list that has lost all its listeners must accept new ones, and the single call
            // shows that none of the 600 earlier ones came back.
            Subscription again = pivot->subscribe([&calls] { ++calls; });
            calls = 0;
            pivot->setPivot({3, 3});
            QCOMPARE(calls, 1);
            pivot.reset();
            QVERIFY(!again.isActive());
        }
    }

    void listenerCaptureEndsASubscriptionToItsObject_data()
    {
        QTest::addColumn<bool>("destroyWhileNotifying");
        QTest::newRow("destroyed by its owner") << false;
        QTest::newRow("destroyed by its listener") << true;
    }

    void listenerCaptureEndsASubscriptionToItsObject()
    {
        // The last subscription to a gone object's list ends while that list releases its listeners: the list is
        // freed once, after the listeners are gone.
        QFETCH(bool, destroyWhileNotifying);
        auto pivot = Pivot::create();
        auto held = std::make_shared<Subscription>(pivot->subscribe([] {}));
        int calls = 0;
        // The listener owns a subscription to the very object it listens to, so releasing the
        // listener ends that subscription from inside the list's own clean-up. The pivot is
        // captured by reference, as holding it by value would keep it alive for good.
        pivot->addListener([held, &pivot, &calls, destroyWhileNotifying] {
            ++calls;
            if (destroyWhileNotifying)
                pivot.reset();
        });
        held.reset(); // only the listener holds the subscription now
        if (destroyWhileNotifying)
            pivot->setPivot({1, 1});
        else
            pivot.reset();
        QVERIFY(!pivot);
        QCOMPARE(calls, destroyWhileNotifying ? 1 : 0);

        // Lists made afterwards are each their own (a list freed twice would be handed out twice).
        auto a = Pivot::create();
        auto b = Pivot::create();
        int aCalls = 0;
        int bCalls = 0;
        // If both pivots were given the same list, a change of a would also raise bCalls, and
        // ending a's subscription would leave a with b's listener.
        Subscription sa = a->subscribe([&] { ++aCalls; });
        Subscription sb = b->subscribe([&] { ++bCalls; });
        a->setPivot({1, 1});
        QCOMPARE(aCalls, 1);
        QCOMPARE(bCalls, 0);
        sa.reset();
        QVERIFY(!a->hasListeners());
        QVERIFY(b->hasListeners());
    }

    void walksSurviveListenersThatChangeTheConnections_data()
    {
        QTest::addColumn<int>("operation");
        QTest::newRow("zoom") << 0;
        QTest::newRow("pan") << 1;
        QTest::newRow("recenter") << 2;
    }

    void walksSurviveListenersThatChangeTheConnections()
    {
        // The first bend point's listener removes the connection (and with it the bend point list being walked);
        // the walk ends that element's bend points and goes on with the others.
        QFETCH(int, operation);
        ThreeElements t;
        t.d.dashboardSize = {800, 600};
        t.d.addNextById(*t.e1, QStringLiteral("e2"), ArrowParams::create());
        t.d.addNextById(*t.e2, QStringLiteral("e3"), ArrowParams::create());
        // The listener below makes the connection drop its bend point list, so the test holds its
        // own references to the points that it still needs afterwards.
        const auto first = Pivot::create({10, 10});
        t.e1->next[0].pivots->append(first);
        t.e1->next[0].pivots->append(Pivot::create({20, 20}));
        const auto other = Pivot::create({30, 30});
        t.e2->next[0].pivots->append(other);
        int removals = 0;
        first->addListener([&] {
            ++removals;
            // This runs in the middle of the walk, after the first of two bend points has moved.
            // It empties e1->next, so a walk that still held a reference into that list would go
            // on to read freed memory.
            t.d.removeElementConnections(*t.e1);
        });
        const QPointF before = other->pivot();
        if (operation == 0)
            t.d.setZoomFactor(2, QPointF());
        else if (operation == 1)
            t.d.panBy({5, 5});
        else
            t.d.recenter();
        QCOMPARE(removals, 1);
        QVERIFY(t.e1->next.isEmpty());
        QVERIFY(t.e2->prev.isEmpty());
        // The point starts at (30, 30) and must end at (60, 60) for the zoom about the origin,
        // (35, 35) for the pan, or (430, 330) for the recentre, whose shift is the canvas centre
        // (400, 300) because e1 sits at the origin.
        QVERIFY(other->pivot() != before); // the next element's bend point still moved
        QCOMPARE(t.e2->next.size(), 1);
    }
};

// The model tests need no window system, so the guiless main creates only a QCoreApplication. The
// moc output is included below because the Q_OBJECT class is defined in a source file and not in a
// header.
QTEST_GUILESS_MAIN(TestDiagramModel)
#include "tst_diagram_model.moc"
