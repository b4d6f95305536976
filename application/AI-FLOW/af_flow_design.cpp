/*
 * Runs the designer page for one flow: it holds the flow's identity, palette, selection and
 * unsaved mark beside the dashboard with the elements. init() fetches the component definitions;
 * setState() then leads through updatePage() to checkparameter(), which takes over the arguments
 * and loads or creates the diagram. Palette drops, canvas callbacks and link edits alter the
 * dashboard or element data, set m_changed and redraw. saveflow() sends the document and clears
 * the mark, which leave() consults. Coroutines and dialog answers may come back after the page has
 * gone, so they hold a QPointer and test it first.
 */
#include "AI-FLOW/af_flow_design.h"

#include "AI-FLOW/af_flow_component.h"
#include "AI-FLOW/af_flow_element.h"
#include "AI-FLOW/af_flow_links.h"
#include "AI-FLOW/af_flow_menu.h"
#include "AI-FLOW/af_flow_test.h"
#include "AI-FLOW/qx_diagram/src/element_widget.h"
#include "AI-FLOW/qx_diagram/src/flow_chart.h"
#include "client/qx_api.h"
#include "common/qx_app_bar.h"
#include "common/qx_common.h"
#include "common/qx_elided_label.h"
#include "common/qx_font.h"
#include "common/qx_icons.h"
#include "common/qx_link_edit.h"
#include "common/qx_load_failure.h"
#include "common/qx_network_image.h"
#include "common/qx_overlay.h"
#include "common/qx_plain_text.h"
#include "common/qx_switch.h"
#include "common/qx_theme_style.h"
#include "shell/app_localizations.h"
#include "shell/theme_palette.h"
#include "state/root_state.h"

#include <QApplication>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

namespace {

// The header height is also the upper limit for drops in PaletteRow, and the palette width is the
// left limit in dropEntry(). The canvas starts 5 below the header.
constexpr int kHeaderHeight = 110;
constexpr int kCanvasTop = 115;
constexpr int kPaletteWidth = 280;

QString info()
{
    return zhEn("信息", "Information");
}

void setTextColour(QWidget *w, const QColor &colour)
{
    // Changes one role in a copy of the widget's palette, so its other colours stay as they were.
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, colour);
    w->setPalette(pal);
}

// The header band: its bottom line in the divider colour.
class HeaderBand : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), qx_theme::theme().backgroundColor);
        // Drawn after the background, which would otherwise cover the line.
        p.fillRect(QRect(0, height() - 1, width(), 1), qx_theme::theme().borderColor);
    }
};

// One palette row. Dragging it moves a picture of the row with the pointer, held where it was grasped; the release
// hands the entry and the window position of the picture's top-left corner to the page.
class PaletteRow : public QWidget
{
public:
    // The row keeps its own copy of the entry, so it does not depend on m_palette, which init()
    // replaces. Below, only m_entry may be read, as entry has been moved from.
    PaletteRow(AIFlowDesignHomepage *page, Json entry, QWidget *parent)
        : QWidget(parent), m_page(page), m_entry(std::move(entry))
    {
        setObjectName(QStringLiteral("paletteRow"));
        setFixedHeight(50);
        setCursor(Qt::OpenHandCursor);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(8, 0, 8, 0);
        row->setSpacing(8);
        auto *picture = new QX_NetworkImage(QSize(24, 24), this);
        picture->setObjectName(QStringLiteral("paletteImage"));
        picture->setAttribute(Qt::WA_TransparentForMouseEvents); // the whole row is the drag handle
        Tovik_API *api = page->api();
        // The picture's file name is the component type. Without a client there is no host to ask,
        // and the picture gets no address.
        if (api)
            picture->setUrl(api->scheme + QStringLiteral("://") + api->host + QStringLiteral("/img/") +
                            jStr(m_entry, "name") + QStringLiteral(".png"));
        row->addWidget(picture);
        auto *title = new QX_ElidedLabel(jStr(m_entry, "title"), this);
        title->setObjectName(QStringLiteral("paletteTitle"));
        title->setFont(qxPixelFont(19));
        setTextColour(title, qx_theme::theme().textColor);
        row->addWidget(title, 1);
    }
    const Json &entry() const { return m_entry; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(qx_theme::theme().borderColor, 1));
        p.setBrush(qx_theme::theme().backgroundColor);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return QWidget::mousePressEvent(event);
        // The grasp point in the row's own coordinates; mouseMoveEvent() subtracts it to keep the
        // picture under the same spot of the pointer.
        m_press = event->position().toPoint();
        m_pressed = true;
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!m_pressed)
            return;
        const QPoint at = event->position().toPoint();
        // The picture appears only once the pointer has gone the platform's drag distance, so a
        // plain click creates none and its release does nothing.
        if (!m_ghost && (at - m_press).manhattanLength() >= QApplication::startDragDistance()) {
            // A child of the page's body, not of the row, so that it can leave the palette's
            // scroll area without being clipped.
            m_ghost = new QLabel(m_page->body());
            m_ghost->setObjectName(QStringLiteral("paletteDragImage"));
            m_ghost->setPixmap(grab());
            m_ghost->setAttribute(Qt::WA_TransparentForMouseEvents);
            m_ghost->resize(size());
            m_ghost->show();
            m_ghost->raise();
            setCursor(Qt::ClosedHandCursor);
        }
        // With the pointer at (400, 300) in the body and the row grasped at (30, 10), the
        // picture's corner goes to (370, 290).
        if (m_ghost)
            m_ghost->move(m_page->body()->mapFromGlobal(event->globalPosition().toPoint()) - m_press);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        m_pressed = false;
        if (!m_ghost)
            return;
        QWidget *body = m_page->body();
        const QPoint pointer = body->mapFromGlobal(event->globalPosition().toPoint());
        // Read before the picture is deleted. The limits are tested with the pointer in body
        // coordinates, while the page receives the corner in window coordinates.
        const QPointF corner = body->mapTo(body->window(), m_ghost->pos());
        delete m_ghost;
        m_ghost = nullptr;
        setCursor(Qt::OpenHandCursor);
        // only the area under the header takes the drop
        if (pointer.y() >= kHeaderHeight && body->rect().contains(pointer))
            m_page->dropEntry(m_entry, corner);
    }
    // A row hidden in the middle of a drag may get no release, and its picture, being a child of
    // the body, would stay on view.
    void hideEvent(QHideEvent *) override
    {
        delete m_ghost;
        m_ghost = nullptr;
        m_pressed = false;
    }

