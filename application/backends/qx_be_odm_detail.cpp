/*
 * Shows one dealer's page from its route arguments, then fills it with what the client API
 * returns. The constructor draws the contact block and two empty card bands and starts init(),
 * which awaits loadData() once and lets BuildInfo() swap both bands for new ones. Cards keep only
 * a position in m_accounts or m_devices, so the bands have to be redrawn after those lists change.
 * Saves are coroutines started from dialog callbacks. The page can be deleted while a dialog or a
 * request is open, so each of them tests a QPointer to the page before it touches a member again.
 */
#include "backends/qx_be_odm_detail.h"

#include "backends/qx_be_dialog_parts.h"
#include "backends/qx_be_importfile.h"
#include "backends/qx_be_odm_card.h"
#include "backends/qx_be_productions_import.h"
#include "client/qx_api.h"
#include "common/qx_app_bar.h"
#include "common/qx_common.h"
#include "common/qx_font.h"
#include "common/qx_icon_button.h"
#include "common/qx_icons.h"
#include "common/qx_network_image.h"
#include "common/qx_toast.h"
#include "shell/app_localizations.h"
#include "shell/navigator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr int kMaxContentWidth = 1280;
constexpr int kBandHeight = 210;

// One row of the static template table; buildMpTemplate() turns each row into a MapEditField, in
// table order.
struct TemplateRow
{
    const char *key;
    // Handed on unchanged as the field's type; the table uses string, bool, list and wechatmenu.
    const char *type;
    // Null when the title is derived from an earlier row; en is not read then.
    const char *zh;
    const char *en;
};

// The official-account settings in the order the dialog shows them; mch_key's title is made from mch_id's.
const TemplateRow kTemplate[] = {
    {"mpname", "string", "公众号名称", "Official Account Name"},
    {"domain", "string", "公众号授权域名", "Official Account Authorized Domain"},
    {"webdomain", "string", "WEB域名", "WEB Domain"},
    {"appid", "string", "公众号APPID", "Official Account APPID"},
    {"appsecret", "string", "公众号SECRET", "Official Account SECRET"},
    {"verifyfilename", "string", "公众号校验文件名", "Official Account Verification File Name"},
    {"mch_id", "string", "微信商户号", "WeChat Merchant ID"},
    {"mch_key", "string", nullptr, nullptr},
    {"mch_certfile", "string", "微信支付证书文件名", "WeChat Payment Certificate File Name"},
    {"mch_keyfile", "string", "微信支付密钥文件名", "WeChat Payment Key File Name"},
    {"web_appid", "string", "WEB APPID", "WEB APPID"},
    {"web_appsecret", "string", "WEB SECRET", "WEB SECRET"},
    {"app_appid", "string", "APP APPID", "APP APPID"},
    {"app_appsecret", "string", "APP SECRET", "APP SECRET"},
    {"mp_appid", "string", "小程序APPID", "Mini Program APPID"},
    {"mp_secret", "string", "小程序SECRET", "Mini Program SECRET"},
    {"supportpay", "bool", "支持微信支付", "Support WeChat Payment"},
    {"supportweb", "bool", "支持WEB访问", "Support WEB Access"},
    {"supportapp", "bool", "支持APP", "Support APP"},
    {"qalocalurl", "string", "私有化知识库URL", "Private Knowledge Base URL"},
    {"subscribetitle", "string", "关注公众号后推送文章标题",
     "Title of article pushed after following official account"},
    {"subscribeimgurl", "string", "关注公众号后推送文章图片URL",
     "URL of article image pushed after following official account"},
    {"subscribeurl", "string", "关注公众号后推送文章URL", "URL of article pushed after following official account"},
    {"menucontent", "wechatmenu", "公众号菜单", "Official Account Menu"},
    {"activate", "bool", "是否启用", "Enabled"},
    {"use_model", "list", "后台默认模型", "Backstage Default Model"},
    {"qalib_include_freemodel", "bool", "私有化知识库包含大语言模型",
     "Private Knowledge Base Includes Large Language Model"},
    {"token", "string", "通讯密钥", "Communication Key"},
    {"use_usertoken", "bool", "和用户AI豆捆绑", "Bundled with User's AI Beans"},
    {"qalib_name", "list", "使用agent名称", "Use Agent Name"},
    {"applebundleid", "string", "苹果APP Bundle ID", "Apple APP Bundle ID"},
};

