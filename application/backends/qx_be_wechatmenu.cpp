/*
 * Draws a two-level menu as rows of buttons and turns clicks into changes of one JSON list,
 * m_buttons, which becomes text again on Save. Adding and editing pass through EditMenu to
 * MenuItemEditor::ask, whose result map is then written into the list; deleting asks first, and
 * moving swaps neighbours at once. Rows keep just the indexes they were built with, so a change to
 * m_buttons has to be followed by rebuild(). The coroutines check their target again after each
 * wait, as the dialog or the list can have changed meanwhile.
 */
#include "backends/qx_be_wechatmenu.h"

#include "backends/qx_be_dialog_parts.h"
#include "backends/qx_be_wechatmenu_doc.h"
#include "common/qx_common.h"
#include "common/qx_font.h"
#include "common/qx_form_parts.h"
#include "common/qx_overlay.h"
#include "shell/app_localizations.h"
#include "state/root_state.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Shared by the menu list and the item editor, so both dialogs have content of the same width.
constexpr int kContentWidth = 600;

QLabel *nameLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("menuItemName"));
    label->setFont(qxPixelFont(15));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(qx_theme::theme().textColor.name()));
    // Ignored lets the layout squeeze a long name instead of widening the row, so the buttons
    // beside it stay within the list's fixed width.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

} // namespace

// Cancel closes with an empty text and a result that is not valid also gives one, so the caller
// sees both alike. Saving a menu without items still gives {"button":[]}, which keeps "cleared"
// apart from "cancelled".
QCoro::Task<QString> EditWechatMenu(QString menuText, QWidget *context)
{
    const WechatMenu::Decoded decoded = WechatMenu::decode(menuText);
    auto *dialog = new MenuEditorDialog(decoded.buttons, context);
    QPointer<QX_OverlayDialog> overlay = dialog->overlay();
    // Opened before the warning below, so that the message comes up after the list it speaks of.
    overlay->open();
    if (!decoded.ok)
        ShowMessage(zhEn("信息", "Information"),
                    zhEn("保存的菜单内容无法完整读取，只显示能读取的部分；取消则保留原来的菜单。",
                         "The stored menu could not be read completely; only what could be read is shown. Cancel "
                         "keeps the stored menu."),
                    false, {}, context);
    QCoro::Task<QVariant> closed = overlay->result();
    const QVariant result = co_await closed;
    co_return result.isValid() ? result.toString() : QString();
}

// ---- the menu list -------------------------------------------------------------------------------------------------

