/*
 * Lets the user save the diagram to a file, load one over it, and edit the flow's name, alias and
 * description. The menu entries start coroutines that wait for a dialog and then act on the
 * dashboard; after each wait they check that the widget they were started for still exists. The
 * name editor sits in an overlay dialog: confirming asks the service about a changed alias, looks
 * up a changed name, shows messages under the fields, and hands the texts to the caller only when
 * both pass.
 */
#include "AI-FLOW/af_flow_menu.h"

#include "AI-FLOW/qx_diagram/src/dashboard.h"
#include "client/qx_api.h"
#include "common/qx_common.h"
#include "common/qx_file_picker.h"
#include "common/qx_font.h"
#include "common/qx_form_parts.h"
#include "common/qx_icons.h"
#include "common/qx_overlay.h"
#include "common/qx_theme_style.h"
#include "shell/app_localizations.h"
#include "state/root_state.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Both file dialogs take their filters from here, so saving and opening offer the same kind of
// file.
QStringList flowFileFilters()
{
    return QX_FilePicker::kindFilters({QStringLiteral("flow")});
}

QString information()
{
    return zhEn("信息", "Information");
}

} // namespace

// ---- the flow menu -------------------------------------------------------------------------------------------------

QToolButton *getflowmenu(Dashboard *dashboard, FlowMenuHooks hooks, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("flowMenu"));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; } QToolButton::menu-indicator { image: none; }"));
    button->setIcon(qxIcon(QStringLiteral("more_vert"), QColor(0xFF9E9E9E), 20));
    button->setIconSize(QSize(20, 20));

    auto *menu = new QMenu(button);
    menu->setObjectName(QStringLiteral("flowMenuEntries"));
    menu->setFont(qxPixelFont(14));
    // The colours are written into the style sheet as text, so the sheet is built again at each
    // store change to follow the theme. With the menu as context, the connection ends when the
    // menu is deleted.
    const auto styleMenu = [menu]() {
        const qx_theme_color &t = qx_theme::theme();
        menu->setStyleSheet(
            QStringLiteral("QMenu { background: %1; color: %2; border: 1px solid %3; }"
                           "QMenu::item { height: 48px; padding: 0 24px; }"
                           "QMenu::item:selected { background: %4; }")
                .arg(t.backgroundColor.name(), t.textColor.name(), t.borderColor.name(), t.panelColor.name()));
    };
    styleMenu();
    QObject::connect(&rootStore(), &RootStore::changed, menu, styleMenu);

    QAction *exportAction = menu->addAction(zhEn("导出Flow", "Export Flow"));
    exportAction->setObjectName(QStringLiteral("exportFlow"));
    exportAction->setData(QStringLiteral("export"));
    QAction *importAction = menu->addAction(zhEn("导入Flow", "Import Flow"));
    importAction->setObjectName(QStringLiteral("importFlow"));
    importAction->setData(QStringLiteral("import"));
    button->setMenu(menu);

    // The flowName hook is called at the click, not when the menu is built, so it can give the
    // name of that moment. The coroutine takes its arguments by value because it goes on after
    // this handler has returned.
    QObject::connect(exportAction, &QAction::triggered, button, [dashboard, hooks, button]() {
        exportFlowFile(dashboard, hooks.flowName ? hooks.flowName() : QString(), button, hooks.plainLook);
    });
    QObject::connect(importAction, &QAction::triggered, button,
                     [dashboard, hooks, button]() { importFlowFile(dashboard, button, hooks.imported); });
    return button;
}

QCoro::Task<> exportFlowFile(Dashboard *dashboard, QString flowName, QWidget *context,
                             std::function<void(const std::function<void()> &)> plainLook)
{
    // Context may be deleted while the file dialog is open, which the guard shows. The dashboard
    // is a plain pointer whose deletion would not show, so it has to live at least as long as
    // context.
    QPointer<QWidget> guard(context);
    const QString title = zhEn("选择文件保存位置", "Select File Save Location");
    const QString proposed = flowName + QStringLiteral(".flow");
    const QStringList filters = flowFileFilters();
    QCoro::Task<QString> picking = QX_FilePicker::saveFile(context, title, proposed, filters);
    const QString path = co_await picking;
    if (!guard || path.isEmpty() || !dashboard)
        co_return;
    // the document as the service stores it (plainLook: zoom 1, no selection look)
    DocumentResult written;
    // Fills a local variable by reference, so plainLook has to run the function before it returns;
    // the check below reads the result at once.
    const std::function<void()> write = [&written, dashboard, path] { written = dashboard->saveDashboard(path); };
    if (plainLook)
        plainLook(write);
    else
        write();
    if (!written.ok()) {
        qWarning().noquote() << "export flow: the file cannot be written:" << written.error->toString();
        ShowMessage(information(), zhEn("导出Flow失败：", "Failed to export Flow: ") + written.error->toString(), false,
                    nullptr, context);
    }
}