// The settings whose text the dialog masks.
const char *const kCredentialKeys[] = {"appsecret", "mch_key", "web_appsecret", "app_appsecret", "mp_secret", "token"};

// Compares the characters with qstrcmp, since equal keys may be different pointers. The whole key
// must match: "appsecret" is found, "appid" is not.
bool isCredential(const char *key)
{
    for (const char *c : kCredentialKeys)
        if (qstrcmp(c, key) == 0)
            return true;
    return false;
}

// The texts of member `key` of each object of a list, in order.
QStringList memberTexts(const Json &list, const char *key)
{
    QStringList out;
    if (!list.is_array())
        return out;
    // Entries that are no object or lack the member are skipped, so the result can be shorter than
    // the list and its positions need not match: of three entries with the second lacking the key,
    // two texts come back.
    for (const Json &item : list)
        if (item.is_object() && item.contains(key))
            out << mapEditText(item, QString::fromLatin1(key));
    return out;
}

QLabel *sectionTitle(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(qxPixelFont(22, true));
    return label;
}

QWidget *thinRule(QWidget *parent)
{
    auto *rule = new QWidget(parent);
    rule->setFixedHeight(1);
    // A plain QWidget paints no background of its own unless this is set; without it the one-pixel
    // line would be invisible.
    rule->setAutoFillBackground(true);
    rule->setBackgroundRole(QPalette::Mid);
    return rule;
}

} // namespace

// Makes the schema in one pass over kTemplate, so the dialog's order is the table's order. The
// pass carries mch_id's title forward in mchIdTitle, which is why that row has to stay above
// mch_key.
MapEditSchema buildMpTemplate(const QStringList &modelIds, const QStringList &agentNames)
{
    MapEditSchema schema;
    QString mchIdTitle;
    for (const TemplateRow &row : kTemplate) {
        MapEditField field;
        field.type = QString::fromLatin1(row.type);
        // A null zh marks the derived title: with mch_id shown as "微信商户号", mch_key becomes
        // "微信商户号密钥".
        if (row.zh)
            field.title = zhEn(row.zh, row.en);
        else
            field.title = mchIdTitle + QStringLiteral("密钥");
        // Has to come after the title is set, because it is the finished title in the display
        // language that is kept for the mch_key row.
        if (qstrcmp(row.key, "mch_id") == 0)
            mchIdTitle = field.title;
        if (qstrcmp(row.key, "use_model") == 0)
            field.list = modelIds;
        if (qstrcmp(row.key, "qalib_name") == 0)
            field.list = agentNames;
        field.credential = isCredential(row.key);
        schema.append({QString::fromLatin1(row.key), field});
    }
    return schema;
}

// Builds the address part by part instead of joining strings, so that the path text can only ever
// end up as the path. An empty result stands for "no picture" and covers a bad path, an empty host
// and a host that QUrl rejects.
QString odmLogoUrl(const QString &scheme, const QString &host, const QString &path)
{
    // An empty path, "logo.png" and a full address with its own scheme all stop here, as none of
    // them starts with a slash.
    if (!path.startsWith(QLatin1Char('/')) || host.isEmpty())
        return {};
    QUrl url;
    url.setScheme(scheme);
    // the client's own host (with its port); the logo path cannot name another one
    const QUrl authority = QUrl::fromUserInput(scheme + QStringLiteral("://") + host);
    // setHost() takes a host without a port, so the two are copied separately. For a host text
    // ending in ":8080" port() gives 8080; without a port it gives -1 and the scheme's default
    // stays in force.
    url.setHost(authority.host());
    if (authority.port() >= 0)
        url.setPort(authority.port());
    // DecodedMode takes the path literally: "?", "#" and "%" remain part of the file name and do
    // not start a query or an escape. "/a b?.png" leaves this function ending in "/a%20b%3F.png".
    url.setPath(path, QUrl::DecodedMode);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    return url.toString(QUrl::FullyEncoded);
}