MenuEditorDialog::MenuEditorDialog(Json buttons, QWidget *context)
    : QWidget(nullptr), m_context(context), m_buttons(buttons.is_array() ? std::move(buttons) : Json::array())
{
    setObjectName(QStringLiteral("MenuEditorDialog"));
    m_overlay = makeFormDialog(QStringLiteral("MenuEditorOverlay"), zhEn("编辑菜单列表", "Edit Menu List"), context);
    // The widget is created without a parent because its overlay is made only in this constructor;
    // from here on the panel owns it, and nobody else has to delete it.
    setParent(m_overlay->panel());
    m_overlay->panelLayout()->addWidget(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    m_list = new QWidget;
    m_list->setObjectName(QStringLiteral("menuList"));
    m_list->setFixedWidth(kContentWidth);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(0);
    m_scroll = makeDialogScroll(m_list, this);
    layout->addWidget(m_scroll);

    QHBoxLayout *row = addFormButtonRow(m_overlay);
    QPushButton *cancel = addFormButton(m_overlay, row, zhEn("取消", "Cancel"));
    cancel->setObjectName(QStringLiteral("menuCancel"));
    m_addFirst = makeDealerTextButton(zhEn("添加一级菜单", "Add First-Level Menu"), 14, m_overlay->panel());
    m_addFirst->setStyleSheet(m_addFirst->styleSheet() + QStringLiteral("QPushButton { padding: 6px 14px; }"));
    m_addFirst->setObjectName(QStringLiteral("menuAddFirstLevel"));
    row->addWidget(m_addFirst);
    QPushButton *save = addFormButton(m_overlay, row, zhEn("保存", "Save"));
    save->setObjectName(QStringLiteral("menuSave"));
    // The overlay is captured as a QPointer copy, so the handler tests for a deleted overlay
    // without touching the dialog's members.
    connect(cancel, &QPushButton::clicked, m_overlay, [overlay = m_overlay]() {
        if (overlay)
            overlay->closeWithResult(QString());
    });
    connect(m_addFirst, &QPushButton::clicked, this, [this]() { addFirstLevel(); });
    connect(save, &QPushButton::clicked, this, [this]() {
        // Encoding happens only here: until Save the changes live in m_buttons alone, and Cancel
        // drops them with the dialog.
        if (m_overlay)
            m_overlay->closeWithResult(WechatMenu::encode(m_buttons));
    });
    rebuild();
}

// Turns a pair of indexes into the item itself, or null when there is no such item, which includes
// a submenu index on an item without a "sub_button" list. The pointer leads into m_buttons and can
// dangle once an array there grows or shrinks, so don't keep it across a co_await.
Json *MenuEditorDialog::itemAt(int index, int sub)
{
    if (index < 0 || index >= int(m_buttons.size()))
        return nullptr;
    Json &item = m_buttons[size_t(index)];
    if (sub < 0)
        return &item;
    // The parent test must come first: operator[] on a non-const object would insert a null
    // "sub_button" and so turn a plain item into a parent.
    if (!WechatMenu::isParent(item) || !item["sub_button"].is_array() || sub >= int(item["sub_button"].size()))
        return nullptr;
    return &item["sub_button"][size_t(sub)];
}

// Draws all rows anew from m_buttons, since indexes captured by the old buttons no longer fit
// after a delete or a move, and the enabled states depend on position and count.
void MenuEditorDialog::rebuild()
{
    // The click being handled may come from a button in these very rows (moveItem gets here
    // straight from one), so they must not be destroyed on the spot.
    clearLayoutLater(m_listLayout);
    for (int i = 0; i < int(m_buttons.size()); ++i) {
        QWidget *item = _buildMenuItemEditor(i);
        m_listLayout->addWidget(item);
        // shown now, not after the event loop: a layout counts no hidden widget, and the list is measured below
        item->show();
        m_listLayout->addSpacing(8);
    }
    // Takes up spare height, so that a short list stays at the top.
    m_listLayout->addStretch(1);
    m_addFirst->setEnabled(WechatMenu::canAddFirstLevel(m_buttons));
    // Comes after the rows and the stretch are in place, because the scroll area is fitted to the
    // finished list.
    fitDialogScroll(m_scroll, m_context ? m_context.data() : this);
    emit changed();
}

// The row needs its layout before this is called. Buttons of the same kind share one object name
// in all rows, so the two properties tell them apart; menuSub is -1 on a first-level row.
QPushButton *MenuEditorDialog::rowButton(QWidget *row, const QString &text, const char *name, int index, int sub)
{
    QPushButton *b = makeDealerTextButton(text, 14, row);
    b->setObjectName(QString::fromLatin1(name));
    b->setProperty("menuIndex", index);
    b->setProperty("menuSub", sub);
    row->layout()->addWidget(b);
    return b;
}

QWidget *MenuEditorDialog::_buildMenuItemEditor(int index)
{
    const Json &item = m_buttons[size_t(index)];
    const int count = int(m_buttons.size());
    auto *block = new QWidget(m_list);
    block->setObjectName(QStringLiteral("menuBlock"));
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);

    auto *head = new QWidget(block);
    auto *headRow = new QHBoxLayout(head);
    headRow->setContentsMargins(0, 0, 0, 0);
    headRow->setSpacing(0);
    QLabel *name = nameLabel(WechatMenu::nameOf(item), head);
    name->setFont(qxPixelFont(15, true));
    headRow->addWidget(name, 1);
    QPushButton *addSub = rowButton(head, zhEn("添加子菜单", "Add Submenu"), "menuAddSub", index, -1);
    // A plain item with no submenus can take one too, which makes it a parent; the button goes
    // grey at the limit of submenus.
    addSub->setEnabled(WechatMenu::canAddSubmenu(item));
    connect(addSub, &QPushButton::clicked, this, [this, index]() { addSubmenu(index); });
    connect(rowButton(head, zhEn("编辑", "Edit"), "menuEdit", index, -1), &QPushButton::clicked, this,
            [this, index]() { editItem(index); });
    connect(rowButton(head, zhEn("删除", "Delete"), "menuDelete", index, -1), &QPushButton::clicked, this,
            [this, index]() { deleteItem(index); });
    QPushButton *up = rowButton(head, zhEn("上移", "Move Up"), "menuUp", index, -1);
    up->setEnabled(index > 0);
    connect(up, &QPushButton::clicked, this, [this, index]() { moveItem(index, -1, -1); });
    QPushButton *down = rowButton(head, zhEn("下移", "Move Down"), "menuDown", index, -1);
    // With three items the last index is 2, so 2 < 2 is false and Move Down is off there, as Move
    // Up is at index 0.
    down->setEnabled(index < count - 1);
    connect(down, &QPushButton::clicked, this, [this, index]() { moveItem(index, -1, 1); });
    column->addWidget(head);

    // The const operator[] must not be used on a missing key, so isParent goes first; a
    // "sub_button" that is no array gets no rows.
    if (WechatMenu::isParent(item) && item["sub_button"].is_array())
        for (int s = 0; s < int(item["sub_button"].size()); ++s)
            column->addWidget(buildSubmenuRow(index, s, block));
    return block;
}

