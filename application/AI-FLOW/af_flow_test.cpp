#include "AI-FLOW/af_flow_test.h"

#include "AI-FLOW/qx_diagram/src/dashboard.h"
#include "client/qx_api.h"
#include "client/qx_json.h"
#include "common/qx_accent.h"
#include "common/qx_dict_input.h"
#include "common/qx_font.h"
#include "common/qx_icons.h"
#include "common/qx_switch.h"
#include "common/qx_theme_style.h"
#include "shell/app_localizations.h"
#include "state/root_state.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace {

constexpr int kTitleHeight = 55;
constexpr int kRadius = 16;
constexpr int kRowHeight = 58;    // one field of the form
constexpr int kInputPadding = 35; // the input area beyond its fields
constexpr int kListReserve = 200; // the page body's height not given to the list and the input area
constexpr int kPageGap = 32;      // the window is this much lower than the page body
constexpr int kIconSize = 24;

QString jsonText(const Json &value)
{
    return toQ(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QString colorName(const QColor &c)
{
    return c.name(QColor::HexArgb);
}

// A style sheet is parsed and applied to the widget and its children each time it is set: only a new one is set
// (the window restyles at every redraw of the page).
void setSheet(QWidget *w, const QString &sheet)
{
    if (w->styleSheet() != sheet)
        w->setStyleSheet(sheet);
}

QPushButton *textButton(const QString &text, const QString &objectName, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(objectName);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(qxPixelFont(14));
    return b;
}

} // namespace

// ---- state ---------------------------------------------------------------------------------------------------------

void FlowTestState::messagesChanged()
{
    if (window)
        window->showMessages(true);
}

// ---- bubble
// ----------------------------------------------------------------------------------------------------------

FlowTestBubble::FlowTestBubble(const QString &text, bool request, QWidget *parent)
    : QWidget(parent), m_edit(new QTextEdit(this)), m_request(request)
{
    setObjectName(request ? QStringLiteral("requestBubble") : QStringLiteral("replyBubble"));
    m_edit->setObjectName(QStringLiteral("bubbleText"));
    m_edit->setReadOnly(true);
    m_edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_edit->setFrameShape(QFrame::NoFrame);
    m_edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_edit->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_edit->setFont(qxPixelFont(14));
    m_edit->document()->setDocumentMargin(5);
    m_edit->viewport()->setAutoFillBackground(false);
    m_edit->setPlainText(text);
    restyle();
}

QString FlowTestBubble::text() const
{
    return m_edit->toPlainText();
}

void FlowTestBubble::setText(const QString &text)
{
    if (text == m_edit->toPlainText())
        return;
    m_edit->setPlainText(text);
    fit(m_maxWidth);
}

void FlowTestBubble::fit(int maxWidth)
{
    m_maxWidth = qMax(60, maxWidth);
    QTextDocument *doc = m_edit->document();
    doc->setTextWidth(-1);
    const int ideal = int(std::ceil(doc->idealWidth())) + 1;
    const int width = qMin(ideal, m_maxWidth);
    doc->setTextWidth(width);
    const int height = int(std::ceil(doc->size().height()));
    m_edit->setGeometry(0, 0, width, height);
    setFixedSize(width, height);
}

void FlowTestBubble::restyle()
{
    const qx_theme_color &t = qx_theme::theme();
    setSheet(
        m_edit,
        QStringLiteral("QTextEdit { background: transparent; border: none; color: %1; }").arg(colorName(t.textColor)));
    update();
}

void FlowTestBubble::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(qx_theme::theme().panelColor);
    p.drawRoundedRect(rect(), 5, 5);
}

// ---- window --------------------------------------------------------------------------------------------------------

