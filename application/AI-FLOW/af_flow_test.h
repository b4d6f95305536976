#pragma once
// The flow designer's test window: runs the flow being designed on the service with the parameters of its input
// component (the diagram's first element) and shows what was sent and what came back as bubbles, in debug mode
// from the run's streamed lines.
#include "AI-FLOW/af_flow_test_run.h"
#include "AI-FLOW/qx_diagram/src/flow_element.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class Dashboard;
class QLabel;
class QPushButton;
class QScrollArea;
class QTextEdit;
class QVBoxLayout;
class QX_Switch;
class Tovik_API;
class Tovik_DictInput;
class FlowTestBubble;
class FlowTestWindow;

// What the test window keeps while the designer lives, also while the window is closed.
struct FlowTestState
{
    FlowTestState() = default;
    FlowTestState(const FlowTestState &) = delete;
    FlowTestState &operator=(const FlowTestState &) = delete;

    bool debugMode = false;
    QList<TestMessage> testMessages;
    // The records of the window's form: those of the input component's "Parameter".
    Tovik_DictInputController testInput;
    // The debug run started last (each run reads its own stream with its own pending text, repeat flag and
    // accumulated text).
    std::shared_ptr<FlowDebugRun> debugRun;

    // The window showing this state, if any; redrawn when a run adds bubbles.
    QPointer<FlowTestWindow> window;
    void messagesChanged();
    // Runs still answering after the designer has gone check this.
    std::shared_ptr<const bool> alive = std::make_shared<const bool>(true);
};

class FlowTestWindow : public QWidget
{
    Q_OBJECT
public:
    // callid gives the flow's call id at the moment of a run.
    FlowTestWindow(Tovik_API *api, FlowTestState *state, Dashboard *dashboard, std::function<QString()> callid,
                   QWidget *parent = nullptr);
    ~FlowTestWindow() override;

    // Builds the form again from the diagram's first element (its "Parameter" records) and shows the bubbles.
    // Without an element or a "Parameter" the form is empty and Run is disabled.
    void refresh();
    // One run with the form's parameters (the Run button starts it without waiting). Completes once the reply is
    // shown, in debug mode once the stream is being read.
    QCoro::Task<> callflow();

    // The parts, for the page's tests and look.
    QScrollArea *messageList() const { return m_list; }
    QWidget *inputArea() const { return m_inputArea; }
    Tovik_DictInput *form() const { return m_form; }
    QPushButton *runButton() const { return m_run; }
    QX_Switch *debugSwitch() const { return m_debug; }
    QPushButton *clearButton() const { return m_clear; }
    QPushButton *closeButton() const { return m_close; }
    // The bubbles shown, in order.
    QList<FlowTestBubble *> bubbles() const;

    // Redraws the bubbles from the state; `scroll` scrolls the list to its end (see scrollToEnd).
    void showMessages(bool scroll = false);
    // Shows the list's last bubble: now, and again as the rows added last are laid out, until the user moves the
    // list's bar (a run's reply, every debug line, the window opened again).
    void scrollToEnd();

signals:
    void closeRequested();
    // Text typed into the form was written into the input component's data (the element's view shows it anew).
    void inputWritten(const ElementPtr &element);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Row
    {
        QWidget *row = nullptr;
        FlowTestBubble *bubble = nullptr;
        bool request = false;
    };
    Row makeRow(const TestMessage &message);
    void layoutHeights();
    void fitBubbles();
    void restyle();
    void writeBackInput();
    void dropForm();
    int bubbleMaxWidth() const;

    Tovik_API *m_api;
    FlowTestState *m_state;
    Dashboard *m_dashboard;
    std::function<QString()> m_callid;
    std::weak_ptr<FlowElement> m_inputElement;
    bool m_canRun = false;

    QWidget *m_titleBar = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_debugLabel = nullptr;
    QPushButton *m_clear = nullptr;
    QX_Switch *m_debug = nullptr;
    QPushButton *m_close = nullptr;
    QScrollArea *m_list = nullptr;
    QWidget *m_listContent = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QWidget *m_inputArea = nullptr;
    QWidget *m_formBox = nullptr;
    QVBoxLayout *m_formLayout = nullptr;
    Tovik_DictInput *m_form = nullptr;
    QPushButton *m_run = nullptr;
    QList<Row> m_rows;
    bool m_followEnd = false;
};

// One bubble: selectable text in a box with rounded corners in the field colour, as wide as its text up to a
// bound, wrapping long lines (also inside long words such as JSON texts).
class FlowTestBubble : public QWidget
{
    Q_OBJECT
public:
    FlowTestBubble(const QString &text, bool request, QWidget *parent = nullptr);
    QString text() const;
    void setText(const QString &text);
    bool isRequest() const { return m_request; }
    // Fits the bubble to its text within maxWidth.
    void fit(int maxWidth);
    void restyle();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTextEdit *m_edit;
    bool m_request;
    int m_maxWidth = 400;
};