// Relies on the caller having checked that item `index` holds a "sub_button" array and that `sub`
// lies within it. The limits for moving count within this parent, so a submenu cannot leave it.
QWidget *MenuEditorDialog::buildSubmenuRow(int index, int sub, QWidget *parent)
{
    const Json &list = m_buttons[size_t(index)]["sub_button"];
    const int count = int(list.size());
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("menuSubRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(nameLabel(WechatMenu::nameOf(list[size_t(sub)]), row), 1);
    connect(rowButton(row, zhEn("编辑", "Edit"), "menuEdit", index, sub), &QPushButton::clicked, this,
            [this, index, sub]() { editItem(index, sub); });
    connect(rowButton(row, zhEn("删除", "Delete"), "menuDelete", index, sub), &QPushButton::clicked, this,
            [this, index, sub]() { deleteItem(index, sub); });
    QPushButton *up = rowButton(row, zhEn("上移", "Move Up"), "menuUp", index, sub);
    up->setEnabled(sub > 0);
    connect(up, &QPushButton::clicked, this, [this, index, sub]() { moveItem(index, sub, -1); });
    QPushButton *down = rowButton(row, zhEn("下移", "Move Down"), "menuDown", index, sub);
    down->setEnabled(sub < count - 1);
    connect(down, &QPushButton::clicked, this, [this, index, sub]() { moveItem(index, sub, 1); });
    return row;
}

QCoro::Task<std::optional<Json>> MenuEditorDialog::EditMenu(Json working)
{
    QWidget *context = m_context ? m_context.data() : this;
    QCoro::Task<std::optional<Json>> asked = MenuItemEditor::ask(std::move(working), context);
    co_return co_await asked;
}

QCoro::Task<> MenuEditorDialog::addFirstLevel()
{
    // The button's click drops the task while the coroutine runs on, so the dialog may be deleted
    // during the wait; self turns null then, and no member may be touched.
    QPointer<MenuEditorDialog> self(this);
    if (!WechatMenu::canAddFirstLevel(m_buttons))
        co_return;
    const Json working = WechatMenu::newItemWorkingMap();
    QCoro::Task<std::optional<Json>> asked = EditMenu(working);
    const std::optional<Json> result = co_await asked;
    // The limit is tested again because another item may have been added while the editor was
    // open.
    if (!self || !result || !WechatMenu::canAddFirstLevel(m_buttons))
        co_return;
    m_buttons.push_back(*result);
    rebuild();
}

QCoro::Task<> MenuEditorDialog::addSubmenu(int index)
{
    QPointer<MenuEditorDialog> self(this);
    const Json *item = itemAt(index, -1);
    if (!item || !WechatMenu::canAddSubmenu(*item))
        co_return;
    const Json working = WechatMenu::newItemWorkingMap();
    QCoro::Task<std::optional<Json>> asked = EditMenu(working);
    const std::optional<Json> result = co_await asked;
    if (!self || !result)
        co_return;
    // Looked up afresh, since the earlier pointer may no longer be valid after the wait.
    Json *target = itemAt(index, -1);
    if (!target || !WechatMenu::canAddSubmenu(*target))
        co_return;
    WechatMenu::addSubmenu(*target, *result);
    rebuild();
}

// The editor works on a map made from the item, not on the item, so nothing changes until
// applyEdit runs. For a parent or a foreign type that map leads to a name-only editor.
QCoro::Task<> MenuEditorDialog::editItem(int index, int sub)
{
    QPointer<MenuEditorDialog> self(this);
    const Json *item = itemAt(index, sub);
    if (!item)
        co_return;
    const Json working = WechatMenu::editWorkingMap(*item);
    QCoro::Task<std::optional<Json>> asked = EditMenu(working);
    const std::optional<Json> result = co_await asked;
    if (!self || !result)
        co_return;
    Json *target = itemAt(index, sub);
    if (!target)
        co_return;
    WechatMenu::applyEdit(*target, *result);
    rebuild();
}

QCoro::Task<> MenuEditorDialog::deleteItem(int index, int sub)
{
    QPointer<MenuEditorDialog> self(this);
    const Json *item = itemAt(index, sub);
    if (!item)
        co_return;
    const QString message = zhEn("是", "Yes") + zhEn("否", "No") + zhEn("确认", "Confirm") + zhEn("删除", "Delete") +
                            QStringLiteral("菜单") + WechatMenu::nameOf(*item);
    const QString title = zhEn("确认", "Confirm");
    QWidget *context = m_context ? m_context.data() : this;
    QCoro::Task<std::optional<MessageResult>> asked = showMessageAsync(title, message, true, context);
    const std::optional<MessageResult> answer = co_await asked;
    // Only answer 1 deletes; a closed message gives no answer and counts as a refusal. The itemAt
    // test also makes the indexing below valid.
    if (!self || !answer || *answer != 1 || !itemAt(index, sub))
        co_return;
    // Erasing a first-level item takes its submenus with it.
    if (sub < 0)
        m_buttons.erase(m_buttons.begin() + index);
    else {
        Json &list = m_buttons[size_t(index)]["sub_button"];
        // Removing the last submenu leaves an empty "sub_button", so the item remains a parent and
        // still edits by name only.
        list.erase(list.begin() + sub);
    }
    rebuild();
}

void MenuEditorDialog::moveItem(int index, int sub, int direction)
{
    bool moved = false;
    // WechatMenu::move checks the range itself. The submenu branch needs itemAt first, because
    // indexing "sub_button" on a plain item would add that key.
    if (sub < 0)
        moved = WechatMenu::move(m_buttons, index, direction);
    else if (itemAt(index, sub))
        moved = WechatMenu::move(m_buttons[size_t(index)]["sub_button"], sub, direction);
    if (moved)
        rebuild();
}

// ---- one item ------------------------------------------------------------------------------------------------------

MenuItemEditor::MenuItemEditor(Json working, QWidget *context) : QWidget(nullptr), m_working(std::move(working))
{
    setObjectName(QStringLiteral("MenuItemEditor"));
    m_overlay =
        makeFormDialog(QStringLiteral("MenuItemEditorOverlay"), zhEn("编辑", "Edit") + QStringLiteral("菜单"), context);
    setParent(m_overlay->panel());
    m_overlay->panelLayout()->addWidget(this);
    setFixedWidth(kContentWidth);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(12);
    layout->addWidget(_buildNameEditor());
    // For a parent or a foreign type m_type and m_target stay null, which is why showTarget tests
    // m_target.
    if (!WechatMenu::editsNameOnly(m_working)) {
        layout->addWidget(_buildTypeSelector());
        layout->addWidget(_buildUrlKeyEditor());
    }

    QHBoxLayout *row = addFormButtonRow(m_overlay);
    QPushButton *cancel = addFormButton(m_overlay, row, zhEn("取消", "Cancel"));
    cancel->setObjectName(QStringLiteral("menuItemCancel"));
    QPushButton *save = addFormButton(m_overlay, row, zhEn("保存", "Save"));
    save->setObjectName(QStringLiteral("menuItemSave"));
    connect(cancel, &QPushButton::clicked, m_overlay, [overlay = m_overlay]() {
        if (overlay)
            overlay->dismiss();
    });
    connect(save, &QPushButton::clicked, this, &MenuItemEditor::save);
}

// The result travels through the overlay as JSON text and is parsed here again. The editor belongs
// to the overlay's panel, so it is not used after the wait.
QCoro::Task<std::optional<Json>> MenuItemEditor::ask(Json working, QWidget *context)
{
    auto *editor = new MenuItemEditor(std::move(working), context);
    QPointer<QX_OverlayDialog> overlay = editor->overlay();
    overlay->open();
    editor->m_name->setFocus();
    QCoro::Task<QVariant> closed = overlay->result();
    const QVariant result = co_await closed;
    if (!result.isValid())
        co_return std::nullopt;
    // With exceptions off, unreadable text parses to a discarded value, which fails the object
    // test and counts as cancelled.
    const Json parsed = Json::parse(result.toString().toStdString(), nullptr, false);
    if (!parsed.is_object())
        co_return std::nullopt;
    co_return parsed;
}

QWidget *MenuItemEditor::_buildNameEditor()
{
    auto *field = new QX_CaptionedField(zhEn("名称", "Name"), WechatMenu::nameOf(m_working), this);
    m_name = field->field();
    m_name->setObjectName(QStringLiteral("menuItemNameField"));
    connect(m_name, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_working["name"] = text.toStdString(); });
    return field;
}