private:
    AIFlowDesignHomepage *m_page;
    Json m_entry;
    QPoint m_press;
    bool m_pressed = false;
    // Null except during a drag, so it also tells mouseReleaseEvent() whether there is anything to
    // drop.
    QLabel *m_ghost = nullptr;
};

} // namespace

// The order of construction matters: applyTheme() and setState() touch the header, the palette
// column, the canvas and the floating buttons without creating them, so both run only after all of
// these exist.
AIFlowDesignHomepage::AIFlowDesignHomepage(Tovik_API *api, bool editable, const FlowDesignerArgs &args, QWidget *parent)
    : QWidget(parent), m_api(api), m_editable(editable), m_args(args), m_testState(std::make_unique<FlowTestState>())
{
    setObjectName(QStringLiteral("AIFlowDesignHomepage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_appBar = new QX_AppBar(QStringLiteral("AI Flow"), true, this);
    // The app bar keeps the hook, so it gets a guarded pointer instead of this.
    QPointer<AIFlowDesignHomepage> self(this);
    m_appBar->setLeaveHook([self]() { return leaveHook(self); });
    layout->addWidget(m_appBar);
    // The Back key goes to the app bar instead of closing the page here, so there is one way out.
    auto *back = new QShortcut(QKeySequence::Back, this);
    connect(back, &QShortcut::activated, this, [this] { m_appBar->goBack(); });

    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("designerBody"));
    // The body has no layout because its children overlap; the filter calls placeChildren() when
    // the body is shown or resized.
    m_body->installEventFilter(this);
    layout->addWidget(m_body, 1);

    buildHeader();
    auto *paletteScroll = new QScrollArea(m_body);
    paletteScroll->setObjectName(QStringLiteral("palette"));
    paletteScroll->setFrameShape(QFrame::NoFrame);
    paletteScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    paletteScroll->setWidgetResizable(true);
    qx_style::applyScrollBar(paletteScroll->verticalScrollBar()); // the kit's thin bar in both looks
    auto *rows = new QWidget;
    m_paletteRows = new QVBoxLayout(rows);
    m_paletteRows->setContentsMargins(8, 8, 8, 8);
    m_paletteRows->setSpacing(8);
    // The stretch stays the last item of the column. buildPalette() relies on it: it clears down
    // to one item and inserts rows in front of it.
    m_paletteRows->addStretch(1);
    paletteScroll->setWidget(rows);
    m_paletteColumn = paletteScroll;

    FlowChartCallbacks cb;
    cb.elementBuilder = [this](QWidget *view, const ElementPtr &element) { return buildcomponent(view, element); };
    // a zoom keeps the element views and what their editors hold
    cb.elementRescaler = [this](QWidget *content, const ElementPtr &) {
        auto *view = qobject_cast<FlowElementView *>(content);
        // The result tells the chart whether the content was one of the page's own views and could
        // be rescaled in place.
        if (view)
            view->rescale(m_dashboard->zoomFactor());
        return view != nullptr;
    };
    cb.onNewConnection = [this](const ElementPtr &source, const ElementPtr &target) {
        return onNewConnection(source, target);
    };
    cb.onElementPressed = [this](QWidget *, QPointF, const ElementPtr &element) { updateElementSelected(element); };
    cb.onElementLongPressed = [this](QWidget *, QPointF, const ElementPtr &element) { updateElementSelected(element); };
    cb.onDashboardTapped = [](QWidget *, QPointF pos) { qDebug() << "onDashboardTapped" << pos; };
    cb.onHandlerPressed = [](QWidget *, QPointF pos, Handler, const ElementPtr &) {
        qDebug() << "onHandlerPressed" << pos;
    };
    cb.onHandlerLongPressed = [](QWidget *, QPointF pos, Handler, const ElementPtr &) {
        qDebug() << "onHandlerLongPressed" << pos;
    };
    // a moved or resized element changes the saved document
    cb.onElementChanged = [this](const ElementPtr &) { m_changed = true; };
    m_chart = new FlowChart(m_dashboard, std::move(cb), m_body);
    m_chart->setObjectName(QStringLiteral("flowChart"));
    // The canvas was created after the header and would lie above it.
    m_header->raise();
    buildButtons();

    connect(&rootStore(), &RootStore::changed, this, &AIFlowDesignHomepage::applyTheme);
    applyTheme();
    setState();
    // Started, not awaited: the page shows at once and init() redraws it when the definitions are
    // there. Without a client there is nothing to wait for.
    if (m_api)
        init();
    else
        m_ready = true;
}

// The canvas and the test window go here and not with the other child widgets: QWidget's
// destructor runs only after this class's members, such as m_testState, have been destroyed.
AIFlowDesignHomepage::~AIFlowDesignHomepage()
{
    // the canvas's views call back into the page while they go; the test window works on the page's test state
    delete m_chart;
    m_chart = nullptr;
    delete m_testWindow;
    m_testWindow = nullptr;
}

// ---- building ----------------------------------------------------------------------------------------------------

void AIFlowDesignHomepage::buildHeader()
{
    m_header = new HeaderBand(m_body);
    m_header->setObjectName(QStringLiteral("designerHeader"));
    auto *row = new QHBoxLayout(m_header);
    row->setContentsMargins(16, 8, 16, 9);
    row->setSpacing(0);
    auto *names = new QVBoxLayout;
    names->setSpacing(0);
    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(0);
    m_nameLabel = qx::plainLabel(QString(), m_header);
    m_nameLabel->setObjectName(QStringLiteral("flowName"));
    m_nameLabel->setFont(qxPixelFont(32, true));
    nameRow->addWidget(m_nameLabel);
    // The edit button and the two switches exist only on an editable page. Code that uses them
    // later has to test for them, as updateHeader() does with m_publish and applyTheme() with the
    // edit button.
    if (m_editable) {
        auto *edit = new QToolButton(m_header);
        edit->setObjectName(QStringLiteral("editFlowName"));
        edit->setAutoRaise(true);
        edit->setFixedSize(48, 48);
        edit->setIconSize(QSize(24, 24));
        edit->setCursor(Qt::PointingHandCursor);
        connect(edit, &QToolButton::clicked, this, [this] { openNameEditor(); });
        nameRow->addWidget(edit);
    }
    nameRow->addStretch(1);
    names->addStretch(1);
    names->addLayout(nameRow);
    m_aliasLabel = qx::plainLabel(QString(), m_header);
    m_aliasLabel->setObjectName(QStringLiteral("flowAlias"));
    names->addWidget(m_aliasLabel);
    names->addStretch(1);
    row->addLayout(names);
    m_address = new QX_ElidedLabel(QString(), m_header);
    m_address->setObjectName(QStringLiteral("callAddress"));
    m_address->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The address takes the width left over and may shrink to nothing, so a long one is shortened
    // instead of pushing the buttons out.
    m_address->setMinimumWidth(0);
    row->addWidget(m_address, 1);
    row->addSpacing(8);
    m_copy = new QToolButton(m_header);
    m_copy->setObjectName(QStringLiteral("copyAddress"));
    m_copy->setAutoRaise(true);
    m_copy->setFixedSize(24, 24);
    m_copy->setIconSize(QSize(24, 24));
    m_copy->setCursor(Qt::PointingHandCursor);
    connect(m_copy, &QToolButton::clicked, this, [this] { copymsg(callAddress(), this); });
    row->addWidget(m_copy);
    if (m_editable) {
        // Adds a label and a switch to the row and returns the switch. The label's object name is
        // the switch's with "Label" added, such as "publishSwitchLabel".
        const auto addSwitch = [&](const QString &text, const char *name) {
            row->addSpacing(8);
            auto *label = new QLabel(text, m_header);
            label->setObjectName(QLatin1String(name) + QStringLiteral("Label"));
            row->addWidget(label);
            auto *sw = new QX_Switch(false, m_header);
            sw->setObjectName(QLatin1String(name));
            row->addWidget(sw);
            return sw;
        };
        m_publish = addSwitch(zhEn("发布", "Publish"), "publishSwitch");
        m_public = addSwitch(zhEn("公开", "Make Public"), "publicSwitch");
        connect(m_publish, &QX_Switch::toggled, this, [this](bool on) { setPublish(on); });
        connect(m_public, &QX_Switch::toggled, this, [this](bool on) { setMakePublic(on); });
    }
    row->addSpacing(8);
    // The menu reaches the page only through these hooks. The name is asked for at the time of
    // use, so a rename is picked up, and writing a document goes through withPlainLook().
    FlowMenuHooks hooks;
    hooks.flowName = [this] { return m_name; };
    hooks.plainLook = [this](const std::function<void()> &write) { withPlainLook(write); };
    hooks.imported = [this] { imported(); };
    QToolButton *menu = getflowmenu(m_dashboard.get(), hooks, m_header);
    menu->setObjectName(QStringLiteral("flowMenu"));
    row->addWidget(menu);
}

void AIFlowDesignHomepage::openNameEditor()
{
    QPointer<AIFlowDesignHomepage> self(this);
    const FlowNameAlias initial{m_name, m_alias, m_description};
    // Runs when the user confirms. The new names are taken over first, because saveflow() reads
    // them from the page before it first waits.
    editFlowNameandAlias(this, m_api, m_flowtype, initial, [self](const FlowNameAlias &chosen) {
        if (!self)
            return;
        self->m_name = chosen.name;
        self->m_alias = chosen.alias;
        self->m_description = chosen.description;
        self->saveflow(); // not awaited: it redraws when the attempt is over
        self->setState();
    });
}

void AIFlowDesignHomepage::buildButtons()
{
    m_buttons = new QWidget(m_body);
    m_buttons->setObjectName(QStringLiteral("floatingButtons"));
    auto *column = new QVBoxLayout(m_buttons);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // The stretch pushes the buttons to the lower end of the column. Four buttons of 56 with three
    // gaps of 10 take 254 of the 300 that placeChildren() gives them.
    column->addStretch(1);
    const auto add = [&](const char *name, const char *icon, const QString &tip, std::function<void()> action) {
        auto *b = new QToolButton(m_buttons);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(tip);
        b->setFixedSize(56, 56);
        b->setIconSize(QSize(24, 24));
        b->setIcon(qxIcon(QLatin1String(icon), Qt::white));
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QStringLiteral("QToolButton { background: #2196F3; border: none; border-radius: 16px; }"
                                        "QToolButton:hover { background: #1E88E5; }"
                                        "QToolButton:pressed { background: #1976D2; }"));
        connect(b, &QToolButton::clicked, this, [action = std::move(action)] { action(); });
        column->addWidget(b);
    };
    add("zoomIn", "zoom_in", zhEn("放大", "Zoom In"), [this] { zoomIn(); });
    add("zoomOut", "zoom_out", zhEn("刷新", "Refresh"), [this] { zoomOut(); });
    if (m_editable)
        add("save", "save", zhEn("保存", "Save"), [this] { saveflow(); }); // redraws when the attempt is over
    add("debug", "bug_report", zhEn("调试", "Debug"), [this] { openTestWindow(); });
}