FlowTestWindow::FlowTestWindow(Tovik_API *api, FlowTestState *state, Dashboard *dashboard,
                               std::function<QString()> callid, QWidget *parent)
    : QWidget(parent), m_api(api), m_state(state), m_dashboard(dashboard), m_callid(std::move(callid))
{
    setObjectName(QStringLiteral("FlowTestWindow"));
    m_state->window = this;

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // the title bar
    m_titleBar = new QWidget(this);
    m_titleBar->setObjectName(QStringLiteral("testTitleBar"));
    m_titleBar->setFixedHeight(kTitleHeight);
    auto *title = new QHBoxLayout(m_titleBar);
    title->setContentsMargins(16, 0, 12, 0);
    title->setSpacing(8);
    m_title = new QLabel(zhEn("测试窗口", "Test Window"), m_titleBar);
    m_title->setObjectName(QStringLiteral("testTitle"));
    m_title->setFont(qxPixelFont(20));
    title->addWidget(m_title);
    title->addStretch(1);
    m_clear =
        textButton(QStringLiteral("清空对话") + zhEn("信息", "Information"), QStringLiteral("testClear"), m_titleBar);
    title->addWidget(m_clear);
    m_debugLabel = new QLabel(zhEn("调试", "Debug"), m_titleBar);
    m_debugLabel->setFont(qxPixelFont(14));
    title->addWidget(m_debugLabel);
    m_debug = new QX_Switch(m_state->debugMode, m_titleBar);
    m_debug->setObjectName(QStringLiteral("testDebug"));
    title->addWidget(m_debug);
    m_close = textButton(zhEn("关闭", "Close"), QStringLiteral("testClose"), m_titleBar);
    title->addWidget(m_close);
    layout->addWidget(m_titleBar);

    // the message list
    m_list = new QScrollArea(this);
    m_list->setObjectName(QStringLiteral("testMessages"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setWidgetResizable(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_listContent = new QWidget;
    m_listContent->setObjectName(QStringLiteral("testMessageRows"));
    auto *content = new QVBoxLayout(m_listContent);
    content->setContentsMargins(12, 12, 12, 12);
    content->setSpacing(12);
    m_rowsLayout = new QVBoxLayout;
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(12);
    content->addLayout(m_rowsLayout);
    content->addStretch(1);
    m_list->setWidget(m_listContent);
    layout->addWidget(m_list);
    QScrollBar *bar = m_list->verticalScrollBar();
    connect(bar, &QScrollBar::rangeChanged, this, [this](int, int max) {
        if (m_followEnd)
            m_list->verticalScrollBar()->setValue(max);
    });
    // a drag, a wheel turn, a key or a click on the bar: the user reads where the bar is
    connect(bar, &QScrollBar::actionTriggered, this, [this](int) { m_followEnd = false; });

    layout->addStretch(1);

    // the input area: the form in its box, Run at its right
    m_inputArea = new QWidget(this);
    m_inputArea->setObjectName(QStringLiteral("testInputArea"));
    auto *input = new QHBoxLayout(m_inputArea);
    input->setContentsMargins(12, 6, 12, 6);
    input->setSpacing(8);
    m_formBox = new QWidget(m_inputArea);
    m_formBox->setObjectName(QStringLiteral("testFormBox"));
    m_formBox->setAttribute(Qt::WA_StyledBackground);
    m_formLayout = new QVBoxLayout(m_formBox);
    m_formLayout->setContentsMargins(6, 2, 6, 2);
    input->addWidget(m_formBox, 1);
    m_run = textButton(zhEn("运行", "Run"), QStringLiteral("testRun"), m_inputArea);
    input->addWidget(m_run, 0, Qt::AlignVCenter);
    layout->addWidget(m_inputArea);

    connect(m_clear, &QPushButton::clicked, this, [this]() {
        m_state->testMessages.clear();
        showMessages();
    });
    connect(m_debug, &QX_Switch::toggled, this, [this](bool on) { m_state->debugMode = on; });
    connect(m_close, &QPushButton::clicked, this, [this]() { emit closeRequested(); });
    connect(m_run, &QPushButton::clicked, this, [this]() { callflow(); });
    // the form's fields take their colours when they are made: a new look makes them anew
    connect(&rootStore(), &RootStore::changed, this, [this]() {
        dropForm();
        refresh();
    });

    refresh();
    scrollToEnd();
}

FlowTestWindow::~FlowTestWindow() = default;

void FlowTestWindow::refresh()
{
    // the records of the input component, which the form edits (and writes back into the component)
    ElementPtr first = m_dashboard && !m_dashboard->elements.isEmpty() ? m_dashboard->elements.first() : nullptr;
    const FlowRunInput input = first ? FlowRunInput::read(first->data) : FlowRunInput{};
    const bool sameInput =
        m_form && first && m_inputElement.lock() == first && m_state->testInput.value == input.records;
    m_inputElement = first;
    m_canRun = first && input.hasParameter;
    m_state->testInput.value = input.records;

    // a fresh form when the records have changed elsewhere (a form keeps its texts across its own redraws, which
    // would hide them); the same records keep the form, and the field being typed in
    if (!sameInput) {
        dropForm();
        m_form = new Tovik_DictInput(&m_state->testInput, m_formBox);
        m_formLayout->addWidget(m_form);
        for (QLineEdit *field : m_form->fields())
            connect(field, &QLineEdit::textChanged, this, [this]() { writeBackInput(); });
    }
    m_run->setEnabled(m_canRun);
    if (m_debug->isChecked() != m_state->debugMode) {
        QSignalBlocker block(m_debug);
        m_debug->setChecked(m_state->debugMode);
    }
    layoutHeights();
    showMessages();
    restyle();
}

void FlowTestWindow::dropForm()
{
    if (!m_form)
        return;
    m_form->hide();
    m_formLayout->removeWidget(m_form);
    m_form->deleteLater();
    m_form = nullptr;
}

void FlowTestWindow::writeBackInput()
{
    // typed text stays in the input component's data and is saved with the flow; only the values the form shows are
    // written, into the component's records as they are now (parameters added meanwhile stay)
    ElementPtr element = m_inputElement.lock();
    if (!element)
        return;
    const Json current = FlowRunInput::read(element->data).records;
    if (writeFlowParameterRecords(element->data, mergeShownRecords(current, m_state->testInput.value)))
        emit inputWritten(element);
}

QCoro::Task<> FlowTestWindow::callflow()
{
    ElementPtr element = m_inputElement.lock();
    if (!m_canRun || !element || !m_api)
        co_return;
    writeBackInput();
    const Json *value = flowParameterValue(element->data);
    if (!value)
        co_return;
    const Json input = FlowRunInput::requestMap(*value);
    const QString method = FlowRunInput::read(element->data).method;
    const QString callid = m_callid ? m_callid() : QString();
    FlowTestState *state = m_state;
    const std::weak_ptr<const bool> alive = state->alive;
    Tovik_API *api = m_api;

    state->testMessages.append(TestMessage{true, jsonText(input)});
    state->messagesChanged();

    if (state->debugMode) {
        // every run reads its own stream; the state shows the one started last
        auto run = std::make_shared<FlowDebugRun>();
        state->debugRun = run;
        StreamLineHandler onLine = [state, alive, run](const QString &line) {
            if (alive.expired())
                return;
            if (run->handle(line, state->testMessages))
                state->messagesChanged();
        };
        QCoro::Task<> starting = api->callflowwithdebug(callid, method, input, onLine);
        co_await starting;
        co_return;
    }
    QCoro::Task<Json> calling = api->callflow(callid, method, input);
    const Json data = co_await calling;
    if (alive.expired())
        co_return;
    const QString shown = data.is_object() && !data.empty() ? jsonText(data) : zhEn("调用错误", "Call Error");
    state->testMessages.append(TestMessage{false, shown});
    state->messagesChanged();
}

QList<FlowTestBubble *> FlowTestWindow::bubbles() const
{
    QList<FlowTestBubble *> out;
    for (const Row &row : m_rows)
        out << row.bubble;
    return out;
}

FlowTestWindow::Row FlowTestWindow::makeRow(const TestMessage &message)
{
    Row row;
    row.request = message.request;
    row.row = new QWidget(m_listContent);
    row.row->setObjectName(message.request ? QStringLiteral("requestRow") : QStringLiteral("replyRow"));
    auto *h = new QHBoxLayout(row.row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    auto *icon = new QLabel(row.row);
    icon->setObjectName(QStringLiteral("bubbleIcon"));
    icon->setFixedSize(kIconSize, kIconSize);
    icon->setPixmap(
        qxIconPixmap(QStringLiteral("question_answer"), qx_theme::theme().textColor, kIconSize, devicePixelRatioF()));
    row.bubble = new FlowTestBubble(message.result, message.request, row.row);
    if (message.request) {
        h->addStretch(1);
        h->addWidget(row.bubble, 0, Qt::AlignTop);
        h->addWidget(icon, 0, Qt::AlignTop);
    } else {
        h->addWidget(icon, 0, Qt::AlignTop);
        h->addWidget(row.bubble, 0, Qt::AlignTop);
        h->addStretch(1);
    }
    row.bubble->fit(bubbleMaxWidth());
    return row;
}

void FlowTestWindow::showMessages(bool scroll)
{
    const QList<TestMessage> &messages = m_state->testMessages;
    // rows that still stand for their message keep their place (a growing bubble is grown in place)
    qsizetype keep = 0;
    while (keep < m_rows.size() && keep < messages.size() && m_rows[keep].request == messages[keep].request)
        ++keep;
    while (m_rows.size() > keep) {
        Row row = m_rows.takeLast();
        row.row->hide();
        row.row->deleteLater();
    }
    for (qsizetype i = 0; i < keep; ++i)
        m_rows[i].bubble->setText(messages[i].result);
    for (qsizetype i = keep; i < messages.size(); ++i) {
        Row row = makeRow(messages[i]);
        m_rowsLayout->addWidget(row.row);
        m_rows.append(row);
    }
    if (scroll)
        scrollToEnd();
}

void FlowTestWindow::scrollToEnd()
{
    // The new rows are laid out later (a row added to a shown list is shown and measured in a later turn of the
    // event loop), so the bar's range grows after this call: the list follows its end until the user moves the bar.
    m_followEnd = true;
    QScrollBar *bar = m_list->verticalScrollBar();
    bar->setValue(bar->maximum());
}

int FlowTestWindow::bubbleMaxWidth() const
{
    // the list's width without its margins, the icon and its gap, and a little room on the other side
    const int listWidth = m_list->viewport()->width() > 0 ? m_list->viewport()->width() : width();
    return qMax(60, listWidth - 24 - kIconSize - 8 - 48);
}

void FlowTestWindow::fitBubbles()
{
    const int maxWidth = bubbleMaxWidth();
    for (const Row &row : m_rows)
        row.bubble->fit(maxWidth);
}

void FlowTestWindow::layoutHeights()
{
    // the input area grows by one row height per field; the list takes what the page body leaves
    const int rows = m_state->testInput.itemCount();
    int inputHeight = rows * kRowHeight + kInputPadding;
    // on a window too low for every field, the form scrolls
    if (height() > 0)
        inputHeight = qMin(inputHeight, qMax(kInputPadding, height() - kTitleHeight - 80));
    m_inputArea->setFixedHeight(inputHeight);
    m_list->setFixedHeight(qMax(0, height() + kPageGap - inputHeight - kListReserve));
}

void FlowTestWindow::restyle()
{
    const qx_theme_color &t = qx_theme::theme();
    const QString text = colorName(t.textColor);
    setSheet(m_title, QStringLiteral("color: %1;").arg(text));
    setSheet(m_debugLabel, QStringLiteral("color: %1;").arg(text));
    // a disabled button is a dimmed text colour in both looks (the dark palette's icon colour is a bright green)
    QColor disabled = t.textColor;
    disabled.setAlphaF(0.38);
    const QString button = QStringLiteral("QPushButton { color: %1; border: none; padding: 4px 8px; }"
                                          "QPushButton:disabled { color: %2; }")
                               .arg(colorName(qxTextAccent()), colorName(disabled));
    for (QPushButton *b : {m_clear, m_close, m_run})
        setSheet(b, button);
    setSheet(m_list, qx_style::scrollArea());
    qx_style::applyScrollBars(m_list);
    setSheet(m_formBox,
             QStringLiteral("#testFormBox { background: %1; border-radius: 15px; }").arg(colorName(t.backgroundColor)));
    if (m_form)
        setSheet(m_form, QStringLiteral("QLabel { color: %1; }").arg(text));
    for (const Row &row : m_rows) {
        row.bubble->restyle();
        if (auto *icon = row.row->findChild<QLabel *>(QStringLiteral("bubbleIcon")))
            icon->setPixmap(
                qxIconPixmap(QStringLiteral("question_answer"), t.textColor, kIconSize, devicePixelRatioF()));
    }
    update();
}

void FlowTestWindow::paintEvent(QPaintEvent *)
{
    const qx_theme_color &t = qx_theme::theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(outline, kRadius, kRadius);
    p.fillPath(shape, t.backgroundColor);
    // the title bar and the input area in the field colour, their outer corners following the window's
    p.save();
    p.setClipPath(shape);
    p.fillRect(QRectF(0, 0, width(), m_titleBar->height()), t.panelColor);
    p.fillRect(QRectF(m_inputArea->geometry()), t.panelColor);
    p.restore();
    p.setPen(QPen(t.borderColor, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
}

void FlowTestWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutHeights();
    // the list's width is known once the layout has placed it
    QPointer<FlowTestWindow> self(this);
    QTimer::singleShot(0, this, [self]() {
        if (self)
            self->fitBubbles();
    });
}
