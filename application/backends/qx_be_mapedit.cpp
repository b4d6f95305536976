#include "backends/qx_be_mapedit.h"

#include "backends/qx_be_dialog_parts.h"
#include "backends/qx_be_wechatmenu.h"
#include "client/qx_api.h"
#include "common/qx_font.h"
#include "common/qx_form_parts.h"
#include "common/qx_overlay.h"
#include "common/qx_switch.h"
#include "main/app_localizations.h"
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

MapEditDialog::MapEditDialog(std::shared_ptr<Json> data, const MapEditSchema &schema, QWidget *context,
                             std::function<void()> onConfirm)
    : QWidget(nullptr), m_context(context), m_data(data ? std::move(data) : std::make_shared<Json>(Json::object())),
      m_schema(schema), m_onConfirm(std::move(onConfirm))
{
    setObjectName(QStringLiteral("MapEditDialog"));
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

QCoro::Task<> MapEditDialog::editMenu(QString key)
{
    QPointer<MapEditDialog> self(this);
    std::shared_ptr<Json> data = m_data;
    const QString current = mapEditText(*data, key);
    QWidget *context = m_context ? m_context.data() : this;
    QCoro::Task<QString> edited = EditWechatMenu(current, context);
    const QString text = co_await edited;
    if (!text.isEmpty())
        (*data)[keyOf(key)] = text.toStdString();
}

void MapEditDialog::confirm()
{
    Json &data = *m_data;
    for (const MapEditEntry &entry : m_schema) {
        if (QLineEdit *edit = m_texts.value(entry.key))
            data[keyOf(entry.key)] = edit->text().toStdString();
        else if (QX_Switch *sw = m_switches.value(entry.key))
            data[keyOf(entry.key)] = sw->isChecked() ? 1 : 0;
    }
    QPointer<QX_OverlayDialog> overlay = m_overlay;
    if (m_onConfirm)
        m_onConfirm();
    if (overlay)
        overlay->closeWithResult(true);
}

// ---- editODM -------------------------------------------------------------------------------------------------------

QX_OverlayDialog *editODM(const OdmContact &contact, Tovik_API *api, std::function<void(OdmContact)> onConfirm,
                          QWidget *context)
{
    auto *dialog = new OdmContactDialog(contact, api, std::move(onConfirm), context);
    QX_OverlayDialog *overlay = dialog->overlay();
    overlay->open();
    return overlay;
}

OdmContactDialog::OdmContactDialog(const OdmContact &contact, Tovik_API *api, std::function<void(OdmContact)> onConfirm,
                                   QWidget *context)
    : QWidget(nullptr), m_contact(contact), m_api(api), m_onConfirm(std::move(onConfirm))
{
    setObjectName(QStringLiteral("OdmContactDialog"));
    m_overlay = makeFormDialog(QStringLiteral("OdmContactOverlay"), zhEn("编辑信息", "Edit Information"), context);
    setParent(m_overlay->panel());
    m_overlay->panelLayout()->addWidget(this);
    setMinimumWidth(400);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(6);

    const QString name = zhEn("名称", "Name");
    m_company = addEntry(QStringLiteral("公司") + name, contact.compname, "odmCompany", &m_companyMessage);
    m_name = addEntry(QStringLiteral("联系人") + name, contact.contactname, "odmContactName", &m_nameMessage);
    m_phone = addEntry(zhEn("联系人电话", "Contact Phone"), contact.contactphone, "odmContactPhone", &m_phoneMessage);
    m_address =
        addEntry(zhEn("联系人地址", "Contact Address"), contact.contactaddress, "odmContactAddress", &m_addressMessage);
    // an existing dealer with a phone keeps it
    m_phone->setReadOnly(!contact.contactphone.isEmpty());

    QHBoxLayout *buttons = addFormButtonRow(m_overlay);
    QPushButton *cancel = addFormButton(m_overlay, buttons, zhEn("取消", "Cancel"));
    cancel->setObjectName(QStringLiteral("odmCancel"));
    m_confirm = addFormButton(m_overlay, buttons, zhEn("确认", "Confirm"));
    m_confirm->setObjectName(QStringLiteral("odmConfirm"));
    connect(cancel, &QPushButton::clicked, m_overlay, [overlay = m_overlay]() {
        if (overlay)
            overlay->dismiss();
    });
    connect(m_confirm, &QPushButton::clicked, this, [this]() { confirm(); });
}

QLineEdit *OdmContactDialog::addEntry(const QString &label, const QString &text, const char *name, QLabel **message)
{
    auto *field = new QX_CaptionedField(label, text, this);
    field->field()->setObjectName(QString::fromLatin1(name));
    layout()->addWidget(field);
    auto *note = new QLabel(this);
    note->setObjectName(QString::fromLatin1(name) + QStringLiteral("Message"));
    note->setStyleSheet(QStringLiteral("color: #D32F2F; font-size: 12px;"));
    note->hide();
    layout()->addWidget(note);
    *message = note;
    return field->field();
}

bool OdmContactDialog::validate()
{
    const QString name = zhEn("名称", "Name");
    const QString phone = zhEn("联系人电话", "Contact Phone");
    auto show = [](QLabel *label, const QString &text) {
        label->setText(text);
        label->setVisible(!text.isEmpty());
        return text.isEmpty();
    };
    bool ok = show(m_companyMessage, m_company->text().isEmpty() ? QStringLiteral("请输入公司") + name : QString());
    ok &= show(m_nameMessage, m_name->text().isEmpty() ? QStringLiteral("请输入联系人") + name : QString());
    QString phoneMessage;
    if (m_phone->text().isEmpty())
        phoneMessage = QStringLiteral("请输入") + phone;
    else if (m_phoneTaken)
        phoneMessage = phone + QStringLiteral("已经被使用，请重新输入");
    ok &= show(m_phoneMessage, phoneMessage);
    ok &= show(m_addressMessage, m_address->text().isEmpty()
                                     ? QStringLiteral("请输入") + zhEn("联系人地址", "Contact Address")
                                     : QString());
    return ok;
}

QCoro::Task<> OdmContactDialog::confirm()
{
    if (m_checking)
        co_return;
    QPointer<OdmContactDialog> self(this);
    if (m_contact.contactphone.isEmpty() && m_api) {
        m_checking = true;
        m_confirm->setEnabled(false);
        const QString phone = m_phone->text();
        QCoro::Task<bool> asked = m_api->checkEmployeeExist(phone);
        const bool taken = co_await asked;
        if (!self)
            co_return;
        m_checking = false;
        m_confirm->setEnabled(true);
        m_phoneTaken = taken;
    }
    if (!validate()) {
        emit confirmHandled();
        co_return;
    }
    const OdmContact result{m_company->text(), m_name->text(), m_phone->text(), m_address->text()};
    std::function<void(OdmContact)> onConfirm = m_onConfirm;
    emit confirmHandled();
    if (m_overlay)
        m_overlay->closeWithResult(true);
    if (onConfirm)
        onConfirm(result);
}