QToolButton *AIFlowDesignHomepage::floatingButton(const QString &objectName) const
{
    return m_buttons->findChild<QToolButton *>(objectName);
}

void AIFlowDesignHomepage::buildPalette()
{
    // rows from the third entry on: the first two are the flow's fixed input and output
    while (m_paletteRows->count() > 1) {
        // takeAt() hands the item over, and deleting a layout item does not delete its widget, so
        // both are deleted here.
        QLayoutItem *item = m_paletteRows->takeAt(0);
        delete item->widget();
        delete item;
    }
    QWidget *rows = m_paletteRows->parentWidget();
    if (!m_paletteFailed.isEmpty()) {
        // why the components could not be loaded, with a retry, where they would be
        auto *failure = new QX_LoadFailure(rows);
        failure->setObjectName(QStringLiteral("paletteFailure"));
        failure->setReason(m_paletteFailed);
        connect(failure, &QX_LoadFailure::retry, this, [this]() { init(); }); // not awaited
        m_paletteRows->insertWidget(0, failure);
    }
    // Each row goes in just before the closing stretch, which keeps the palette's order. With
    // fewer than three entries the loop does not run.
    for (size_t i = 2; i < m_palette.size(); ++i)
        m_paletteRows->insertWidget(m_paletteRows->count() - 1, new PaletteRow(this, m_palette[i], rows));
    // updatePage() rebuilds the column when this differs from the palette's size. Setting it to -1
    // forces a rebuild, since no size equals that.
    m_paletteShown = int(m_palette.size());
}

