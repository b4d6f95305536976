#pragma once
// Two tools of the flow designer's header: the flow menu, which exports the diagram to a ".flow" file or replaces
// it with one read from such a file, and the name editor, a dialog that changes the flow's name, alias and
// description. A ".flow" file holds exactly the document that the service keeps as the flow's content.
#include <QCoroTask>
#include <QString>
#include <functional>

class Dashboard;
class QToolButton;
class QWidget;
class Tovik_API;

// What the flow menu asks of the page that holds it (each may be empty).
struct FlowMenuHooks
{
    // The flow's name when an export starts (the proposed file name is that name followed by ".flow").
    std::function<QString()> flowName;
    // Runs the writing of the document as it is stored: at zoom 1, the page's own look of elements (the selection)
    // taken off.
    std::function<void(const std::function<void()> &write)> plainLook;
    // After an import has replaced the diagram.
    std::function<void()> imported;
};

// The menu button (three vertical dots) with "导出Flow"/"Export Flow" and "导入Flow"/"Import Flow".
QToolButton *getflowmenu(Dashboard *dashboard, FlowMenuHooks hooks, QWidget *parent);

// Export: asks where to save, proposing "<flowName>.flow", and writes the document as the service stores it (through
// plainLook: at zoom 1, whatever the view's zoom).
// Cancelling does nothing; a file that cannot be written is reported.
QCoro::Task<> exportFlowFile(Dashboard *dashboard, QString flowName, QWidget *context,
                             std::function<void(const std::function<void()> &)> plainLook = {});
// Import: asks whether to overwrite the design, then for a ".flow" file, and replaces the diagram by the file's
// elements, then calls imported. A file that cannot be read as a diagram is reported and the design stays as it was.
QCoro::Task<> importFlowFile(Dashboard *dashboard, QWidget *context, std::function<void()> imported = {});

// The three texts the name editor edits.
struct FlowNameAlias
{
    QString name, alias, description;
    bool operator==(const FlowNameAlias &) const = default;
};

// The dialog "编辑" + "信息"/"Information" with the flow's name, alias and description. Confirm checks a changed
// alias with the service and a changed name against the held flow list of the flow's type (flowtype "SHARED": the
// shared templates, else the own flows); when the name is given and neither is taken, the dialog closes and onDone
// receives the texts. Cancel closes it without calling onDone.
void editFlowNameandAlias(QWidget *parent, Tovik_API *api, const QString &flowtype, const FlowNameAlias &initial,
                          std::function<void(const FlowNameAlias &)> onDone);
