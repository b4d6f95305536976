/*
 * Shows an array of JSON records as rows and edits them through modal forms. A button starts a
 * coroutine of the list, which waits for a dialog, writes the answer into the controller's array
 * and then goes through notifyChanged(): rows rebuilt, owner's callback, changed signal. The form
 * hands its record to its overlay as JSON text, and ask() parses that back for the waiting
 * coroutine. A form for a dict record holds another list over its own m_sub, so the same path runs
 * again one level down. List and form can both be destroyed while a dialog is open, so the
 * coroutines check a QPointer after each wait before they touch a member.
 */
#include "common/qx_keyvalue.h"

#include "client/qx_json.h"
#include "common/qx_common.h"
#include "common/qx_form_parts.h"
#include "common/qx_icon_button.h"
#include "common/qx_icons.h"
#include "common/qx_overlay.h"
#include "common/qx_theme_style.h"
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

const int kSubListWidth = 240;
// At scale 1 ten rows of 20 fit, that is nine sub-records and the add row, before the nested list
// starts to scroll.
const int kSubListMaxHeight = 200;

} // namespace

// ---- keyValueList ----------------------------------------------------------------------------------------------

keyValueList::keyValueList(keyValueListController *controller, ChangedCallback onChanged, double scale, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_onChanged(std::move(onChanged)), m_scale(scale > 0 ? scale : 1)
{
    setObjectName(QStringLiteral("keyValueList"));
    m_rows = new QVBoxLayout(this);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    refresh();
}

void keyValueList::setScale(double scale)
{
    // Zero, negative and NaN scales become 1, as in the constructor, so the comparison is with a
    // value that could really be stored.
    const double wanted = scale > 0 ? scale : 1;
    if (wanted == m_scale)
        return;
    m_scale = wanted;
    // the rows stay: made anew, each would leave the window's focus chain on its own, and that walks every widget of
    // the window (a flow designer holds many lists)
    applyScale();
}

int keyValueList::rowHeight() const
{
    // Rounded to whole pixels: scale 1.25 gives 25, scale 0.5 gives 10.
    return qRound(20 * m_scale);
}

void keyValueList::refresh()
{
    clearLayoutLater(m_rows);
    const int textSize = qMax(1, qRound(12 * m_scale)); // as applyScale gives them (a style sheet costs)
    const Json &records = m_controller->value;
    // A value that is not an array, such as null, counts as no records, and only the add row is
    // shown.
    const int count = records.is_array() ? int(records.size()) : 0;
    for (int i = 0; i < count; ++i) {
        const ParameterRow row = ParameterRow::read(records[size_t(i)]);
        auto *line = new QWidget(this);
        line->setObjectName(QStringLiteral("keyValueRow"));
        auto *cells = new QHBoxLayout(line);
        cells->setContentsMargins(0, 0, 0, 0);
        cells->setSpacing(0);
        auto *name = new QX_TextBox(row.name, textSize, 2, line);
        name->setObjectName(QStringLiteral("keyValueName"));
        auto *value = new QX_TextBox(parameterValueText(row.value), textSize, 2, line);
        value->setObjectName(QStringLiteral("keyValueValue"));
        // Each button keeps the index its row had when it was built. After record 1 of three is
        // erased, the old record 2 sits at index 1, so the rows must be rebuilt after every change
        // of the array or a button would act on the wrong record.
        QPointer<keyValueList> self(this);
        auto *edit = new QX_IconButton(
            14, 14, QIcon(),
            [self, i]() {
                if (self)
                    self->editRecord(i);
            },
            line);
        edit->setObjectName(QStringLiteral("keyValueEdit"));
        auto *remove = new QX_IconButton(
            14, 14, QIcon(),
            [self, i]() {
                if (self)
                    self->deleteRecord(i);
            },
            line);
        remove->setObjectName(QStringLiteral("keyValueDelete"));
        // the texts give way in a narrow row, the edit and delete buttons keep their size
        name->setMinimumWidth(1);
        value->setMinimumWidth(1);
        // Stretch 4:4:1:1 shares a 200 pixel row as about 80, 80, 20 and 20, as long as the
        // minimum widths allow it.
        cells->addWidget(name, 4);
        cells->addWidget(value, 4);
        cells->addWidget(centredCell(edit, line), 1);
        cells->addWidget(centredCell(remove, line), 1);
        m_rows->addWidget(line);
    }
    QPushButton *add = makeFormTextButton(zhEn("添加键值对", "Add Key-Value Pair"), textSize, this);
    add->setObjectName(QStringLiteral("keyValueAdd"));
    connect(add, &QPushButton::clicked, this, [this]() { addRecord(); });
    m_rows->addWidget(add, 0, Qt::AlignHCenter);
    applyScale();
}

void keyValueList::applyScale()
{
    // everything that depends on the scale, for rows made now and for rows kept through setScale alike
    const qx_theme_color &c = qx_theme::theme();
    const int height = rowHeight();
    const int textSize = qMax(1, qRound(12 * m_scale));
    const int buttonSize = qRound(14 * m_scale);
    // Counts the record rows only; the fixed height below adds one for the add button. Three
    // records at scale 1 give 20 * 4 = 80.
    int count = 0;
    for (int i = 0; i < m_rows->count(); ++i) {
        QWidget *w = m_rows->itemAt(i)->widget();
        if (!w)
            continue;
        // The add button is the one QPushButton placed directly in the layout. Record rows are
        // plain widgets with their buttons inside, so this cast tells the two kinds apart.
        if (auto *add = qobject_cast<QPushButton *>(w)) {
            setFormTextButtonSize(add, textSize);
            add->setFixedHeight(height);
            continue;
        }
        ++count;
        w->setFixedHeight(height);
        for (QX_TextBox *box : w->findChildren<QX_TextBox *>()) {
            QFont f = box->font();
            f.setPixelSize(textSize);
            box->setFont(f);
        }
        for (QX_IconButton *b : w->findChildren<QX_IconButton *>()) {
            // The object name set in refresh() decides which icon a button gets: with any other
            // name it is drawn as a delete button.
            const bool edit = b->objectName() == QLatin1String("keyValueEdit");
            b->setFixedSize(buttonSize, buttonSize);
            b->setIcon(edit ? qxIcon(QStringLiteral("edit"), c.menuIconColor, buttonSize)
                            : qxIcon(QStringLiteral("delete"), c.deleteIconColor, buttonSize));
            b->parentWidget()->setMinimumWidth(b->minimumWidth()); // its centred cell
        }
    }
    // exactly as tall as its rows: the owner gives it room and scrolls it if need be
    setFixedHeight(height * (count + 1));
}

void keyValueList::notifyChanged()
{
    // The rows come first, so the owner's callback already finds the list with its new rows and
    // height.
    refresh();
    QPointer<keyValueList> self(this);
    // The callback may destroy this list, and m_onChanged with it, so a local copy is what runs;
    // self then tells whether there is still an object to emit from.
    const ChangedCallback onChanged = m_onChanged;
    if (onChanged)
        onChanged(m_controller);
    if (self)
        emit changed();
}

QCoro::Task<> keyValueList::addRecord()
{
    QPointer<keyValueList> self(this);
    // An empty object makes the dialog treat the record as new, and only then can it offer the
    // button for sub-records.
    const ParameterRecord empty = Json::object();
    QCoro::Task<std::optional<ParameterRecord>> asked = KeyValueDialog::ask(empty, this);
    const std::optional<ParameterRecord> record = co_await asked;
    if (!self || !record)
        co_return;
    // The value becomes an array only once there is a record to store; a cancelled dialog leaves
    // it as it was.
    if (!m_controller->value.is_array())
        m_controller->value = Json::array();
    m_controller->value.push_back(*record);
    notifyChanged();
}

QCoro::Task<> keyValueList::editRecord(int index)
{
    QPointer<keyValueList> self(this);
    if (!m_controller->value.is_array() || index < 0 || index >= int(m_controller->value.size()))
        co_return;
    // The stored JSON goes through ParameterRow and back, so the dialog starts from the form
    // toRecord() writes. It is a separate value, untouched by changes to the array while the
    // dialog is open.
    const ParameterRecord fresh = ParameterRow::read(m_controller->value[size_t(index)]).toRecord();
    QCoro::Task<std::optional<ParameterRecord>> asked = KeyValueDialog::ask(fresh, this);
    const std::optional<ParameterRecord> record = co_await asked;
    if (!self || !record)
        co_return;
    // the list may have changed meanwhile; a row that is gone is not recreated
    if (!m_controller->value.is_array() || index >= int(m_controller->value.size()))
        co_return;
    m_controller->value[size_t(index)] = *record;
    notifyChanged();
}

QCoro::Task<> keyValueList::deleteRecord(int index)
{
    QPointer<keyValueList> self(this);
    const QString title = zhEn("信息", "Information");
    const QString question = zhEn("确认删除键值对？", "Are you sure you want to delete the key-value pair?");
    QCoro::Task<std::optional<MessageResult>> asked = showMessageAsync(title, question, true, this);
    const std::optional<MessageResult> answer = co_await asked;
    // Only the answer 1 deletes. No answer, or a different one, keeps the record.
    if (!self || !answer || *answer != 1)
        co_return;
    // The index is checked after the question, not before, because the array may have become
    // shorter while it was on screen.
    if (!m_controller->value.is_array() || index < 0 || index >= int(m_controller->value.size()))
        co_return;
    m_controller->value.erase(size_t(index));
    notifyChanged();
}

// ---- KeyValueDialog --------------------------------------------------------------------------------------------

KeyValueDialog::KeyValueDialog(const ParameterRecord &record, QWidget *context)
    : QWidget(nullptr), m_isNew(!record.is_object() || record.empty())
{
    setObjectName(QStringLiteral("KeyValueDialog"));
    m_overlay = makeFormDialog(QStringLiteral("KeyValueOverlay"), zhEn("添加键值对", "Add Key-Value Pair"), context);
    // The form is created without a parent because the panel exists only once the overlay has been
    // made. From here on the panel owns it.
    setParent(m_overlay->panel());
    m_overlay->panelLayout()->addWidget(this);

    // the working state, filled once from the record
    QString key, description, value;
    if (!m_isNew) {
        const ParameterRow row = ParameterRow::read(record);
        key = row.name;
        description = row.description;
        m_datatype = row.datatype;
        // The shape of the stored value picks the mode: an array, even an empty one, opens as
        // dict.
        if (row.value.is_array()) {
            m_sub.value = row.value;
            m_dict = true;
        } else if (row.value.is_object()) {
            // A lone object is wrapped, {..} becoming [{..}], because the nested list shows only
            // arrays.
            m_sub.value = Json::array({row.value});
            m_dict = true;
        } else {
            value = parameterValueText(row.value); // a number or truth value from stored JSON as its text
        }
    }

    const qx_theme_color &c = qx_theme::theme();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto *keyField = new QX_CaptionedField(QStringLiteral("Key"), key, this);
    m_key = keyField->field();
    m_key->setObjectName(QStringLiteral("keyValueKey"));
    layout->addWidget(keyField);
    auto *descriptionField = new QX_CaptionedField(zhEn("描述", "Description"), description, this);
    m_description = descriptionField->field();
    m_description->setObjectName(QStringLiteral("keyValueDescription"));
    layout->addWidget(descriptionField);

    m_typeRow = new QWidget(this);
    auto *typeLayout = new QHBoxLayout(m_typeRow);
    typeLayout->setContentsMargins(0, 0, 0, 0);
    typeLayout->setSpacing(16);
    auto *typeLabel = new QLabel(zhEn("数据类型", "Data Type"), m_typeRow);
    typeLabel->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(c.textColor.name()));
    m_type = new QComboBox(m_typeRow);
    m_type->setObjectName(QStringLiteral("keyValueType"));
    m_type->addItems(parameterLeafTypes());
    m_type->setCurrentIndex(parameterLeafTypes().indexOf(m_datatype));
    if (m_type->currentIndex() < 0)
        m_type->setPlaceholderText(m_datatype); // a stored type the menu does not offer stays until one is chosen
    // activated comes from the user's choice and not from setCurrentIndex(), so m_datatype keeps
    // the stored type until someone picks another.
    connect(m_type, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            m_datatype = m_type->itemText(index);
    });
    typeLayout->addWidget(typeLabel);
    typeLayout->addWidget(m_type);
    typeLayout->addStretch(1);
    layout->addWidget(m_typeRow);

    auto *valueField = new QX_CaptionedField(QStringLiteral("Value"), value, this);
    m_valueField = valueField;
    m_value = valueField->field();
    m_value->setObjectName(QStringLiteral("keyValueValueField"));
    layout->addWidget(valueField);

    m_addSub = makeFormTextButton(zhEn("添加子键值对", "Add Sub Key-Value Pair"), 14, this);
    m_addSub->setObjectName(QStringLiteral("keyValueAddSub"));
    connect(m_addSub, &QPushButton::clicked, this, [this]() { addSubRecord(); });
    layout->addWidget(m_addSub, 0, Qt::AlignLeft);

    // the sub-records: a nested list, scrolled when they outgrow its box
    m_subArea = new QScrollArea(this);
    m_subArea->setObjectName(QStringLiteral("keyValueSubArea"));
    m_subArea->setFrameShape(QFrame::NoFrame);
    m_subArea->setWidgetResizable(true);
    m_subArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_subArea->setFixedWidth(kSubListWidth);
    qx_style::applyScrollArea(m_subArea); // the kit's thin bars in either look
    // The nested list changes m_sub in place, so currentRecord() finds its edits there with
    // nothing to copy back. It needs no callback, since the changed signal below does that work.
    m_subList = new keyValueList(&m_sub, {}, 1);
    m_subArea->setWidget(m_subList);
    // Each change of the sub-records can change the height of the nested list, so the area and the
    // panel are fitted again.
    connect(m_subList, &keyValueList::changed, this, &KeyValueDialog::showMode);
    layout->addSpacing(6); // with the layout's spacing, 16 above the nested list
    layout->addWidget(m_subArea);

    QHBoxLayout *buttons = addFormButtonRow(m_overlay);
    QPushButton *cancel = addFormButton(m_overlay, buttons, zhEn("取消", "Cancel"));
    cancel->setObjectName(QStringLiteral("keyValueCancel"));
    QPushButton *add = addFormButton(m_overlay, buttons, zhEn("添加", "Add"));
    add->setObjectName(QStringLiteral("keyValueConfirm"));
    connect(cancel, &QPushButton::clicked, m_overlay, [overlay = m_overlay]() { overlay->dismiss(); });
    // The overlay's result is a QVariant, so the record travels through it as JSON text.
    connect(add, &QPushButton::clicked, this, [this]() {
        const ParameterRecord record = currentRecord();
        m_overlay->closeWithResult(QString::fromStdString(record.dump()));
    });
    setMinimumWidth(280);
    // Comes last because it touches the widgets made above.
    showMode();
}