Tovik_ODM_Detail::Tovik_ODM_Detail(Tovik_API *api, const OdmDetailArgs &args, QWidget *parent)
    : QWidget(parent), m_api(api), m_args(args), m_info(args)
{
    setObjectName(QStringLiteral("Tovik_ODM_Detail"));
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // the same title under both languages
    m_bar = new QX_AppBar(QStringLiteral("经销商管理"), true, this);
    layout->addWidget(m_bar);

    QScrollArea *scroll = makeDialogScroll(nullptr, this);
    scroll->setObjectName(QStringLiteral("odmDetailScroll"));
    layout->addWidget(scroll, 1);
    auto *holder = new QWidget;
    auto *holderRow = new QHBoxLayout(holder);
    holderRow->setContentsMargins(16, 12, 16, 16);
    auto *content = new QWidget(holder);
    // With the holder's side margins of 16 px, the column stops growing once the holder is 1312 px
    // wide.
    content->setMaximumWidth(kMaxContentWidth);
    holderRow->addWidget(content);
    scroll->setWidget(holder);
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(8);

    // 1. the contact block
    auto *head = new QWidget(content);
    auto *headRow = new QHBoxLayout(head);
    headRow->setContentsMargins(0, 0, 0, 0);
    headRow->setSpacing(10);
    m_logo = new QX_NetworkImage(QSize(48, 48), head);
    m_logo->setObjectName(QStringLiteral("odmLogo"));
    m_logo->setCircular(true);
    // Stands in for the picture when odmLogoUrl() gives an empty address.
    m_logo->setFailureIcon(QIcon(qxLogoPixmap(48)), 48);
    headRow->addWidget(m_logo);
    m_company = new QLabel(head);
    m_company->setObjectName(QStringLiteral("odmCompanyName"));
    m_company->setFont(qxPixelFont(32, true));
    headRow->addWidget(m_company);
    auto *edit = new QX_IconButton(
        48, 48, qxIcon(QStringLiteral("edit"), palette().color(QPalette::WindowText), 24), [this]() { editContact(); },
        head);
    edit->setObjectName(QStringLiteral("odmContactEdit"));
    edit->setCursor(Qt::PointingHandCursor);
    headRow->addWidget(edit);
    headRow->addStretch(1);
    m_column->addWidget(head);
    m_contactName = new QLabel(content);
    m_contactPhone = new QLabel(content);
    m_contactAddress = new QLabel(content);
    // Selectable text lets the user copy a phone number or an address from the page.
    for (QLabel *l : {m_contactName, m_contactPhone, m_contactAddress}) {
        l->setFont(qxPixelFont(15));
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_column->addWidget(l);
    }
    m_column->addWidget(thinRule(content));

    // 2. the official accounts
    auto *accounts = new QWidget(content);
    auto *accountsRow = new QHBoxLayout(accounts);
    accountsRow->setContentsMargins(0, 8, 0, 0);
    accountsRow->addWidget(sectionTitle(QStringLiteral("公众号管理"), accounts));
    accountsRow->addStretch(1);
    QPushButton *add = makeDealerTextButton(QStringLiteral("添加公众号"), 16, accounts);
    add->setObjectName(QStringLiteral("odmAddAccount"));
    connect(add, &QPushButton::clicked, this, &Tovik_ODM_Detail::addAccount);
    accountsRow->addWidget(add);
    m_column->addWidget(accounts);
    // Built from the still empty list on purpose: replaceBand() needs a band that already sits in
    // m_column, so both band members must be set before the first BuildInfo().
    m_accountBand = buildAccountBand();
    m_column->addWidget(m_accountBand);

    // 4. the device types
    auto *devices = new QWidget(content);
    auto *devicesRow = new QHBoxLayout(devices);
    devicesRow->setContentsMargins(0, 8, 0, 0);
    devicesRow->addWidget(sectionTitle(QStringLiteral("设备管理"), devices));
    devicesRow->addStretch(1);
    m_column->addWidget(devices);
    m_deviceBand = buildDeviceBand();
    m_column->addWidget(m_deviceBand);
    m_column->addStretch(1);

    // The contact data came with the arguments, so this block is complete before any request is
    // answered.
    showContact();
    didChangeDependencies();
}

