#pragma once
// A diagram canvas in a window of its own, placed away from the window's corner so that window and canvas
// coordinates differ, with callbacks that record what they are told; and a pointer that drives it through the
// window as a user's mouse would (grabs, hit-testing and propagation included).
#include "AI-FLOW/qx_diagram/src/draw_arrow.h"
#include "AI-FLOW/qx_diagram/src/element_handlers.h"
#include "AI-FLOW/qx_diagram/src/element_widget.h"
#include "AI-FLOW/qx_diagram/src/flow_chart.h"
#include "AI-FLOW/qx_diagram/src/grid_background.h"
#include "AI-FLOW/qx_diagram/src/resize_widget.h"
#include "AI-FLOW/qx_diagram/src/segment_handler.h"
#include "diagram_test_support.h"

#include <QWidget>
#include <QtTest>
#include <memory>

inline ElementPtr makeElement(const QString &id, QPointF topLeft, QSizeF size = {250, 350},
                              QList<Handler> handlers = {Handler::leftCenter, Handler::rightCenter})
{
    auto e = FlowElement::create(0xFFFFFFFF, Json::object(), std::move(handlers), ElementKind::rectangle, size, id);
    e->id = id;
    e->position = topLeft;
    return e;
}

struct CanvasHarness
{
    static constexpr QPoint canvasAt{40, 30};

    struct Call
    {
        QWidget *view;
        QPointF pos;
        QString elementId;
    };

    std::shared_ptr<Dashboard> dashboard = std::make_shared<Dashboard>();
    std::unique_ptr<QWidget> window;
    FlowChart *chart = nullptr;
    QList<Call> pressed, longPressed, handlerPressed, handlerLongPressed, tapped;
    QList<QPair<QString, QString>> asked; // onNewConnection (source id, target id)
    bool allowConnections = true;

    // Shows the canvas (800 x 600) with the dashboard's elements.
    void show(QSize canvasSize = {800, 600})
    {
        FlowChartCallbacks cb;
        auto id = [](const ElementPtr &e) { return e ? e->id : QString(); };
        cb.onElementPressed = [this, id](QWidget *v, QPointF p, const ElementPtr &e) { pressed << Call{v, p, id(e)}; };
        cb.onElementLongPressed = [this, id](QWidget *v, QPointF p, const ElementPtr &e) {
            longPressed << Call{v, p, id(e)};
        };
        cb.onHandlerPressed = [this, id](QWidget *v, QPointF p, Handler, const ElementPtr &e) {
            handlerPressed << Call{v, p, id(e)};
        };
        cb.onHandlerLongPressed = [this, id](QWidget *v, QPointF p, Handler, const ElementPtr &e) {
            handlerLongPressed << Call{v, p, id(e)};
        };
        cb.onDashboardTapped = [this](QWidget *v, QPointF p) { tapped << Call{v, p, {}}; };
        cb.onNewConnection = [this](const ElementPtr &s, const ElementPtr &t) {
            asked << qMakePair(s->id, t->id);
            return allowConnections;
        };
        window = std::make_unique<QWidget>();
        window->resize(canvasSize + QSize(2 * canvasAt.x(), 2 * canvasAt.y()));
        chart = new FlowChart(dashboard, std::move(cb), window.get());
        chart->setGeometry(QRect(canvasAt, canvasSize));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        settle();
    }

    // Runs the queued redraws and geometry reports.
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    ElementWidget *view(const ElementPtr &e) const { return chart->viewOf(*e); }
    ElementHandler *handler(const ElementPtr &e, Handler h) const
    {
        for (ElementHandler *x : view(e)->handlers())
            if (x->handler() == h)
                return x;
        return nullptr;
    }

    // The pointer, in canvas coordinates.
    QPoint win(QPointF canvasPos) const { return canvasPos.toPoint() + canvasAt; }
    void press(QPointF p) { QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, win(p)); }
    void moveTo(QPointF p) { QTest::mouseMove(window->windowHandle(), win(p)); }
    void release(QPointF p) { QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, win(p)); }
    void click(QPointF p)
    {
        press(p);
        release(p);
    }
    // Press at `from`, move there in `steps` even steps, release.
    void drag(QPointF from, QPointF to, int steps = 4)
    {
        press(from);
        for (int i = 1; i <= steps; ++i)
            moveTo(from + (to - from) * i / steps);
        release(to);
    }
};