// Places the body's children by hand. For a body of 1280 x 800 the canvas is 1000 x 685 at (280,
// 115) and the buttons start at (1200, 476). The test window is raised last and so lies above the
// buttons.
void AIFlowDesignHomepage::placeChildren()
{
    const int w = m_body->width();
    const int h = m_body->height();
    m_header->setGeometry(0, 0, w, kHeaderHeight);
    // The lower bound of 0 keeps a very small body from producing negative sizes.
    m_paletteColumn->setGeometry(0, kCanvasTop, kPaletteWidth, qMax(0, h - kCanvasTop));
    m_chart->setGeometry(kPaletteWidth, kCanvasTop, qMax(0, w - kPaletteWidth), qMax(0, h - kCanvasTop));
    const int buttonsHeight = 300;
    m_buttons->setGeometry(w - 56 - 24, h - buttonsHeight - 24, 56, buttonsHeight);
    m_buttons->raise();
    if (m_testWindow) {
        m_testWindow->setGeometry(w - 600 - 16, 105, 600, qMax(0, h - 105 - 16));
        m_testWindow->raise();
    }
}

bool AIFlowDesignHomepage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_body && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        placeChildren();
    // The event is only watched, so the body still handles it itself.
    return QWidget::eventFilter(watched, event);
}

void AIFlowDesignHomepage::applyTheme()
{
    const qx_theme_color &c = qx_theme::theme();
    setPalette(appThemePalette());
    setAutoFillBackground(true);
    QPalette pal = m_paletteColumn->palette();
    pal.setColor(QPalette::Window, c.backgroundColor);
    m_paletteColumn->setPalette(pal);
    m_paletteColumn->setAutoFillBackground(true);
    m_paletteRows->parentWidget()->setPalette(pal);
    m_paletteRows->parentWidget()->setAutoFillBackground(true);
    m_copy->setIcon(qxIcon(QStringLiteral("copy"), c.textColor, 24));
    if (auto *edit = m_header->findChild<QToolButton *>(QStringLiteral("editFlowName")))
        edit->setIcon(qxIcon(QStringLiteral("edit"), c.textColor, 24));
    for (QLabel *l : m_header->findChildren<QLabel *>())
        setTextColour(l, c.textColor);
    m_paletteShown = -1; // the rows take the look's colours when made
    // Before the views are rebuilt, so that they are made with the new divider colour on their
    // borders.
    colourSelection();
    // the element views take the look's colours when they are built
    m_chart->rebuildAll();
    setState();
}

// ---- state -------------------------------------------------------------------------------------------------------

QString AIFlowDesignHomepage::callAddress() const
{
    // The address ends after "/flow/" until checkparameter() has set the call id.
    if (!m_api)
        return QStringLiteral("://") + QStringLiteral("/flow/") + m_callid;
    return m_api->scheme + QStringLiteral("://") + m_api->host + QStringLiteral("/flow/") + m_callid;
}

// The page's general redraw after a change of state. The canvas comes last because updatePage()
// may load or create the elements that it shows.
void AIFlowDesignHomepage::setState()
{
    updatePage();
    if (m_chart)
        m_chart->redraw();
}

void AIFlowDesignHomepage::elementEdited(const ElementPtr &element)
{
    m_changed = true;
    // that element's view shows the stored values anew; the others stay as they are
    if (m_chart && element)
        m_chart->refreshElement(*element);
    setState();
}

void AIFlowDesignHomepage::updatePage()
{
    // First, because it may set the name, flow type and call id that updateHeader() displays.
    checkparameter();
    updateHeader();
    if (m_paletteShown != int(m_palette.size()))
        buildPalette();
    if (QToolButton *save = floatingButton(QStringLiteral("save")))
        save->setVisible(m_editable);
    // The floating buttons make way for the test window, which covers the same right-hand side.
    m_buttons->setVisible(!m_testWindowOpen);
    if (m_testWindow) {
        m_testWindow->setVisible(m_testWindowOpen);
        // the form follows the input component's parameters
        if (m_testWindowOpen)
            m_testWindow->refresh();
    }
}

void AIFlowDesignHomepage::updateHeader()
{
    qx::setPlainText(m_nameLabel, m_name);
    qx::setPlainText(m_aliasLabel, m_alias);
    m_address->setFullText(callAddress());
    if (m_publish) {
        // Without the blockers, setting the switches would run setPublish() and setMakePublic() as
        // if the user had toggled them: showing a SHARED flow would turn the publish switch on and
        // set its type back to PUBLISHED.
        const QSignalBlocker a(m_publish);
        const QSignalBlocker b(m_public);
        // One text holds both switches: empty means both off, "PUBLISHED" only the first on,
        // "SHARED" both on. The second is disabled while the type is empty, as only a published
        // flow can be made public.
        const bool shared = m_flowtype == QLatin1String("SHARED");
        m_publish->setChecked(shared || m_flowtype == QLatin1String("PUBLISHED"));
        m_public->setChecked(shared);
        m_public->setEnabled(!m_flowtype.isEmpty());
    }
}

