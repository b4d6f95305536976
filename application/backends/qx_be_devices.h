#pragma once
// The console's device grid ("设备管理" / "Device Management"): the devices of the dealer chosen in the app bar, 50
// a page, searched by device id or ICCID, with four actions per row: refresh the SIM card, disable it, the device's
// details in a dialog, and return processing (the device is taken from its user).
#include "backends/qx_be_gridpage.h"

class Tovik_API;

class Tovik_Backend_Devices : public ConsoleGridPage
{
    Q_OBJECT
public:
    explicit Tovik_Backend_Devices(Tovik_API *api, QWidget *parent = nullptr);

    // The loader: one page of the chosen dealer's devices with the search field's current text.
    QCoro::Task<Json> getDeviceData(qint64 page);
    const Json &columns() const { return m_columns; }
    // The four action names in the active language, in order.
    static QStringList actionNames();

protected:
    QCoro::Task<Json> loadPage(qint64 page) override { return getDeviceData(page); }
    void onAction(const QString &action, const Json &row) override;

private:
    void didChangeDependencies();
    QCoro::Task<> refreshSim(QString iccid);
    QCoro::Task<> disableSim(QString iccid);
    QCoro::Task<> returnDevice(QString devid, QString devuser);
    Json m_columns;
};