void KeyValueDialog::showMode()
{
    m_typeRow->setVisible(!m_dict);
    m_valueField->setVisible(!m_dict);
    // Offered only for a new record that is still a leaf. Nothing sets m_dict back to false, so a
    // form that has switched stays in dict mode even when its last sub-record is deleted.
    m_addSub->setVisible(m_isNew && !m_dict && m_sub.value.empty());
    m_subArea->setVisible(m_dict);
    // The list's minimum height is the fixed height applyScale() gave it, so the list must be
    // refreshed before this is read. Two sub-records ask for 60, twelve ask for 260 and are cut to
    // 200.
    m_subArea->setFixedHeight(qMin(kSubListMaxHeight, m_subList->minimumHeight()));
    // The constructor's call comes before the overlay is opened, when there is no visible panel to
    // refit.
    if (m_overlay && m_overlay->isVisible())
        m_overlay->panel()->adjustSize();
}

ParameterRecord KeyValueDialog::currentRecord() const
{
    // The value text and the sub-records are both passed whatever the mode, so text typed before
    // the switch to dict mode still goes along with the sub-records.
    return makeParameterRecord(m_key->text(), m_description->text(), m_datatype, m_value->text(), m_sub.value);
}

QCoro::Task<> KeyValueDialog::addSubRecord()
{
    QPointer<KeyValueDialog> self(this);
    const ParameterRecord empty = Json::object();
    QCoro::Task<std::optional<ParameterRecord>> asked = ask(empty, this);
    const std::optional<ParameterRecord> record = co_await asked;
    if (!self || !record)
        co_return;
    // Replacing the whole array loses nothing, as the button shows only while there are no
    // sub-records.
    m_sub.value = Json::array({*record});
    m_dict = true;
    // The array was changed from outside the list, so the list has to be told. showMode() follows
    // because it reads the new height.
    m_subList->refresh();
    showMode();
}

QCoro::Task<std::optional<ParameterRecord>> KeyValueDialog::ask(ParameterRecord record, QWidget *context)
{
    auto *dialog = new KeyValueDialog(record, context);
    QPointer<QX_OverlayDialog> overlay = dialog->overlay();
    overlay->open();
    dialog->m_key->setFocus();
    QCoro::Task<QVariant> closed = overlay->result();
    // Neither the dialog nor the overlay is used after this wait, since closing may already have
    // destroyed them; the result is all that is needed.
    const QVariant result = co_await closed;
    // An invalid result means the dialog closed without Add, and the caller then changes nothing.
    if (!result.isValid())
        co_return std::nullopt;
    const Json parsed = parseJsonText(result.toString());
    // Text that does not parse to an object is treated like a cancel.
    if (!parsed.is_object())
        co_return std::nullopt;
    co_return parsed;
}