QWidget *MenuItemEditor::_buildTypeSelector()
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    m_type = new QComboBox(row);
    m_type->setObjectName(QStringLiteral("menuItemType"));
    m_type->addItems({QStringLiteral("click"), QStringLiteral("view")});
    const QString type = QString::fromStdString(m_working.value("type", std::string()));
    // Setting the index in code does not emit activated, so chooseType runs only on a choice by
    // the user.
    m_type->setCurrentIndex(m_type->findText(type));
    connect(m_type, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            chooseType(m_type->itemText(index));
    });
    layout->addWidget(m_type);
    layout->addStretch(1);
    return row;
}

QWidget *MenuItemEditor::_buildUrlKeyEditor()
{
    auto *field = new QX_CaptionedField(QString(), QString(), this);
    m_targetCaption = field->caption();
    m_target = field->field();
    m_target->setObjectName(QStringLiteral("menuItemTarget"));
    connect(m_target, &QLineEdit::textChanged, this, [this](const QString &text) {
        // The key is chosen at each keystroke from the current type, so one field serves both
        // "url" and "key".
        const char *key = m_working.value("type", std::string()) == "view" ? "url" : "key";
        m_working[key] = text.toStdString();
    });
    showTarget();
    return field;
}

// setText can emit textChanged, which writes the text back under the key of the current type;
// m_working["type"] must therefore be set before this runs, or the new text would land under the
// old key.
void MenuItemEditor::showTarget()
{
    if (!m_target)
        return;
    const bool view = m_working.value("type", std::string()) == "view";
    m_targetCaption->setText(view ? QStringLiteral("URL") : QStringLiteral("Key"));
    const char *key = view ? "url" : "key";
    const auto it = m_working.find(key);
    m_target->setText(it != m_working.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                                               : QString());
}

// The other type's text stays in the working map: going from "view" to "click" and back shows the
// typed URL again. The unused one is dropped by resultOf on Save.
void MenuItemEditor::chooseType(const QString &type)
{
    m_working["type"] = type.toStdString();
    if (type == QLatin1String("view") && !m_working.contains("url"))
        m_working["url"] = "";
    if (type == QLatin1String("click") && !m_working.contains("key"))
        m_working["key"] = "";
    showTarget();
}

void MenuItemEditor::save()
{
    const auto failed = WechatMenu::check(m_working);
    if (!failed.first.isEmpty()) {
        // check gives both languages, and the one to show is picked here; the early return keeps
        // the editor open with its input.
        ShowMessage(zhEn("信息", "Information"), zhEn(failed.first, failed.second), false, {}, this);
        return;
    }
    if (m_overlay)
        m_overlay->closeWithResult(QString::fromStdString(WechatMenu::resultOf(m_working).dump()));
}
