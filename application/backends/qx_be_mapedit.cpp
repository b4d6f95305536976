/*
 * Builds an overlay dialog from a schema and edits a JSON object shared with the caller. The
 * constructor makes sure the shared value is an object, asks buildRow for a row per schema entry
 * and adds the buttons; editMapList then opens the overlay. Text entries and switches are kept by
 * key in two hashes, which confirm reads back, while drop-down lists and the menu editor write
 * straight through the shared pointer. The callback gets no arguments, so the caller reads the
 * result from its own pointer.
 */
#include "backends/qx_be_mapedit.h"

#include "backends/qx_be_dialog_parts.h"
#include "backends/qx_be_wechatmenu.h"
#include "common/qx_font.h"
#include "common/qx_form_parts.h"
#include "common/qx_overlay.h"
#include "common/qx_switch.h"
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

constexpr int kMapEditWidth = 520;

QLabel *rowTitle(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("mapEditTitle"));
    label->setFont(qxPixelFont(14));
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(qx_theme::theme().textColor.name()));
    return label;
}

std::string keyOf(const QString &key)
{
    return key.toStdString();
}

} // namespace

QString mapEditText(const Json &data, const QString &key)
{
    if (!data.is_object())
        return {};
    const auto it = data.find(keyOf(key));
    if (it == data.end() || it->is_null())
        return {};
    // Texts bypass dump(), which would add JSON quotes: a stored abc would show as "abc". Numbers
    // and truth values have none, so 3 shows as 3.
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

// ---- editMapList ---------------------------------------------------------------------------------------------------

QX_OverlayDialog *editMapList(std::shared_ptr<Json> data, const MapEditSchema &schema, QWidget *context,
                              std::function<void()> onConfirm)
{
    auto *dialog = new MapEditDialog(std::move(data), schema, context, std::move(onConfirm));
    QX_OverlayDialog *overlay = dialog->overlay();
    overlay->open();
    return overlay;
}

// The base starts without a parent because the overlay whose panel becomes the parent is made in
// the body. A null data pointer is replaced by an empty object, so the other methods dereference
// m_data unchecked.
MapEditDialog::MapEditDialog(std::shared_ptr<Json> data, const MapEditSchema &schema, QWidget *context,
                             std::function<void()> onConfirm)
    : QWidget(nullptr), m_context(context), m_data(data ? std::move(data) : std::make_shared<Json>(Json::object())),
      m_schema(schema), m_onConfirm(std::move(onConfirm))
{
    setObjectName(QStringLiteral("MapEditDialog"));
    // Writing by key throws on a JSON array, text or number, so such a value is replaced in place,
    // which the caller sees too.
    if (!m_data->is_object())
        *m_data = Json::object();
    m_overlay = makeFormDialog(QStringLiteral("MapEditOverlay"), zhEn("编辑信息", "Edit Information"), context);
    setParent(m_overlay->panel());
    m_overlay->panelLayout()->addWidget(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    auto *column = new QWidget;
    column->setObjectName(QStringLiteral("mapEditColumn"));
    column->setFixedWidth(kMapEditWidth);
    auto *rows = new QVBoxLayout(column);
    rows->setContentsMargins(0, 0, 8, 0);
    rows->setSpacing(0);
    // An entry of unknown type gets no row, but its 4 px of spacing is still added.
    for (const MapEditEntry &entry : m_schema) {
        if (QWidget *row = buildRow(entry, column))
            rows->addWidget(row);
        rows->addSpacing(4);
    }
    rows->addStretch(1);
    m_scroll = makeDialogScroll(column, this);
    layout->addWidget(m_scroll);
    fitDialogScroll(m_scroll, context);

    QHBoxLayout *buttons = addFormButtonRow(m_overlay);
    QPushButton *cancel = addFormButton(m_overlay, buttons, zhEn("取消", "Cancel"));
    cancel->setObjectName(QStringLiteral("mapEditCancel"));
    QPushButton *confirmButton = addFormButton(m_overlay, buttons, zhEn("确认", "Confirm"));
    confirmButton->setObjectName(QStringLiteral("mapEditConfirm"));
    connect(cancel, &QPushButton::clicked, m_overlay, [overlay = m_overlay]() {
        if (overlay)
            overlay->dismiss();
    });
    connect(confirmButton, &QPushButton::clicked, this, &MapEditDialog::confirm);
}

// Makes the row for one entry by its type name. Only "string" and "bool" rows enter the hashes
// that confirm reads; a new type must do the same or write into the data itself.
QWidget *MapEditDialog::buildRow(const MapEditEntry &entry, QWidget *parent)
{
    const QString &key = entry.key;
    const MapEditField &field = entry.field;
    Json &data = *m_data;
    if (field.type == QLatin1String("string")) {
        auto *row = new QX_CaptionedField(field.title, mapEditText(data, key), parent);
        row->setObjectName(QStringLiteral("mapEditRow_") + key);
        QLineEdit *edit = row->field();
        edit->setObjectName(QStringLiteral("mapEditText_") + key);
        // Password echo changes just the display; text() still returns the typed characters for
        // confirm to store.
        if (field.credential) {
            edit->setEchoMode(QLineEdit::Password);
            edit->setProperty("credential", true);
        }
        m_texts.insert(key, edit);
        return row;
    }
    if (field.type == QLatin1String("bool")) {
        auto *row = new QWidget(parent);
        row->setObjectName(QStringLiteral("mapEditRow_") + key);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 4, 0, 4);
        layout->addWidget(rowTitle(field.title, row), 1);
        // on exactly for the integer 1; a text "1" or true are off
        const auto it = data.find(keyOf(key));
        const bool on = it != data.end() && it->is_number_integer() && it->get<long long>() == 1;
        auto *sw = new QX_Switch(on, row);
        sw->setObjectName(QStringLiteral("mapEditSwitch_") + key);
        layout->addWidget(sw);
        m_switches.insert(key, sw);
        return row;
    }
    if (field.type == QLatin1String("list")) {
        auto *combo = new QComboBox(parent);
        combo->setObjectName(QStringLiteral("mapEditList_") + key);
        combo->addItems(field.list);
        if (field.list.isEmpty()) {
            // nothing to choose: the stored value stays as it is
            combo->setEnabled(false);
            combo->setPlaceholderText(mapEditText(data, key));
            return combo;
        }
        // Compared as text, so a stored number 2 matches the option "2". With options A and B, a
        // stored C gives index -1: A is selected and written here, because setCurrentIndex does
        // not fire activated.
        int index = field.list.indexOf(mapEditText(data, key));
        if (index < 0) {
            index = 0;
            data[keyOf(key)] = field.list.first().toStdString();
        }
        combo->setCurrentIndex(index);
        std::shared_ptr<Json> shared = m_data;
        connect(combo, &QComboBox::activated, combo, [shared, key, combo](int i) {
            if (i >= 0)
                (*shared)[keyOf(key)] = combo->itemText(i).toStdString();
        });
        return combo;
    }
    if (field.type == QLatin1String("wechatmenu")) {
        auto *row = new QWidget(parent);
        row->setObjectName(QStringLiteral("mapEditRow_") + key);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 4, 0, 4);
        layout->addWidget(rowTitle(field.title, row), 1);
        QPushButton *edit = makeDealerTextButton(zhEn("编辑微信菜单", "Edit WeChat Menu"), 14, row);
        edit->setObjectName(QStringLiteral("mapEditMenu_") + key);
        connect(edit, &QPushButton::clicked, this, [this, key]() { editMenu(key); });
        layout->addWidget(edit);
        return row;
    }
    return nullptr;
}

