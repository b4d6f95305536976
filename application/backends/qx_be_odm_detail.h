#pragma once
// The detail page of one dealer, opened over the console from the dealer list: the dealer's contact data (changed in
// the dealer dialog), its WeChat official accounts (added and changed in the settings dialog with the account
// template) and its device types with their device counts, each leading to the production-test devices and the
// device-list import of that type.
#include "backends/qx_be_mapedit.h"
#include "backends/qx_be_odm_contact.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

class QLabel;
class QVBoxLayout;
class QX_AppBar;
class QX_NetworkImage;
class Tovik_API;

// The route arguments of the detail page, taken from the dealer list's row.
struct OdmDetailArgs
{
    QString odmname;
    qint64 odm_id = -1;
    QString odmimg;
    QString contactname;
    QString contactphone;
    QString contactaddress;
};

// The official-account template in the display language: 31 fields, the two list fields offering the given model ids
// and agent names; the six secrets are credential fields.
MapEditSchema buildMpTemplate(const QStringList &modelIds, const QStringList &agentNames);

// The address of a dealer logo on the client's host: scheme://host + path. Only a path that starts with "/" names a
// picture there; anything else gives an empty address (the app's own logo shows).
QString odmLogoUrl(const QString &scheme, const QString &host, const QString &path);

class Tovik_ODM_Detail : public QWidget
{
    Q_OBJECT
public:
    Tovik_ODM_Detail(Tovik_API *api, const OdmDetailArgs &args, QWidget *parent = nullptr);

    // The data load: once per visit (device types, official accounts, models, shared agents), then a redraw.
    QCoro::Task<> init();

    const OdmDetailArgs &info() const { return m_info; }
    const Json &accounts() const { return m_accounts; }
    const Json &deviceSummary() const { return m_devices; }
    const MapEditSchema &mpTemplate() const { return m_template; }
    QX_NetworkImage *logo() const { return m_logo; }
    QX_AppBar *appBar() const { return m_bar; }

    // The controls' actions.
    void editContact();
    void addAccount();
    void editAccount(int index);
    void openProductionTest(int index);
    void openImport(int index);

signals:
    // The data load has finished and the page is drawn.
    void loaded();
    // A save (contact or account) has finished; its toast is shown.
    void saveDone();

private:
    void didChangeDependencies();
    QCoro::Task<> loadData();
    void BuildInfo();
    void showContact();
    QWidget *buildAccountBand();
    QWidget *buildDeviceBand();
    QCoro::Task<> contactConfirmed(OdmContact contact);
    QCoro::Task<> accountAdded(std::shared_ptr<Json> record);
    QCoro::Task<> accountEdited(int index, std::shared_ptr<Json> record);

    Tovik_API *m_api;
    OdmDetailArgs m_args;
    OdmDetailArgs m_info;
    bool m_loaded = false;
    Json m_devices = Json::array();
    Json m_accounts = Json::array();
    QStringList m_models;
    QStringList m_agents;
    MapEditSchema m_template;

    QX_AppBar *m_bar;
    QX_NetworkImage *m_logo;
    QLabel *m_company;
    QLabel *m_contactName;
    QLabel *m_contactPhone;
    QLabel *m_contactAddress;
    QVBoxLayout *m_column;
    QWidget *m_accountBand = nullptr;
    QWidget *m_deviceBand = nullptr;
};