QCoro::Task<> importFlowFile(Dashboard *dashboard, QWidget *context, std::function<void()> imported)
{
    QPointer<QWidget> guard(context);
    const QString question = zhEn("导入flow将会覆盖当前的所有设计，是否继续？",
                                  "Importing the flow will overwrite the current design, continue?");
    const QString heading = information();
    QCoro::Task<std::optional<MessageResult>> asking = showMessageAsync(heading, question, true, context);
    const std::optional<MessageResult> answer = co_await asking;
    // An empty answer also differs from 1, so only an explicit 1 goes on to the file dialog.
    if (!guard || answer != 1)
        co_return;
    const QString title = zhEn("选择文件导入", "Select File to Import");
    const QStringList filters = flowFileFilters();
    QCoro::Task<QString> picking = QX_FilePicker::openFile(context, title, filters);
    const QString path = co_await picking;
    if (!guard || path.isEmpty() || !dashboard)
        co_return;
    // the file is read whole before the design is touched: one that cannot be read leaves the design as it was
    const DocumentResult loaded = dashboard->loadDashboard(path);
    if (!loaded.ok()) {
        qWarning().noquote() << "import flow: the file cannot be read:" << loaded.error->toString();
        ShowMessage(information(),
                    zhEn("文件不是有效的FLOW文件：", "The file is not a valid FLOW file: ") + loaded.error->toString(),
                    false, nullptr, context);
        co_return;
    }
    if (imported)
        imported();
}

// ---- the name editor -----------------------------------------------------------------------------------------------

namespace {

// The content of the dialog's panel. It holds the dialog and the service through QPointer, as
// either may go away while an answer is awaited. The starting texts are kept so that an unchanged
// name or alias is not reported as taken by the flow itself.
class FlowNameEditor : public QWidget
{
public:
    FlowNameEditor(Tovik_API *api, const QString &flowtype, const FlowNameAlias &initial,
                   std::function<void(const FlowNameAlias &)> onDone, QX_OverlayDialog *overlay);

private:
    QLineEdit *addField(const QString &caption, const QString &text, const QString &name, QLabel **message);
    QCoro::Task<> confirm();
    bool runChecks();

    QPointer<Tovik_API> m_api;
    QString m_flowtype;
    FlowNameAlias m_initial;
    std::function<void(const FlowNameAlias &)> m_onDone;
    QPointer<QX_OverlayDialog> m_overlay;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_alias = nullptr;
    QPlainTextEdit *m_description = nullptr;
    QLabel *m_nameMessage = nullptr;
    QLabel *m_aliasMessage = nullptr;
    QPushButton *m_confirm = nullptr;
    // The last answers about the alias and the name, set by confirm and turned into messages by
    // runChecks.
    bool m_aliasTaken = false;
    bool m_nameTaken = false;
    // True while the service is asked; a further confirm then returns at once.
    bool m_checking = false;
};

FlowNameEditor::FlowNameEditor(Tovik_API *api, const QString &flowtype, const FlowNameAlias &initial,
                               std::function<void(const FlowNameAlias &)> onDone, QX_OverlayDialog *overlay)
    : QWidget(overlay->panel()), m_api(api), m_flowtype(flowtype), m_initial(initial), m_onDone(std::move(onDone)),
      m_overlay(overlay)
{
    setObjectName(QStringLiteral("FlowNameEditor"));
    setMinimumWidth(420);
    const qx_theme_color &t = qx_theme::theme();
    // The layout has to exist before addField, which appends to it; the fields appear in the order
    // of the calls.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(6);

    m_name = addField(zhEn("名称", "Name"), initial.name, QStringLiteral("flowName"), &m_nameMessage);
    m_alias = addField(zhEn("别名", "Alias"), initial.alias, QStringLiteral("flowAlias"), &m_aliasMessage);

    auto *caption = new QLabel(zhEn("说明", "Description"), this);
    caption->setObjectName(QStringLiteral("fieldCaption"));
    QColor captionColor = t.textColor;
    captionColor.setAlphaF(0.6);
    // HexArgb keeps the transparency, which the default colour name drops: black at 0.6 becomes
    // #99000000.
    caption->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(captionColor.name(QColor::HexArgb)));
    layout->addWidget(caption);
    m_description = new QPlainTextEdit(initial.description, this);
    m_description->setObjectName(QStringLiteral("flowDescription"));
    m_description->setFont(qxPixelFont(14));
    m_description->setStyleSheet(QStringLiteral("QPlainTextEdit { color: %1; background: transparent; "
                                                "border: 1px solid %2; border-radius: 4px; }")
                                     .arg(t.textColor.name(), t.borderColor.name()));
    qx_style::applyScrollBars(m_description); // a longer text scrolls by the kit's bar
    // three lines
    const int lines = QFontMetrics(m_description->font()).lineSpacing() * 3;
    // The line height comes from the font, so the font must be set first. With a line spacing of
    // 20 and a document margin of 4, the height is 60 + 8 + 6 = 74.
    m_description->setFixedHeight(lines + 2 * int(m_description->document()->documentMargin()) + 6);
    layout->addWidget(m_description);
    overlay->panelLayout()->addWidget(this);