// The template has to exist before init() starts, because loadData() fills the loaded names into
// its entries. On this first run m_models and m_agents are empty, and so are the two list fields.
// The task of init() is dropped; the coroutine runs on without it.
void Tovik_ODM_Detail::didChangeDependencies()
{
    m_template = buildMpTemplate(m_models, m_agents);
    init();
}

// Only the first call loads. A later call, even one made while the first still waits, goes
// straight to BuildInfo() with the lists as they are then and also emits loaded().
QCoro::Task<> Tovik_ODM_Detail::init()
{
    QPointer<Tovik_ODM_Detail> self(this);
    if (!m_loaded) {
        // set before the first request: a second start meanwhile only redraws
        m_loaded = true;
        // Stands inside the guarded block and ahead of the requests, so a contact edit confirmed
        // during or after the load is not overwritten by the route arguments.
        m_info = m_args;
        QCoro::Task<> loading = loadData();
        co_await loading;
        if (!self)
            co_return;
    }
    BuildInfo();
    emit loaded();
}

// Sends four requests one after the other and stores each result as it arrives. It leaves m_info
// alone and draws nothing, so the caller has to run BuildInfo() afterwards. accountAdded() uses it
// a second time to fetch the lists again, which is why the m_loaded guard is in init() and not
// here.
QCoro::Task<> Tovik_ODM_Detail::loadData()
{
    QPointer<Tovik_ODM_Detail> self(this);
    const qint64 id = m_info.odm_id;
    QCoro::Task<Json> summary = m_api->getodmdevicesummary(id);
    Json devices = co_await summary;
    // The page may have been closed during any of the waits, so this test follows each co_await
    // before a member is written.
    if (!self)
        co_return;
    m_devices = devices;
    QCoro::Task<Json> mp = m_api->getmpdata(id);
    Json accounts = co_await mp;
    if (!self)
        co_return;
    m_accounts = accounts;
    QCoro::Task<> models = m_api->getmodels();
    co_await models;
    if (!self)
        co_return;
    // The request returns no list; the models are read from the client's own member once it has
    // finished.
    m_models = memberTexts(m_api->models, "id");
    QCoro::Task<Loaded> bots = m_api->getbotlist(QStringLiteral("SHARED"));
    // The outcome is not looked at: the agent names come from whatever sharedBotList holds after
    // the wait.
    co_await bots;
    if (!self)
        co_return;
    m_agents = memberTexts(m_api->sharedBotList, "name");
    // The template was built before these names were known. Only the choices of the two list
    // fields are exchanged; titles, order and credential flags stay.
    for (MapEditEntry &entry : m_template) {
        if (entry.key == QLatin1String("use_model"))
            entry.field.list = m_models;
        else if (entry.key == QLatin1String("qalib_name"))
            entry.field.list = m_agents;
    }
}

// Draws from m_info alone, so a change to the contact must be written there first.
void Tovik_ODM_Detail::showContact()
{
    m_company->setText(m_info.odmname);
    m_contactName->setText(QStringLiteral("联系人：") + m_info.contactname);
    m_contactPhone->setText(QStringLiteral("联系电话：") + m_info.contactphone);
    m_contactAddress->setText(QStringLiteral("地址：") + m_info.contactaddress);
    m_logo->setUrl(odmLogoUrl(m_api->scheme, m_api->host, m_info.odmimg));
}

namespace {

// Puts the new band in the old one's place; the old one goes (a tap on one of its cards may still be running).
void replaceBand(QVBoxLayout *column, QWidget *&band, QWidget *fresh)
{
    // Keeps the position under the section's heading; removing the band and adding the new one
    // would put it at the end of the column.
    column->replaceWidget(band, fresh);
    // The old band lives on until the event loop deletes it. Without its name, a search by object
    // name finds only the new one.
    band->setObjectName(QString());
    // replaceWidget() takes the band out of the layout but leaves it a child of the page, where it
    // would stay visible over the new one.
    band->hide();
    band->deleteLater();
    // band refers to the page's member, so the next redraw replaces the band put in now.
    band = fresh;
}

} // namespace