// Runs on each updatePage(), so each part takes effect once: the identity by its flag, stored
// content by m_contentLoaded, and a new flow by its call id, which stays empty until the flow has
// been set up.
void AIFlowDesignHomepage::checkparameter()
{
    const FlowDesignerArgs &a = m_args;
    // The identity is taken once: an alias or description the user empties stays empty.
    if (!m_identityTaken) {
        m_name = a.name;
        m_flowtype = a.flowtype;
        m_alias = a.flowalias;
        m_description = a.description;
        m_identityTaken = true;
    }
    const auto load = [this](const QString &content) {
        if (content.trimmed().isEmpty())
            return; // a flow without content yet: an empty diagram
        const DocumentResult read = m_dashboard->loadDashboardFromString(content);
        if (read.ok()) {
            colourSelection(); // a document stored with a selection look shows none
            return;
        }
        qWarning().noquote() << "flow content cannot be read:" << read.error->toString();
        QPointer<AIFlowDesignHomepage> self(this);
        // Shown from the event loop, because this code runs in the middle of a page update.
        QTimer::singleShot(0, this, [self] {
            if (self)
                ShowMessage(info(), zhEn("流程内容无法读取", "The flow's content cannot be read"), false, nullptr,
                            self);
        });
    };
    if (!a.isnew) {
        m_callid = a.callid;
        // Loaded once: a diagram whose elements were all deleted stays empty.
        if (!m_contentLoaded && m_dashboard->elements.isEmpty()) {
            m_contentLoaded = true;
            load(a.content);
            // Loading stored content is no edit, so leaving straight away does not ask.
            m_changed = false;
        }
        return;
    }
    // A new flow waits for the palette, since its first elements are made from it. init() calls
    // setState() again once the definitions have arrived.
    if (!m_callid.isEmpty() || m_palette.empty())
        return;
    // Must be set before addElement(), which comes back here through updateElementSelected() and
    // updatePage(). With the id still empty, that inner call would start creating the diagram
    // again, without end.
    m_callid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_changed = true;
    if (a.content.isEmpty()) {
        // makeComponentElement() takes (350, 150) off these positions, so the two elements are
        // centred at (200, 200) and (900, 200), side by side.
        addElement(m_palette[0], QPointF(550, 350));
        if (m_palette.size() > 1)
            addElement(m_palette[1], QPointF(1250, 350));
    } else if (m_dashboard->elements.isEmpty()) {
        load(a.content);
        // Content taken over from elsewhere may name knowledge bases or flows that this user does
        // not have; the choices are refreshed once the lists have been loaded.
        updatecomponentDef();
    }
}

// Finds a definition by component type, which the palette entries carry as "name". The result
// points into m_palette and is valid only until init() replaces the palette; it is null for an
// unknown type.
const Json *AIFlowDesignHomepage::getbasecomponent(const QString &type) const
{
    const std::string t = toStd(type);
    for (const Json &entry : m_palette)
        if (entry.value("name", std::string()) == t)
            return jFind(entry, "data");
    return nullptr;
}

// Gives the whole record of the first flow with this name, or nullopt when there is no client or
// no such flow.
std::optional<Json> AIFlowDesignHomepage::getflowcallid(const QString &name) const
{
    if (!m_api)
        return std::nullopt;
    for (const FlowRow &flow : m_api->flowList)
        if (flow.text(FlowRow::Name) == name)
            return flow.record();
    return std::nullopt;
}

// The selection is an index, not a pointer, so code that removes or replaces elements must set it
// anew. An index outside the list counts as no selection.
ElementPtr AIFlowDesignHomepage::selectedElement() const
{
    if (m_selectedIndex < 0 || m_selectedIndex >= m_dashboard->elements.size())
        return nullptr;
    return m_dashboard->elements[m_selectedIndex];
}

void AIFlowDesignHomepage::updateElementSelected(const ElementPtr &element)
{
    // Taken before the index changes, because the old selection's view has to lose its border and
    // toolbar. A null element clears the selection.
    const ElementPtr before = selectedElement();
    m_selectedIndex = element ? int(m_dashboard->findElementIndexById(element->id)) : -1;
    colourSelection();
    // updatePage() and not setState(): the canvas as a whole need not be redrawn for two changed
    // views.
    updatePage();
    // only the views of the old and the new selection change (their border and toolbar)
    const ElementPtr now = selectedElement();
    if (!m_chart)
        return;
    const auto restyle = [this](const FlowElement &element) {
        ElementWidget *view = m_chart->viewOf(element);
        if (view && !view->hasContent())
            return; // off the canvas: built with the selection when it comes onto it
        // A view of the page's own kind is restyled in place, which keeps what its editors hold;
        // otherwise the element is built again.
        if (auto *content = view ? qobject_cast<FlowElementView *>(view->content()) : nullptr)
            content->showSelection();
        else
            m_chart->rebuildElement(element);
    };
    // Selecting the selected element again restyles it once, not twice.
    if (before && before != now)
        restyle(*before);
    if (now)
        restyle(*now);
}

namespace {
constexpr Argb kSelectedBorder = 0xFF2196F3;
} // namespace

void AIFlowDesignHomepage::colourSelection()
{
    // the selected element has a blue border of 2, the others the divider colour and 1; an element that has them
    // already is left alone (each change redraws its view)
    const Argb divider = qx_theme::theme().borderColor.rgba();
    const QList<ElementPtr> &elements = m_dashboard->elements;
    for (qsizetype i = 0; i < elements.size(); ++i) {
        FlowElement &e = *elements[i];
        const bool selected = i == m_selectedIndex;
        const double thickness = selected ? 2 : 1;
        const Argb colour = selected ? kSelectedBorder : divider;
        if (e.borderThickness != thickness)
            e.setBorderThickness(thickness);
        if (e.borderColor != colour)
            e.setBorderColor(colour);
    }
}