// The key is taken by value because the coroutine outlives the click handler that starts it. The
// copied data pointer lets the menu be stored after the wait even if the dialog is gone.
QCoro::Task<> MapEditDialog::editMenu(QString key)
{
    QPointer<MapEditDialog> self(this);
    std::shared_ptr<Json> data = m_data;
    const QString current = mapEditText(*data, key);
    QWidget *context = m_context ? m_context.data() : this;
    QCoro::Task<QString> edited = EditWechatMenu(current, context);
    const QString text = co_await edited;
    // An empty result leaves the stored menu as it was.
    if (!text.isEmpty())
        (*data)[keyOf(key)] = text.toStdString();
}

void MapEditDialog::confirm()
{
    Json &data = *m_data;
    // value() gives null for a key without an entry or switch, so lists and menus keep what their
    // own handlers wrote. Entries are stored as text: a number 3 comes back as "3". Switches are
    // stored as the integers 1 and 0, the form buildRow reads.
    for (const MapEditEntry &entry : m_schema) {
        if (QLineEdit *edit = m_texts.value(entry.key))
            data[keyOf(entry.key)] = edit->text().toStdString();
        else if (QX_Switch *sw = m_switches.value(entry.key))
            data[keyOf(entry.key)] = sw->isChecked() ? 1 : 0;
    }
    // Copied to the stack because the callback may delete the dialog and its overlay; the pointer
    // then turns null and the close is skipped.
    QPointer<QX_OverlayDialog> overlay = m_overlay;
    if (m_onConfirm)
        m_onConfirm();
    if (overlay)
        overlay->closeWithResult(true);
}
