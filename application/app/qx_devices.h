#pragma once
// Tovik_Devices: the strip of the user's pens at the top of the recordings tab. It lists the devices of the client's
// device cache as cards with their status and battery, adds devices, and opens a recording pen's popup (number,
// online state, firmware check, edit, delete, battery) or a dictionary pen's page. DeviceInput is the add and edit
// dialog.
#include "common/qx_overlay.h"

#include <QCoroTask>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

class Tovik_API;
class QComboBox;
class QLabel;
class QLineEdit;
class QX_LazyRow;
class QX_IconButton;

// The result of DeviceInput: empty when cancelled, else "devid", "devtype" (the chosen type label) and "devdesc".
using DeviceInputResult = QMap<QString, QString>;

// The form of the add dialog (empty id: number field and type choice) and of the edit dialog (id given: the id as
// text). DeviceInput shows it as the app's other dialogs are shown: an in-window overlay that dims the window, with
// the title on top and Cancel / Confirm at the foot. A tap outside does not close it (Escape cancels like Cancel); the
// number is checked when Confirm is pressed.
class DeviceInputDialog : public QWidget
{
    Q_OBJECT
public:
    DeviceInputDialog(QX_OverlayDialog *overlay, const QString &id, const QString &typeLabel, const QString &devdesc);

    QLineEdit *numberField() const { return m_number; }
    QComboBox *typeBox() const { return m_type; }
    QLineEdit *descriptionField() const { return m_desc; }
    QLabel *numberError() const { return m_numberError; }
    QString typeLabel() const { return m_typeLabel; }
    DeviceInputResult inputResult() const { return m_result; }
    QX_OverlayDialog *overlay() const { return m_overlay; }
    // Confirm: closes with the result when the form is valid, else shows the number error.
    void confirm();
    // Cancel: closes without a result.
    void reject();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void chooseType(int index);

    QPointer<QX_OverlayDialog> m_overlay;
    QString m_id;
    QString m_typeLabel;
    bool m_presetDescription;
    QLineEdit *m_number = nullptr;
    QComboBox *m_type = nullptr;
    QLineEdit *m_desc = nullptr;
    QLabel *m_numberError = nullptr;
    DeviceInputResult m_result;
};

QCoro::Task<DeviceInputResult> DeviceInput(QWidget *context, QString id, QString typeLabel, QString devdesc = {});

class Tovik_Devices : public QWidget
{
    Q_OBJECT
public:
    explicit Tovik_Devices(Tovik_API *api, QWidget *parent = nullptr);

    // Reloads the list, shows every device offline, then reads each device's status one after another.
    QCoro::Task<> init();
    // Reads every device's status again, the strip replaced by a spinner meanwhile.
    QCoro::Task<> refresh_device_status();
    // The add action (the add button passes an empty id).
    QCoro::Task<> AddDevice(QString id);
    // The content of a recording pen's popup for the device at that index of the client's list.
    QWidget *_kvdinfo(int index);

    // The type labels of the active language, and the codes they stand for.
    static QString spottingLabel();
    static QString kvdLabel();
    // Exactly 15 decimal digits.
    static bool isDeviceNumber(const QString &text);
    // The level the battery icon shows for a battery text: 0 for "unknown", negative numbers and other texts.
    static double batteryLevel(const QString &battery);

    bool busy() const { return m_busy; }
    bool loading() const { return m_loading; }
    // The cards now built (those on or near the screen), in list order; each anchors its device's popup and keeps its
    // index as the property "cardIndex" (the lazy row sets it).
    QList<QWidget *> cards() const;
    QX_IconButton *refreshButton() const { return m_refresh; }
    QX_IconButton *addButton() const { return m_add; }
    // A tap on a card, as a click would.
    void tapCard(int index);

signals:
    // A reload has read every status (tests wait on it).
    void reloaded();

private:
    void build();
    QCoro::Task<> readStatuses(int generation);
    QCoro::Task<> openSpottingPen(QString id, QString name);
    QCoro::Task<> checkFirmware(QString id, QString devtype);
    QCoro::Task<> editDevice(QString id, QString name, QString devtype);
    QCoro::Task<> deleteDevice(QString id, QString name);

    Tovik_API *m_api;
    bool m_busy = false;
    bool m_loading = false; // the device list is on its way
    QString m_failed;       // why the device list could not be loaded; empty after a good load
    int m_generation = 0;   // counts reloads: status answers for a replaced list are dropped
    QWidget *m_body = nullptr;
    QX_LazyRow *m_row = nullptr; // the cards (those near the view) and the buttons
    QX_IconButton *m_refresh = nullptr;
    QX_IconButton *m_add = nullptr;
};