// Draws the whole page from m_info, m_accounts and m_devices. Both bands are made anew because
// their cards carry positions in the lists, which may stand for other records after a load.
void Tovik_ODM_Detail::BuildInfo()
{
    showContact();
    replaceBand(m_column, m_accountBand, buildAccountBand());
    replaceBand(m_column, m_deviceBand, buildDeviceBand());
}

// One card per record in list order. The edit action captures the position and not the record, so
// a tap reads the list as it is at that moment.
QWidget *Tovik_ODM_Detail::buildAccountBand()
{
    QList<QWidget *> cards;
    for (int i = 0; i < int(m_accounts.size()); ++i) {
        const Json &record = m_accounts[size_t(i)];
        QList<OdmCardAction> actions{
            // there is no request that deletes an official account: the bin stays without an action
            {QStringLiteral("delete"), QStringLiteral("accountDelete"), {}},
            {QStringLiteral("edit"), QStringLiteral("accountEdit"), [this, i]() { editAccount(i); }},
        };
        cards << new OdmCard(mapEditText(record, QStringLiteral("mpname")),
                             mapEditText(record, QStringLiteral("domain")), 5, actions);
    }
    QWidget *band = makeCardBand(cards, kBandHeight, this);
    band->setObjectName(QStringLiteral("accountBand"));
    return band;
}

QWidget *Tovik_ODM_Detail::buildDeviceBand()
{
    QList<QWidget *> cards;
    for (int i = 0; i < int(m_devices.size()); ++i) {
        const Json &summary = m_devices[size_t(i)];
        // With the texts 12 and 5 the card reads "设备数量：12" and, on the next line, "已绑定设备：5".
        const QString body = QStringLiteral("设备数量：") + mapEditText(summary, QStringLiteral("count")) +
                             QLatin1Char('\n') + QStringLiteral("已绑定设备：") +
                             mapEditText(summary, QStringLiteral("bindingcount"));
        QList<OdmCardAction> actions{
            {QStringLiteral("import_export"), QStringLiteral("deviceProductionTest"),
             [this, i]() { openProductionTest(i); }},
            {QStringLiteral("file_copy"), QStringLiteral("deviceImport"), [this, i]() { openImport(i); }},
        };
        cards << new OdmCard(mapEditText(summary, QStringLiteral("type_name")), body, 2, actions);
    }
    QWidget *band = makeCardBand(cards, kBandHeight, this);
    band->setObjectName(QStringLiteral("deviceBand"));
    return band;
}

// ---- contact -------------------------------------------------------------------------------------------------------

void Tovik_ODM_Detail::editContact()
{
    // editODM() returns at once and the callback runs later, perhaps after this page has gone; the
    // QPointer is null then and the entries are dropped.
    QPointer<Tovik_ODM_Detail> self(this);
    const OdmContact contact{m_info.odmname, m_info.contactname, m_info.contactphone, m_info.contactaddress};
    editODM(
        contact, m_api,
        [self](OdmContact changed) {
            if (self)
                self->contactConfirmed(changed);
        },
        this);
}

// Takes the contact by value: the coroutine goes on after the callback that called it has
// returned, and a reference to the callback's argument would dangle after the first wait.
QCoro::Task<> Tovik_ODM_Detail::contactConfirmed(OdmContact contact)
{
    QPointer<Tovik_ODM_Detail> self(this);
    // the block shows the new values at once and keeps them whatever the service answers
    m_info.odmname = contact.compname;
    m_info.contactname = contact.contactname;
    m_info.contactphone = contact.contactphone;
    m_info.contactaddress = contact.contactaddress;
    showContact();
    // The existing id makes this a change of that dealer; the dealer list passes -1 here when it
    // adds one.
    QCoro::Task<bool> saving = m_api->updateodm(m_info.odm_id, contact.compname, contact.contactname,
                                                contact.contactphone, contact.contactaddress);
    const bool ok = co_await saving;
    if (!self)
        co_return;
    ShowResultToast(ok, QStringLiteral("保存经销商成功"), QStringLiteral("保存经销商失败"), this);
    showContact();
    emit saveDone();
}

// ---- official accounts ---------------------------------------------------------------------------------------------

