#pragma once
// The content of one element of the flow designer's canvas: above the selected element of an editable page a toolbar
// (delete, unlink, resize, mapping), then a box with the component's title and name and one editor per parameter.
// Every length and font size is multiplied by the zoom; a zoom rescales the view in place (rescale), so it keeps its
// widgets and what they hold. Edits are written straight into the element's component data; an edit that changes
// what the view shows (a choice, a long text, a key-value list) has the page build this view again
// (AIFlowDesignHomepage::elementEdited), so what it shows always comes from the stored values. Every part's size
// follows one zoom rule, run when it is made and at every rescale, so an updated view equals a freshly built one.
#include "AI-FLOW/qx_diagram/src/flow_element.h"

#include <QList>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class AIFlowDesignHomepage;
class QBoxLayout;
class QSpacerItem;
class QToolButton;
class QX_ElidedLabel;
class keyValueListController;

class FlowElementView : public QWidget
{
    Q_OBJECT
public:
    // The editor a parameter gets.
    enum class Editor { Spinner, Choice, LongText, KeyValue, Line };
    static Editor editorFor(const Json &parameter);

    FlowElementView(AIFlowDesignHomepage *page, ElementPtr element, QWidget *parent = nullptr);
    ~FlowElementView() override;

    const ElementPtr &element() const { return m_element; }
    double zoom() const { return m_z; }
    // The toolbar above the element, or nullptr when it has none.
    QWidget *toolbar() const { return m_toolbar; }
    QToolButton *toolButton(const QString &objectName) const;
    // The box that holds the editor of a parameter, or nullptr.
    QWidget *editorBox(const QString &key) const;
    QWidget *bodyBox() const { return m_body; }
    // Follows the page's selection: the toolbar above the selected element and the element's border (the page
    // calls it on the views of the old and the new selection; nothing else of the view is made anew).
    void showSelection();
    // Brings every size, font, margin and gap to zoom z, as a view built at z has them; nothing is made anew.
    void rescale(double z);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildToolbar();
    QWidget *buildBody();
    QWidget *buildEditor(const std::string &key, QWidget *parent);
    Json &parameter(const std::string &key);
    void layOutNow();
    // Fits the toolbar to the element's width (its buttons shrink in an element narrower than the toolbar).
    void fitToolbar();
    // Fits the header's gaps to its width: they give way before the title's first character and "…".
    void fitHeader();
    // What depends on the zoom: set now for the current zoom and again at every rescale, so that a rescaled view
    // and one built at that zoom are alike. Those of the toolbar go with it.
    using ZoomRule = std::function<void(double z)>;
    void onZoom(ZoomRule rule);
    void onToolbarZoom(ZoomRule rule);

    AIFlowDesignHomepage *m_page;
    ElementPtr m_element;
    double m_z;
    QWidget *m_band = nullptr; // the place of the toolbar
    QWidget *m_toolbar = nullptr;
    QWidget *m_body = nullptr;
    // the header (title over name) and the gaps before and beside its names
    struct Header
    {
        QWidget *box = nullptr;
        QBoxLayout *row = nullptr;
        QSpacerItem *place = nullptr;
        QSpacerItem *beside = nullptr;
        QX_ElidedLabel *title = nullptr;
    } m_header;
    // The key-value lists' controllers (a list edits its controller in place; they live as long as the view).
    QList<std::shared_ptr<keyValueListController>> m_controllers;
    std::vector<ZoomRule> m_zoomRules;
    std::vector<ZoomRule> m_toolbarZoomRules;
    bool m_layoutStale = false; // rescaled while hidden
};
