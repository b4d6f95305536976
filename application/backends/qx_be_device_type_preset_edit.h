#pragma once
// The preset editor: the device type and the benefit package of one device-type preset, each chosen from the
// lists the console last loaded (a fallback entry while a list is empty).
#include "backends/qx_be_grid_panel.h"

class QComboBox;

class QX_Backend_Device_Type_Preset_Edit : public QX_BeEditor
{
    Q_OBJECT
public:
    // Empty names when adding; the row's package and device type names when editing.
    QX_Backend_Device_Type_Preset_Edit(Tovik_API *api, const QString &productName, const QString &deviceType,
                                       QWidget *parent = nullptr);

    QString deviceType() const { return _device_type; }
    QString productName() const { return _product_name; }
    QComboBox *deviceTypeList() const { return m_typeList; }
    QComboBox *packageList() const { return m_packageList; }

protected:
    void confirm() override;

private:
    Tovik_API *m_api;
    QString _device_type;
    QString _product_name;
    QComboBox *m_typeList;
    QComboBox *m_packageList;
};