// write must take the document before it returns, since zoom and selection look are put back right
// after it. A view at zoom 1.2 is set to 1 for the writing and then to 1.2 again.
void AIFlowDesignHomepage::withPlainLook(const std::function<void()> &write)
{
    // A document holds positions and sizes at zoom 1, whatever the view's zoom (a file written at another zoom
    // would bring its elements back shrunken or grown); the view goes back to its zoom at once.
    const double zoom = m_dashboard->zoomFactor();
    if (zoom != 1)
        m_dashboard->setZoomFactor(1);
    // the selection is the page's, not the flow's: a document never carries its look
    const ElementPtr selected = selectedElement();
    if (!selected) {
        write();
    } else {
        const Argb colour = selected->borderColor;
        const double thickness = selected->borderThickness;
        // The fields are set directly and not through the setters, so the selected element's view
        // is not redrawn for a change that lasts only while writing.
        selected->borderColor = qx_theme::theme().borderColor.rgba();
        selected->borderThickness = 1;
        write();
        selected->borderColor = colour;
        selected->borderThickness = thickness;
    }
    if (zoom != 1)
        m_dashboard->setZoomFactor(zoom);
}

void AIFlowDesignHomepage::imported()
{
    // the diagram is another: no element is selected, and none looks selected; the flow has changed
    m_changed = true;
    // Left as it was, the index would mark whichever imported element now stands at that place.
    m_selectedIndex = -1;
    colourSelection();
    setState();
}

// ---- start, palette and creation ---------------------------------------------------------------------------------

QCoro::Task<> AIFlowDesignHomepage::init()
{
    QPointer<AIFlowDesignHomepage> self(this);
    // Keeps a retry from starting a second request while one is under way.
    if (m_paletteLoading || !m_api)
        co_return;
    m_paletteLoading = true;
    // the client's getcomponentdef answers a failure with an empty list, which would look like no components
    const QString path = QStringLiteral("/getcomponentdef");
    QCoro::Task<ObjectReply> loading = m_api->fetchObject(path);
    const ObjectReply fetched = co_await loading;
    if (!self)
        co_return;
    m_paletteLoading = false;
    const std::optional<Json> &reply = fetched.reply;
    const bool loaded = !fetched.failure.failed();
    if (!loaded && m_api)
        m_api->keepMessage(reply);
    m_paletteFailed = loaded || !m_api ? QString() : QX_LoadFailure::reasonOf(fetched.failure);
    m_paletteShown = -1; // the column shows the components or the failure
    const Json definitions = loaded ? jArray(*reply, "data") : Json::array();
    // After a failure or an empty answer the palette held so far stays in use.
    if (definitions.is_array() && !definitions.empty()) {
        m_palette = Json::array();
        for (const Json &definition : definitions)
            if (definition.is_object())
                m_palette.push_back(FlowComponent::makePaletteEntry(definition));
        QCoro::Task<> refreshing = updatecomponentDef();
        // Awaited so that the knowledge bases are loaded before the page is called ready. When
        // that load succeeds, the first elements of a new flow are created with the choices
        // already known.
        co_await refreshing;
        if (!self)
            co_return;
    }
    // Set after a failed load too: ready means that the attempt is over, not that there are
    // components.
    m_ready = true;
    setState();
}

void AIFlowDesignHomepage::dropEntry(const Json &entry, QPointF windowPos)
{
    // An entry without a title is ignored without a message, while a drop on a page that is not
    // editable is explained to the user.
    if (!entry.is_object() || !entry.contains("title"))
        return;
    if (!m_editable) {
        ShowMessage(info(), zhEn("不能修改flow", "Cannot modify flow"), false, nullptr, this);
        return;
    }
    // The position is the upper left corner of the dragged picture. Left of 280 it still lies over
    // the palette, and the drop is taken as called off.
    if (windowPos.x() < kPaletteWidth)
        return;
    addElement(entry, windowPos);
    m_changed = true;
    setState();
}

void AIFlowDesignHomepage::addElement(const Json &entry, QPointF windowPos)
{
    FlowComponent::ChoiceLists lists;
    if (m_api) {
        lists.knowledgeBases = FlowComponent::knowledgeBaseTitles(m_api->qaList);
        lists.flows = FlowComponent::ownFlowNames(m_api->flowList, m_name);
    }
    // The count is read before the element is added: the third element gets the text "2" and a
    // name ending in 3.
    const ElementPtr element = FlowComponent::makeComponentElement(entry, m_dashboard->elements.size(), windowPos,
                                                                   qx_theme::theme().backgroundColor.rgba(), lists);
    m_dashboard->addElement(element);
    // The new element becomes the selection, which also updates the page; checkparameter() depends
    // on this when it creates the first elements.
    updateElementSelected(m_dashboard->elements.last());
}

QCoro::Task<> AIFlowDesignHomepage::updatecomponentDef()
{
    QPointer<AIFlowDesignHomepage> self(this);
    if (!m_api)
        co_return;
    QCoro::Task<Loaded> loading = m_api->getqalist();
    const Loaded ok = co_await loading;
    // A failed load leaves the elements alone. Refreshing with an empty list would replace each
    // chosen knowledge base with the "none" entry.
    if (!self || !ok)
        co_return;
    FlowComponent::ChoiceLists lists;
    lists.knowledgeBases = FlowComponent::knowledgeBaseTitles(m_api->qaList);
    lists.flows = FlowComponent::ownFlowNames(m_api->flowList, m_name);
    const QString none = zhEn("没有知识库", "No Knowledge Base");
    const auto definitionOf = [this](const QString &type) { return getbasecomponent(type); };
    // The loop runs over a copy of the list, whose shared pointers keep the elements alive
    // whatever the redraws do to the original.
    const QList<ElementPtr> elements = m_dashboard->elements;
    for (const ElementPtr &e : elements) {
        const Json before = e->data;
        FlowComponent::refreshComponentData(e->data, definitionOf, lists, none);
        // only the views whose choices changed are built again
        if (e->data != before && m_chart)
            m_chart->refreshElement(*e);
    }
    setState();
}

