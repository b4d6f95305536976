/*
 * Lets the user pick one device type and one benefit package by name and returns the pair as ids.
 * The constructor works out a starting name for each, builds both lists from the API object's
 * cached rows and ties each list to a string field. From then on the fields, not the lists, hold
 * the choice; confirm() turns them into ids and passes them on through finish().
 */
#include "backends/qx_be_device_type_preset_edit.h"

#include "backends/qx_be_settings_data.h"
#include "client/qx_api.h"
#include "client/qx_redact.h"
#include "shell/app_localizations.h"

#include <QComboBox>
#include <QDebug>
#include <QVBoxLayout>

namespace {

// The starting choice: the input when the lookup knows it, else the first cached name; none without names.
QString startChoice(const QString &input, const QList<QString> &names, qint64 lookedUp)
{
    if (names.isEmpty())
        return {};
    // A lookup result of -1 counts as unknown. With cached names B and C, an input of C that is
    // found stays C, while an input of A with result -1 starts at B.
    if (!input.isEmpty() && lookedUp != -1)
        return input;
    return names.first();
}

// A drop-down of the cached rows' names (or the single fallback entry) showing `chosen`; a choice goes to *target.
QComboBox *makeNameList(const Json &rows, size_t nameIndex, const QString &fallback, const QString &chosen,
                        QString *target, QWidget *parent)
{
    auto *list = new QComboBox(parent);
    if (rows.is_array())
        for (const Json &row : rows) {
            const Json name = rowItem(row, nameIndex);
            if (!name.is_string())
                continue;
            qInfo().noquote() << QStringLiteral("------") + consoleJson(row);
            list->addItem(QString::fromStdString(name.get<std::string>()));
        }
    if (list->count() == 0) {
        qInfo().noquote() << QStringLiteral("------") + fallback;
        list->addItem(fallback);
    }
    // findText gives -1 for a name that is not in the list, which leaves the box with nothing
    // selected.
    list->setCurrentIndex(chosen.isEmpty() ? -1 : list->findText(chosen));
    // activated fires for the user's choices only, so setting the index above does not write to
    // *target. The target has to stay valid while the list is in use; here it is a field of the
    // editor that owns the list.
    QObject::connect(list, &QComboBox::activated, list, [list, target](int index) {
        if (index >= 0)
            *target = list->itemText(index);
    });
    return list;
}

} // namespace

QX_Backend_Device_Type_Preset_Edit::QX_Backend_Device_Type_Preset_Edit(Tovik_API *api, const QString &productName,
                                                                       const QString &deviceType, QWidget *parent)
    : QX_BeEditor(parent), m_api(api)
{
    setObjectName(QStringLiteral("QX_Backend_Device_Type_Preset_Edit"));
    setMinimumWidth(420);
    // The indexes 2 and 1 locate the name within a row and must match those passed to makeNameList
    // below, or the starting name may be missing from its list.
    const QList<QString> typeNames = cachedNames(api->deviceTypes, 2);
    const QList<QString> packageNames = cachedNames(api->benefitsList, 1);
    _device_type = startChoice(deviceType, typeNames, api->getdevicetypeid(deviceType));
    _product_name = startChoice(productName, packageNames, api->getproductid(productName));
    qInfo().noquote() << productName + QStringLiteral("----") + _product_name;
    qInfo().noquote() << QStringLiteral("_product_name:") + _product_name;

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(16);
    m_typeList = makeNameList(api->deviceTypes, 2, zhEn("Lumora云录音笔", "Lumora Cloud Recording Pen"), _device_type,
                              &_device_type, this);
    m_typeList->setObjectName(QStringLiteral("presetDeviceType"));
    column->addWidget(m_typeList);
    m_packageList =
        makeNameList(api->benefitsList, 1, zhEn("80万AI豆", "800,000 AI Beans"), _product_name, &_product_name, this);
    m_packageList->setObjectName(QStringLiteral("presetPackage"));
    column->addWidget(m_packageList);
    addConfirmCancel(column);
}

void QX_Backend_Device_Type_Preset_Edit::confirm()
{
    Json result = Json::object();
    // editPreset() reads the result by these two keys; the package's id travels as product_id.
    result["product_id"] = m_api->getproductid(_product_name);
    result["device_type_id"] = m_api->getdevicetypeid(_device_type);
    finish(result);
}
