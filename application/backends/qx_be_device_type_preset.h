#pragma once
// The device-type preset panel of the console's product settings: for the dealer chosen in the app bar, the pairs
// of a device type and the benefit package preset for it. A pair the dealer's list already holds is refused before
// any request; a device type may carry several presets with different packages.
#include "backends/qx_be_grid_panel.h"

class Tovik_Backend_Device_Type_Preset : public QX_BeGridPanel
{
    Q_OBJECT
public:
    explicit Tovik_Backend_Device_Type_Preset(Tovik_API *api, QWidget *parent = nullptr);

    // Loads the device types the editor offers (started, not awaited, when the panel is made).
    QCoro::Task<> init();
    // The loader: every preset of the chosen dealer.
    QCoro::Task<Json> getDevicePreset(qint64 page);
    // Whether the dealer's list already pairs that device type with that package.
    bool checkPresetExists(qint64 deviceTypeId, qint64 packageId) const;
    void onODMChange();

protected:
    QCoro::Task<Json> fetchPage(qint64 page) override { return getDevicePreset(page); }
    void onAction(const QString &action, const Json &row) override;
    void onAddPressed() override;

private:
    // id -1 adds; otherwise the row's current pair is given, and confirming it unchanged does nothing.
    QCoro::Task<> editPreset(qint64 id, QString productName, QString deviceType, qint64 typeId, qint64 packageId);
    QCoro::Task<> deletePreset(qint64 id);
};