// ---- buttons and switches ----------------------------------------------------------------------------------------

void AIFlowDesignHomepage::zoomIn()
{
    // From 1 the steps are 1.2, 1.44, 1.728 and then 2.0, where 2.0736 is cut off.
    m_dashboard->setZoomFactor(std::min(m_dashboard->zoomFactor() * 1.2, 2.0));
}

void AIFlowDesignHomepage::zoomOut()
{
    // From the upper limit the way down is 1.667, 1.389 and so on, not the values passed on the
    // way up.
    m_dashboard->setZoomFactor(m_dashboard->zoomFactor() / 1.2);
}

void AIFlowDesignHomepage::setPublish(bool on)
{
    if (!m_editable)
        return;
    // Switching off clears "SHARED" as well, so an unpublished flow is not left public. The change
    // stays on the page until saveflow() sends it.
    m_flowtype = on ? QStringLiteral("PUBLISHED") : QString();
    m_changed = true;
    setState();
}

void AIFlowDesignHomepage::setMakePublic(bool on)
{
    if (!m_editable || m_flowtype.isEmpty())
        return;
    // Switching off goes back to published, not to private.
    m_flowtype = on ? QStringLiteral("SHARED") : QStringLiteral("PUBLISHED");
    m_changed = true;
    setState();
}

void AIFlowDesignHomepage::openTestWindow()
{
    if (!m_testWindow) {
        // Created at the first opening and only hidden afterwards. The call id is passed as a
        // function, so the window gets the current one at each use.
        m_testWindow = new FlowTestWindow(
            m_api, m_testState.get(), m_dashboard.get(), [this] { return m_callid; }, m_body);
        m_testWindow->setObjectName(QStringLiteral("flowTestWindow"));
        connect(m_testWindow, &FlowTestWindow::closeRequested, this, [this] {
            m_testWindowOpen = false;
            setState();
        });
        // The input component's key-value list edits a copy of its records: it is made again from the data, or an
        // edit there would write back the records without what was typed here.
        connect(m_testWindow, &FlowTestWindow::inputWritten, this, [this](const ElementPtr &element) {
            if (m_chart && element)
                m_chart->refreshElement(*element);
        });
    }
    m_testWindowOpen = true;
    m_testWindow->refresh();
    // A window created just now has no geometry, and no resize of the body is due that would place
    // it.
    placeChildren();
    setState();
    // opened again, it shows the last answer as a run left it
    m_testWindow->scrollToEnd();
}

QCoro::Task<bool> AIFlowDesignHomepage::saveflow()
{
    QPointer<AIFlowDesignHomepage> self(this);
    if (!m_api)
        co_return false;
    QString content;
    withPlainLook([&content, this] { content = m_dashboard->prettyJson(); });
    // Copies in the coroutine's frame, so that changes made on the page during the request do not
    // touch what is being sent.
    const QString callid = m_callid;
    const QString name = m_name;
    const QString alias = m_alias;
    const QString description = m_description;
    const QString flowtype = m_flowtype;
    QCoro::Task<bool> sending = m_api->updateflow(callid, name, content, alias, description, flowtype);
    const bool ok = co_await sending;
    if (!self)
        co_return ok;
    if (ok) {
        // Brings the client's flow list up to date with the saved name and type. Its result is not
        // tested: the flow has been saved whether or not the list loads.
        QCoro::Task<Loaded> reloading = m_api->getflowlist();
        co_await reloading;
        if (!self)
            co_return ok;
        ShowToast(zhEn("保存Flow成功", "Flow saved successfully"), this);
        m_changed = false;
    } else {
        // the changes are not on the service: the mark stays, so leaving still asks
        ShowFailureToast(zhEn("保存Flow失败", "Failed to save Flow"), this);
    }
    // Counts attempts, failed ones included.
    ++m_saves;
    setState();
    co_return ok;
}

// ---- leaving -----------------------------------------------------------------------------------------------------

QCoro::Task<bool> AIFlowDesignHomepage::leaveHook(QPointer<AIFlowDesignHomepage> self)
{
    // The pointer is passed by value and so lives in the coroutine's frame. A page that has gone
    // has nothing to ask, and leaving goes ahead.
    if (!self)
        co_return true;
    QCoro::Task<bool> asking = self->leave();
    const bool go = co_await asking;
    co_return go;
}

QCoro::Task<bool> AIFlowDesignHomepage::leave()
{
    QPointer<AIFlowDesignHomepage> self(this);
    if (!m_changed || !m_editable) {
        // The result tells the flow list whether it may have to reload. It is true even without
        // open changes, since the flow may have been saved earlier during the visit.
        m_appBar->setBackResult(true);
        co_return true;
    }
    const QString title = info();
    const QString text = zhEn("Flow已经改变，是否保存", "Flow has changed, save it?");
    QCoro::Task<std::optional<MessageResult>> asking = showMessageAsync(title, text, true, this, true);
    const std::optional<MessageResult> answer = co_await asking;
    // No answer and 0 both stay on the page, 2 leaves without saving, and other answers save
    // first.
    if (!self || !answer || *answer == 0)
        co_return false;
    if (*answer == 2) {
        m_appBar->setBackResult(false);
        co_return true;
    }
    QCoro::Task<bool> saving = saveflow();
    const bool saved = co_await saving;
    if (!self || !saved)
        co_return false; // a failed save stays on the page with its changes
    m_appBar->setBackResult(true);
    co_return true;
}

// ---- links and the element toolbar -------------------------------------------------------------------------------