    QHBoxLayout *buttons = addFormButtonRow(overlay);
    QPushButton *cancel = addFormButton(overlay, buttons, zhEn("取消", "Cancel"));
    cancel->setObjectName(QStringLiteral("flowNameCancel"));
    m_confirm = addFormButton(overlay, buttons, zhEn("确认", "Confirm"));
    m_confirm->setObjectName(QStringLiteral("flowNameConfirm"));
    QObject::connect(cancel, &QPushButton::clicked, this, [this]() {
        if (m_overlay)
            m_overlay->dismiss();
    });
    QObject::connect(m_confirm, &QPushButton::clicked, this, [this]() { confirm(); });
}

// Puts a red message label under the captioned field and returns the inner line edit. The label
// goes out through `message`; while hidden it takes no room in the layout, until runChecks shows
// it.
QLineEdit *FlowNameEditor::addField(const QString &caption, const QString &text, const QString &name, QLabel **message)
{
    auto *field = new QX_CaptionedField(caption, text, this);
    field->field()->setObjectName(name);
    layout()->addWidget(field);
    auto *note = new QLabel(this);
    note->setObjectName(name + QStringLiteral("Message"));
    note->setStyleSheet(QStringLiteral("color: #D32F2F; font-size: 12px;"));
    note->hide();
    layout()->addWidget(note);
    *message = note;
    return field->field();
}

QCoro::Task<> FlowNameEditor::confirm()
{
    if (m_checking)
        co_return;
    // The editor can be deleted during the wait, so no member may be touched after it until self
    // is checked.
    QPointer<FlowNameEditor> self(this);
    // An alias is asked about only when it is given and not the flow's own; a flag of an earlier answer does not
    // outlive the text it was about. A text changed while the service was asked is asked about in its turn: the
    // answer always concerns the text that is confirmed.
    QString alias = m_alias->text();
    m_aliasTaken = false;
    // Say "abc" is being asked about and the user types "abd": the answer for "abc" is dropped and
    // the loop asks about "abd". Clearing the field or going back to the initial alias ends the
    // loop with the flag still false.
    while (!alias.isEmpty() && alias != m_initial.alias) {
        m_checking = true;
        m_confirm->setEnabled(false);
        // Without a service the alias counts as free.
        bool taken = false;
        if (m_api) {
            QCoro::Task<bool> asking = m_api->checkFlowAliasExists(alias);
            taken = co_await asking;
        }
        if (!self)
            co_return;
        m_checking = false;
        m_confirm->setEnabled(true);
        if (m_alias->text() == alias) {
            m_aliasTaken = taken;
            break;
        }
        alias = m_alias->text();
    }
    const QString name = m_name->text();
    // The name is read after the last wait, so the check concerns the current text. Without a
    // service it counts as free, like the alias.
    m_nameTaken = name != m_initial.name && m_api && m_api->checkFlowExists(name, m_flowtype);
    if (!runChecks())
        co_return;
    const FlowNameAlias result{name, alias, m_description->toPlainText()};
    // Copied before closing, since that may delete this editor: the code after it uses locals
    // alone.
    const std::function<void(const FlowNameAlias &)> onDone = m_onDone;
    if (m_overlay)
        m_overlay->closeWithResult(true);
    if (onDone)
        onDone(result);
}

// Sets both messages anew on each run, so one from an earlier attempt disappears once its cause is
// gone, and both fields can show one at the same time. An empty name is reported before a taken
// one.
bool FlowNameEditor::runChecks()
{
    QString nameMessage;
    if (m_name->text().isEmpty())
        nameMessage = QStringLiteral("请输入") + zhEn("名称", "Name");
    else if (m_nameTaken)
        nameMessage = zhEn("FLOW名称已经存在，请重新输入", "FLOW name already exists, please re-enter");
    const QString aliasMessage =
        m_aliasTaken ? zhEn("别名", "Alias") + QStringLiteral("已经被使用，请重新输入") : QString();
    m_nameMessage->setText(nameMessage);
    m_nameMessage->setVisible(!nameMessage.isEmpty());
    m_aliasMessage->setText(aliasMessage);
    m_aliasMessage->setVisible(!aliasMessage.isEmpty());
    return nameMessage.isEmpty() && aliasMessage.isEmpty();
}

} // namespace

void editFlowNameandAlias(QWidget *parent, Tovik_API *api, const QString &flowtype, const FlowNameAlias &initial,
                          std::function<void(const FlowNameAlias &)> onDone)
{
    // typed texts are not lost by a stray tap outside: only Cancel closes the dialog
    QX_OverlayDialog *overlay =
        makeFormDialog(QStringLiteral("editFlowNameandAlias"), QStringLiteral("编辑") + information(), parent, false);
    // The editor makes itself a child of the overlay's panel, which then owns it, so the pointer
    // is not kept.
    new FlowNameEditor(api, flowtype, initial, std::move(onDone), overlay);
    overlay->open();
}