void Tovik_ODM_Detail::addAccount()
{
    QPointer<Tovik_ODM_Detail> self(this);
    // The dialog and the callback share this one record, so the entries made in the dialog are
    // what accountAdded() reads. The template has no odm_id field; the id is set here to tie the
    // new account to this dealer.
    auto record = std::make_shared<Json>(Json::object());
    (*record)["odm_id"] = m_info.odm_id;
    editMapList(record, m_template, this, [self, record]() {
        if (self)
            self->accountAdded(record);
    });
}

// Sends the record first and shows nothing until the service accepts it. On a failure the lists
// and cards stay as they were. saveDone() follows the toast in both cases.
QCoro::Task<> Tovik_ODM_Detail::accountAdded(std::shared_ptr<Json> record)
{
    QPointer<Tovik_ODM_Detail> self(this);
    // A copy in the coroutine's own frame stays unchanged through the wait, whatever happens to
    // the shared record.
    const Json sent = *record;
    QCoro::Task<bool> saving = m_api->setmpdata(sent);
    const bool ok = co_await saving;
    if (!self)
        co_return;
    if (ok) {
        // the new account shows once the lists are loaded again; the dealer info keeps its values
        QCoro::Task<> loading = loadData();
        co_await loading;
        if (!self)
            co_return;
        // The cards on screen still carry positions in the previous lists, so both bands are
        // redrawn once all the lists are in.
        BuildInfo();
        ShowToast(QStringLiteral("保存公众号信息成功"), this);
    } else {
        ShowFailureToast(QStringLiteral("保存公众号信息失败"), this);
    }
    emit saveDone();
}

void Tovik_ODM_Detail::editAccount(int index)
{
    // The position was captured when the card was made, and the list may have been replaced since.
    if (index < 0 || index >= int(m_accounts.size()))
        return;
    QPointer<Tovik_ODM_Detail> self(this);
    // a deep copy: a cancelled edit leaves the card's record untouched
    auto copy = std::make_shared<Json>(m_accounts[size_t(index)]);
    editMapList(copy, m_template, this, [self, index, copy]() {
        if (self)
            self->accountEdited(index, copy);
    });
}

// Works the other way round from accountAdded(): the card shows the edit before the request is
// sent and keeps it even when the save fails, with only the toast telling the difference.
QCoro::Task<> Tovik_ODM_Detail::accountEdited(int index, std::shared_ptr<Json> record)
{
    QPointer<Tovik_ODM_Detail> self(this);
    const Json edited = *record;
    // Tested again because the list may have been loaded anew while the dialog was open. When the
    // position no longer exists the card update is left out, but the record is still sent.
    if (index >= 0 && index < int(m_accounts.size())) {
        m_accounts[size_t(index)] = edited;
        BuildInfo();
    }
    QCoro::Task<bool> saving = m_api->setmpdata(edited);
    const bool ok = co_await saving;
    if (!self)
        co_return;
    ShowResultToast(ok, QStringLiteral("保存公众号信息成功"), QStringLiteral("保存公众号信息失败"), this);
    emit saveDone();
}

// ---- device types --------------------------------------------------------------------------------------------------

void Tovik_ODM_Detail::openProductionTest(int index)
{
    if (index < 0 || index >= int(m_devices.size()))
        return;
    // The next page is given device_type, while the card's title shows type_name.
    const QString type = mapEditText(m_devices[size_t(index)], QStringLiteral("device_type"));
    // The new page is created only once a navigator is found, so no widget without a parent is
    // left behind when there is none.
    if (Navigator *nav = Navigator::of(this))
        nav->pushDetached(new Tovik_Backend_ProductionTest_Devices(m_api, int(m_info.odm_id), type));
}

// Resolves the type at tap time, as openProductionTest() does; a position past the end of the list
// does nothing.
void Tovik_ODM_Detail::openImport(int index)
{
    if (index < 0 || index >= int(m_devices.size()))
        return;
    const QString type = mapEditText(m_devices[size_t(index)], QStringLiteral("device_type"));
    if (Navigator *nav = Navigator::of(this))
        nav->pushDetached(new Tovik_Backend_ImportFile(m_api, int(m_info.odm_id), type));
}