bool AIFlowDesignHomepage::onNewConnection(const ElementPtr &source, const ElementPtr &target)
{
    if (!source || !target)
        return false;
    const FlowLinks::Refusal refusal = FlowLinks::checkNewLink(*source, *target);
    // Drawing an existing link again is refused without a message; the other refusals are
    // explained.
    if (refusal == FlowLinks::Refusal::Duplicate)
        return false;
    if (refusal != FlowLinks::Refusal::None) {
        ShowMessage(info(), FlowLinks::refusalText(refusal), false, nullptr, this);
        return false;
    }
    // The mappings run parallel to the element's outgoing links: entry i belongs to next[i]. An
    // accepted link therefore appends its entry here, empty at first, and a refused one must not.
    Json &list = FlowLinks::mappings(source->data);
    list.push_back(Json::object());
    m_changed = true;
    // The editor opens on the entry just added, index 2 for a third link. The link is accepted
    // whatever the user does in the editor.
    CallLinkEdit(source, target, qsizetype(list.size()) - 1);
    return true;
}

// The elements are taken by value: the shared pointers keep them alive while the editor is open,
// even if they are deleted from the diagram.
QCoro::Task<> AIFlowDesignHomepage::CallLinkEdit(ElementPtr source, ElementPtr target, qsizetype index)
{
    QPointer<AIFlowDesignHomepage> self(this);
    if (!source || !target)
        co_return;
    const QStringList outputs = FlowLinks::outputKeys(source->data);
    const QStringList inputs = FlowLinks::inputKeys(target->data);
    if (outputs.isEmpty() || inputs.isEmpty()) {
        ShowMessage(info(), zhEn("没有可以编辑的参数映射", "No editable parameter mapping"), false, nullptr, this);
        co_return;
    }
    // The editor works on a copy that this coroutine holds until editing ends, so the element's
    // own mapping changes only through done.
    auto mapping = std::make_shared<Json>(FlowLinks::mappingCopy(source->data, index));
    const std::function<void(Json)> done = [self, source, index](Json result) {
        // An empty result leaves the stored mapping as it is and does not mark the flow as
        // changed.
        if (!self || !result.is_object() || result.empty())
            return;
        FlowLinks::storeMapping(source->data, index, result);
        self->m_changed = true;
        self->setState();
    };
    QWidget *context = this;
    QCoro::Task<> editing = ShowLinkEdit(outputs, inputs, mapping.get(), done, context);
    co_await editing;
}

void AIFlowDesignHomepage::editMapping(const ElementPtr &element)
{
    if (!element)
        return;
    if (element->next.isEmpty()) {
        ShowMessage(info(),
                    zhEn("组件没有链接其他组件，不能编辑参数映射表",
                         "The component is not linked to other components and cannot edit the parameter mapping table"),
                    false, nullptr, this);
        return;
    }
    // With a single link there is nothing to choose, and its mapping is the first.
    if (element->next.size() == 1) {
        if (const ElementPtr target = m_dashboard->findElementById(element->next[0].elementId))
            CallLinkEdit(element, target, 0);
        return;
    }
    QStringList options;
    QStringList targets;
    for (const ConnectionParams &c : std::as_const(element->next)) {
        const ElementPtr target = m_dashboard->findElementById(c.elementId);
        // A link whose target is not found still gets a line, so that the chosen line number
        // remains the index of the link and its mapping.
        options << FlowComponent::dataTitle(element->data) + QStringLiteral(" ----> ") +
                       (target ? FlowComponent::dataTitle(target->data) : QString());
        targets << c.elementId;
    }
    QPointer<AIFlowDesignHomepage> self(this);
    showOptionsDialog(
        zhEn("选择链接编辑", "Select Link to Edit"), options,
        [self, element, targets](int i) {
            if (!self || i < 0 || i >= targets.size())
                return;
            // Looked up again by id, because the diagram may have changed while the choice was
            // open.
            if (const ElementPtr target = self->m_dashboard->findElementById(targets[i]))
                self->CallLinkEdit(element, target, i);
        },
        this);
}

void AIFlowDesignHomepage::unlinkSelected()
{
    const ElementPtr element = selectedElement();
    if (!element)
        return;
    QPointer<AIFlowDesignHomepage> self(this);
    // The question concerns the element selected now: the callback holds that element, not the
    // selection, which may have moved by the time of the answer.
    ShowMessage(
        zhEn("确认", "Confirm"),
        zhEn("是否删除选中组件和下一个组件的链接？",
             "Are you sure you want to delete the selected component and the link to the next component?"),
        true,
        [self, element](MessageResult r) {
            if (!self || r != 1)
                return;
            self->m_dashboard->removeElementConnections(*element);
            // Cleared together with the links, since a leftover entry would be taken for the
            // mapping of the next link made.
            FlowLinks::mappings(element->data) = Json::array();
            self->m_changed = true;
            self->setState();
        },
        this);
}

void AIFlowDesignHomepage::deleteSelected()
{
    const ElementPtr element = selectedElement();
    if (!element)
        return;
    QPointer<AIFlowDesignHomepage> self(this);
    ShowMessage(
        zhEn("确认", "Confirm"), zhEn("是否删除选中组件？", "Are you sure you want to delete the selected component?"),
        true,
        [self, element](MessageResult r) {
            if (!self || r != 1)
                return;
            Dashboard &d = *self->m_dashboard;
            // Before the element is removed, while the links of the other elements still show
            // which of their mappings lead to it.
            FlowLinks::dropMappingsTo(d.elements, *element);
            d.removeElement(*element);
            self->m_changed = true;
            if (!d.elements.isEmpty()) {
                // The old index now stands for another element or lies past the end, so it is set
                // anew before updateElementSelected() reads it as the previous selection.
                self->m_selectedIndex = 0;
                self->updateElementSelected(d.elements.first());
            } else {
                self->m_selectedIndex = -1;
                self->setState();
            }
        },
        this);
}

void AIFlowDesignHomepage::resizeSelected()
{
    if (const ElementPtr element = selectedElement()) {
        // Only turns resizing on, so the flow is not marked as changed here; onElementChanged does
        // that when the size really changes.
        m_dashboard->setElementResizable(*element, true);
        setState();
    }
}

QWidget *AIFlowDesignHomepage::buildcomponent(QWidget *view, const ElementPtr &element)
{
    // The view supplied by the chart is passed as the parent, and the page as the target for the
    // element's toolbar and edits.
    return new FlowElementView(this, element, view);
}
