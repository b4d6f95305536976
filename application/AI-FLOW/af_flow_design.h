#pragma once
// The flow designer page: the diagram of one flow on the canvas, a palette of the service's components to drag onto
// it, a header with the flow's name, alias, call address and publication switches, and floating zoom, save and debug
// buttons. The flow manager opens it and waits for its result: true when the flow list should be reloaded.
#include "AI-FLOW/qx_diagram/src/dashboard.h"
#include "client/qx_json.h"

#include <QCoroTask>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class FlowChart;
struct FlowTestState;
class FlowTestWindow;
class QLabel;
class QToolButton;
class QVBoxLayout;
class QX_AppBar;
class QX_ElidedLabel;
class QX_Switch;
class Tovik_API;

// The route arguments with which the flow manager opens the designer.
struct FlowDesignerArgs
{
    bool isnew = false;
    QString name;
    QString callid;   // empty for a new flow
    QString content;  // the flow's diagram document, or empty
    QString flowtype; // empty for a private flow, "PUBLISHED" or "SHARED"
    QString flowalias;
    QString description;
};

class AIFlowDesignHomepage : public QWidget
{
    Q_OBJECT
public:
    // editable: the flow can be changed and saved (false: view only).
    AIFlowDesignHomepage(Tovik_API *api, bool editable, const FlowDesignerArgs &args, QWidget *parent = nullptr);
    ~AIFlowDesignHomepage() override;

    bool editable() const { return m_editable; }
    const FlowDesignerArgs &args() const { return m_args; }
    Tovik_API *api() const { return m_api; }

    // ---- state ----
    // One palette entry per component definition, in the service's order: {"title", "name", "data"}.
    const Json &palette() const { return m_palette; }
    int selectedIndex() const { return m_selectedIndex; }
    QString callid() const { return m_callid; }
    QString name() const { return m_name; }
    QString alias() const { return m_alias; }
    QString flowtype() const { return m_flowtype; }
    QString description() const { return m_description; }
    bool changed() const { return m_changed; }
    void setChanged() { m_changed = true; }
    bool testWindowOpen() const { return m_testWindowOpen; }
    Dashboard &dashboard() const { return *m_dashboard; }
    FlowChart *chart() const { return m_chart; }
    QX_AppBar *appBar() const { return m_appBar; }
    // The call address of the flow: scheme://host/flow/<callid>.
    QString callAddress() const;
    // Whether the start (the palette's load and the first refresh) is over.
    bool isReady() const { return m_ready; }
    // The number of save attempts that have ended.
    int saves() const { return m_saves; }

    // ---- routines ----
    // Takes the route arguments: names taken while empty, an existing flow's content loaded, a new flow created.
    void checkparameter();
    // The definition of the first palette entry of a component type, or nullptr.
    const Json *getbasecomponent(const QString &type) const;
    // The first own flow of that name as its record (id, name, callid, content, alias, type, description), or none.
    std::optional<Json> getflowcallid(const QString &name) const;
    void updateElementSelected(const ElementPtr &element);
    ElementPtr selectedElement() const;
    // Saves the flow; completes with whether the service took it.
    QCoro::Task<bool> saveflow();
    // A palette entry dropped at a window position (the dragged row's top-left corner).
    void dropEntry(const Json &entry, QPointF windowPos);
    // Creates the element of a palette entry and selects it.
    void addElement(const Json &entry, QPointF windowPos);
    // Brings the elements' component data up to date with the definitions, knowledge bases and flows.
    QCoro::Task<> updatecomponentDef();
    void zoomIn();
    void zoomOut();
    void setPublish(bool on);
    void setMakePublic(bool on);
    // Opens the test window (the Debug button).
    void openTestWindow();
    FlowTestWindow *testWindow() const { return m_testWindow; }
    FlowTestState &testState() const { return *m_testState; }
    // The name editor (the header's edit button): its answer is taken, saved at once and shown.
    void openNameEditor();

    // ---- links (the canvas and the element toolbar) ----
    bool onNewConnection(const ElementPtr &source, const ElementPtr &target);
    QCoro::Task<> CallLinkEdit(ElementPtr source, ElementPtr target, qsizetype index);
    void editMapping(const ElementPtr &element);
    void unlinkSelected();
    void deleteSelected();
    void resizeSelected();

    // The content of an element on the canvas.
    QWidget *buildcomponent(QWidget *view, const ElementPtr &element);
    // An editor of an element's view (or the test window) stored a new value in the element's data: the flow has
    // changed, that element's view is built again from the data with the next redraw, the page follows.
    void elementEdited(const ElementPtr &element);
    // Brings the header, the palette, the buttons and the test window to the state, and the canvas to the diagram
    // (after the current event): views are kept, made or dropped as elements and links come and go (FlowChart::
    // redraw); no element view is built anew for a change of the page alone.
    void setState();
    // The same without the canvas.
    void updatePage();
    // Runs write (which writes the document) with the document as it is stored: at zoom 1, the selected element in
    // the look of the others.
    void withPlainLook(const std::function<void()> &write);
    // A file has replaced the diagram (the flow menu's import).
    void imported();
    // What leaving asks (the app bar's leave hook): completes with whether the page may close now; the result the
    // page closes with is set on the app bar.
    QCoro::Task<bool> leave();

    QWidget *body() const { return m_body; }
    QWidget *paletteColumn() const { return m_paletteColumn; }
    QWidget *header() const { return m_header; }
    QX_Switch *publishSwitch() const { return m_publish; }
    QX_Switch *publicSwitch() const { return m_public; }
    QToolButton *floatingButton(const QString &objectName) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<> init();
    static QCoro::Task<bool> leaveHook(QPointer<AIFlowDesignHomepage> self);
    void buildHeader();
    void updateHeader();
    void buildPalette();
    void buildButtons();
    void placeChildren();
    void applyTheme();
    void colourSelection();

    Tovik_API *m_api;
    bool m_editable;
    FlowDesignerArgs m_args;

    Json m_palette = Json::array();
    int m_selectedIndex = -1;
    QString m_callid;
    QString m_name;
    QString m_alias;
    QString m_flowtype;
    QString m_description;
    bool m_identityTaken = false;
    bool m_changed = false;
    bool m_testWindowOpen = false;
    bool m_contentLoaded = false;
    bool m_ready = false;
    bool m_paletteLoading = false;
    QString m_paletteFailed; // why the components could not be loaded; empty after a good load
    int m_saves = 0;
    std::shared_ptr<Dashboard> m_dashboard = std::make_shared<Dashboard>();

    QX_AppBar *m_appBar = nullptr;
    QWidget *m_body = nullptr;
    QWidget *m_header = nullptr;
    QLabel *m_nameLabel = nullptr;
    QLabel *m_aliasLabel = nullptr;
    QX_ElidedLabel *m_address = nullptr;
    QToolButton *m_copy = nullptr;
    QX_Switch *m_publish = nullptr;
    QX_Switch *m_public = nullptr;
    QWidget *m_paletteColumn = nullptr;
    QVBoxLayout *m_paletteRows = nullptr;
    int m_paletteShown = -1; // the number of palette entries the column shows
    FlowChart *m_chart = nullptr;
    QWidget *m_buttons = nullptr;
    std::unique_ptr<FlowTestState> m_testState;
    FlowTestWindow *m_testWindow = nullptr;
};
