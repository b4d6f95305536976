#pragma once
// Benefit packages ("订单和充值" / "Orders and Recharge"): the packages the service offers as cards, the device a
// package is bought for, and payment by WeChat QR code with a check of the order every 3 seconds. In give mode (the
// console's user grid) the page only picks a package and a device and closes with the choice.
#include "common/qx_overlay.h"

#include <QCoroTask>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>
#include <nlohmann/json.hpp>

class Tovik_API;
class QComboBox;
class QPushButton;
class QHBoxLayout;
class QVBoxLayout;
class QTimer;

// The give-mode result: {"confirm": true, "productid": <benefit_id>, "devid": <device id or "">}.
using RechargeChoice = QVariantMap;

class QX_ChatOrders : public QWidget
{
    Q_OBJECT
public:
    QX_ChatOrders(Tovik_API *api, bool giveMode, const QString &user = {}, QWidget *parent = nullptr);
    ~QX_ChatOrders() override;

    // The pause between two payment checks (3 seconds; tests of the check count may shorten it).
    static int checkIntervalMs;

    // State (tests read it).
    const nlohmann::ordered_json &packages() const { return m_packages; }
    int selectedIndex() const { return m_selected; }
    const nlohmann::ordered_json &deviceChoices() const { return m_devices; }
    QString selectedDevice() const { return m_deviceId; }
    int failedChecks() const { return m_failedChecks; }
    bool checking() const;
    QX_OverlayDialog *payDialog() const { return m_payDialog; }

    QCoro::Task<> init();
    nlohmann::ordered_json pearproducts() const;
    QCoro::Task<> Pay(long long productid);
    void orderHistory();
    // Selects a package card / device entry as a tap would.
    void selectPackage(int index);
    void selectDevice(const QString &id);
    // The action button.
    void buy();

    QList<QWidget *> cards() const;
    QComboBox *deviceBox() const { return m_deviceBox; }
    QPushButton *actionButton() const { return m_action; }

signals:
    void loaded();

private:
    void build();
    RechargeChoice rechargeChoice() const;
    void checkOrder(QString orderNumber);

    Tovik_API *m_api;
    bool m_giveMode;
    QString m_user;
    nlohmann::ordered_json m_packages;
    int m_selected = 0;
    nlohmann::ordered_json m_devices;
    QString m_deviceId;
    int m_failedChecks = 0;
    QPointer<QTimer> m_timer;
    QPointer<QX_OverlayDialog> m_payDialog;

    QWidget *m_strip;
    QHBoxLayout *m_stripLayout;
    QWidget *m_deviceRow;
    QComboBox *m_deviceBox;
    QPushButton *m_action;
};
