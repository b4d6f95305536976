/*
 * Shows a workspace page with two tabs of plugin cards, the user's own and the public ones, and
 * handles adding, editing and deleting. The lists themselves live in the API object; the page
 * keeps only which tab is chosen, whether a load is running and why each list last failed. Loading
 * fills the lists and redraw() turns that state into the screen, so a state change shows only
 * after a redraw. The operations are coroutines that may outlast the page, so each checks a
 * guarded pointer, or loadList's result, after a wait before it touches a member. A successful
 * save or delete fetches the own list again instead of patching it.
 */
#include "AI-FLOW/af_plugins.h"

#include "AI-FLOW/af_widget_plugin.h"
#include "AI-FLOW/af_workspace_page.h"
#include "client/qx_api.h"
#include "common/qx_common.h"
#include "common/qx_icon_button.h"
#include "common/qx_load_failure.h"
#include "common/qx_plain_text.h"
#include "shell/app_localizations.h"
#include "state/root_state.h"

#include <QAbstractScrollArea>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kCardWidth = 300;
constexpr int kCardHeight = 150;

// The tag of an own plugin's card: made public, published, or none.
QString publicationTag(const QString &type)
{
    // The comparison is exact and case-sensitive; any other type, the empty one of a new record
    // included, gets no tag.
    if (type == QLatin1String("SHARED"))
        return zhEn("已公开", "Made Public");
    if (type == QLatin1String("PUBLISHED"))
        return zhEn("已发布", "Published");
    return {};
}
} // namespace

AIFlow_Pluginmanager::AIFlow_Pluginmanager(Tovik_API *api, QWidget *parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("AIFlow_Pluginmanager"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_frame = new AIFlowWorkspacePage(zhEn("API插件管理", "API Plugin Management"), this);
    layout->addWidget(m_frame);
    m_addButton = m_frame->addHeaderButton(zhEn("添加API插件", "Add API Plugin"), QStringLiteral("addPlugin"));
    connect(m_addButton, &QPushButton::clicked, this, [this]() { addPlugin(); });
    m_ownTab = m_frame->addTab(zhEn("我的API插件", "My API Plugins"), QStringLiteral("ownPluginsTab"));
    m_sharedTab =
        m_frame->addTab(zhEn("系统公开API插件", "System Public API Plugins"), QStringLiteral("sharedPluginsTab"));
    connect(m_ownTab, &QPushButton::clicked, this, [this]() { chooseList(QString()); });
    connect(m_sharedTab, &QPushButton::clicked, this, [this]() { chooseList(QStringLiteral("SHARED")); });
    connect(m_frame, &AIFlowWorkspacePage::retryRequested, this, [this]() { init(); }); // not awaited
    connect(&rootStore(), &RootStore::changed, this, &AIFlow_Pluginmanager::redraw);
    redraw();
    // The task runs up to its first wait inside this constructor and redraws on the way, so the
    // frame, tabs and button must exist by now.
    init(); // not awaited
}

// The id of -1 is also what the cards and the delete step fall back on when a record has no id.
// Headers, input and output hold JSON as text, so an empty list is the string "[]" and not an
// array.
Json AIFlow_Pluginmanager::newPluginRecord()
{
    Json plugin = Json::object();
    plugin["id"] = -1;
    plugin["description"] = "";
    plugin["headers"] = "[]";
    plugin["input"] = "[]";
    plugin["method"] = "GET";
    plugin["name_of_human"] = "";
    plugin["name_of_model"] = "";
    plugin["output"] = "[]";
    plugin["type"] = "";
    plugin["url"] = "";
    return plugin;
}

// An empty type stands for the own list and "SHARED" for the public one; redraw() and loadList()
// test only for emptiness.
void AIFlow_Pluginmanager::chooseList(const QString &plugintype)
{
    // only the list on screen changes: nothing is fetched
    m_plugintype = plugintype;
    redraw();
}

QCoro::Task<> AIFlow_Pluginmanager::init()
{
    // The flag stays set across both loads, so a retry pressed between the first and the second
    // list is dropped too.
    if (m_loading)
        co_return; // one load at a time
    m_loading = true;
    redraw();
    const QString own;
    QCoro::Task<bool> first = loadList(own);
    // False means the page is gone, not that the load failed, so not even m_loading may be reset
    // here. A failed own list still lets the public one load.
    if (!co_await first)
        co_return;
    const QString shared = QStringLiteral("SHARED");
    QCoro::Task<bool> second = loadList(shared);
    if (!co_await second)
        co_return;
    m_loading = false;
    redraw();
}

// The type is taken by value because it is read again after the wait, when the caller's string
// need not exist any more. The result tells whether the page still lives; a failed load returns
// true and leaves its reason in m_failed.
QCoro::Task<bool> AIFlow_Pluginmanager::loadList(QString plugintype)
{
    QPointer<AIFlow_Pluginmanager> self(this);
    Tovik_API *api = m_api;
    QCoro::Task<Loaded> loading = api->getpluginlist(plugintype);
    const Loaded loaded = co_await loading;
    if (!self)
        co_return false;
    // Each list has its own reason, so a failed public list leaves the own tab's cards on screen.
    // A successful load clears the reason.
    QString &failed = plugintype.isEmpty() ? m_failed.first : m_failed.second;
    failed = loaded ? QString() : QX_LoadFailure::reasonOf(loaded.failure);
    co_return true;
}

void AIFlow_Pluginmanager::redraw()
{
    const bool own = m_plugintype.isEmpty();
    m_addButton->setVisible(own);
    m_frame->setChosenTab(own ? m_ownTab : m_sharedTab);
    m_frame->setBusy(m_loading);
    // the cards on screen and near it are built, as the view comes to them: a list of thousands costs no more
    const Json &list = own ? m_api->pluginList : m_api->sharedPluginList;
    // A list that is not an array counts as zero cards.
    const int count = list.is_array() ? int(list.size()) : 0;
    QPointer<AIFlow_Pluginmanager> self(this);
    // Cards are made later than this call, so the function looks up the list afresh and checks the
    // index again: if the list has shrunk from 10 to 8 since, index 9 gives no card. The tab is
    // captured by value, so a later switch does not make this source read the other list.
    m_frame->setCardSource(count, QSize(kCardWidth, kCardHeight), [self, own](int index) -> QWidget * {
        if (!self)
            return nullptr;
        const Json &now = own ? self->m_api->pluginList : self->m_api->sharedPluginList;
        if (!now.is_array() || index < 0 || size_t(index) >= now.size())
            return nullptr;
        return self->makeCard(now[size_t(index)], own);
    });
    // the list on screen could not be loaded: its reason and a retry in place of the cards (the cards' source, set
    // above, would show them otherwise)
    const QString &failed = own ? m_failed.first : m_failed.second;
    // While a load runs, the reason of the previous attempt is held back; the redraw at the end of
    // init() shows whatever reason is left then.
    if (!m_loading && !failed.isEmpty())
        m_frame->setFailure(failed);
    emit redrawn();
}

QWidget *AIFlow_Pluginmanager::makeCard(const Json &plugin, bool own)
{
    const qx_theme_color &c = qx_theme::theme();
    // made in the grid's view, where it is shown: moved there afterwards, its widgets would take their looks twice
    QWidget *card = AIFlowWorkspacePage::makeCard(kCardWidth, kCardHeight, m_frame->scrollArea()->viewport());
    card->setProperty("pluginId", QVariant::fromValue<qlonglong>(jInt(plugin, "id", -1)));
    // The cast is unchecked: it relies on the frame's makeCard giving the card a vertical box
    // layout.
    auto *layout = static_cast<QVBoxLayout *>(card->layout());

    auto *top = new QHBoxLayout;
    top->setSpacing(0);
    const QString tag = own ? publicationTag(jStr(plugin, "type")) : QString();
    // Made before the name, whose room depends on the tag's width; it joins the row only after the
    // stretch, which keeps it at the right edge.
    QLabel *tagLabel = tag.isEmpty() ? nullptr : AIFlowWorkspacePage::makeTag(tag, card);
    if (tagLabel)
        tagLabel->setObjectName(QStringLiteral("pluginTag"));
    auto *name = qx::plainLabel(QString(), card);
    name->setObjectName(QStringLiteral("pluginName"));
    QFont nameFont = name->font();
    nameFont.setPixelSize(18);
    nameFont.setBold(true);
    name->setFont(nameFont);
    // The name is measured with the same bold 18-pixel font the label uses; another font would cut
    // it at the wrong place. Without a tag it has 300 - 32 = 268 pixels.
    const QString title = jStr(plugin, "name_of_human");
    // the whole inner width, less the tag's own width where the card shows one
    name->setText(QFontMetrics(nameFont).elidedText(title, Qt::ElideRight,
                                                    AIFlowWorkspacePage::nameRoom(kCardWidth - 32, tagLabel)));
    // Carries the full name, since the label may show it shortened.
    qx::setPlainToolTip(name, title);
    name->setStyleSheet(QStringLiteral("color: %1; border: none; background: transparent;").arg(c.textColor.name()));
    top->addWidget(name);
    top->addStretch(1);
    if (tagLabel)
        top->addWidget(tagLabel, 0, Qt::AlignVCenter);
    layout->addLayout(top);
    auto *rule = new QFrame(card);
    rule->setFixedHeight(1);
    rule->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(c.borderColor.name()));
    layout->addWidget(rule);

    // the description: selectable, at most three lines
    auto *description = qx::plainLabel(jStr(plugin, "description"), card);
    description->setObjectName(QStringLiteral("pluginDescription"));
    description->setWordWrap(true);
    description->setTextInteractionFlags(Qt::TextSelectableByMouse);
    description->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    description->setStyleSheet(
        QStringLiteral("color: %1; border: none; background: transparent;").arg(c.textColor.name()));
    // With a line spacing of 20 pixels the limit is 60, which keeps a long text from pushing the
    // buttons out of the fixed-height card.
    description->setMaximumHeight(description->fontMetrics().lineSpacing() * 3);
    layout->addWidget(description);
    layout->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    buttons->addStretch(1);
    QPointer<AIFlow_Pluginmanager> self(this);
    // Public plugins get no delete button. The handlers hold a copy of the record, so they do not
    // depend on the list, which a reload may replace while the card is still there.
    if (own) {
        auto *remove = new QX_IconButton(
            24, 24, AIFlowWorkspacePage::cardIcon(QStringLiteral("delete"), c.deleteIconColor, 24),
            [self, plugin]() {
                if (self)
                    self->deletePlugin(plugin);
            },
            card);
        remove->setObjectName(QStringLiteral("pluginDelete"));
        buttons->addWidget(remove);
    }
    // Both looks lead to editPlugin(); only the icon and object name differ between an own and a
    // public plugin.
    auto *open = new QX_IconButton(
        24, 24,
        AIFlowWorkspacePage::cardIcon(own ? QStringLiteral("edit") : QStringLiteral("eye"), c.menuIconColor, 24),
        [self, plugin]() {
            if (self)
                self->editPlugin(plugin);
        },
        card);
    open->setObjectName(own ? QStringLiteral("pluginEdit") : QStringLiteral("pluginView"));
    buttons->addWidget(open);
    layout->addLayout(buttons);
    return card;
}

QCoro::Task<> AIFlow_Pluginmanager::addPlugin()
{
    QPointer<AIFlow_Pluginmanager> self(this);
    // Stays empty when the editor ends without handing back a record, which is how a cancelled
    // edit is told from a confirmed one.
    std::optional<Json> edited;
    const Json fresh = newPluginRecord();
    // The callback writes into this coroutine's own variable, which lives as long as the coroutine
    // waits; it must not be called after the editor task has ended.
    QCoro::Task<> editing = editAPIPlugin(
        fresh, [&edited](Json record) { edited = record; }, this);
    co_await editing;
    if (!self || !edited)
        co_return;
    QCoro::Task<> saving = savePlugin(*edited, true);
    co_await saving;
}

// The record is taken by value: the card that started the edit may be rebuilt while the editor is
// open.
QCoro::Task<> AIFlow_Pluginmanager::editPlugin(Json plugin)
{
    QPointer<AIFlow_Pluginmanager> self(this);
    std::optional<Json> edited;
    QCoro::Task<> editing = editAPIPlugin(
        plugin, [&edited](Json record) { edited = record; }, this);
    co_await editing;
    if (!self || !edited)
        co_return;
    QCoro::Task<> saving = savePlugin(*edited, false);
    co_await saving;
}

QCoro::Task<> AIFlow_Pluginmanager::savePlugin(Json plugin, bool isNew)
{
    QPointer<AIFlow_Pluginmanager> self(this);
    Tovik_API *api = m_api;
    QCoro::Task<bool> update = api->updateplugin(plugin);
    const bool saved = co_await update;
    if (!self)
        co_return;
    // On failure nothing is fetched and the cards stay as they were.
    if (!saved) {
        ShowFailureToast(
            isNew ? zhEn("添加插件失败", "Failed to add plugin") : zhEn("保存插件失败", "Failed to save plugin"), this);
        co_return;
    }
    // only the own list is fetched again, also for a plugin opened from the public list
    const QString own;
    QCoro::Task<bool> reload = loadList(own);
    if (!co_await reload)
        co_return;
    // loadList() does not draw, so this brings the new list, or the reason it could not be
    // fetched, to the screen.
    redraw();
    if (!isNew)
        ShowToast(zhEn("保存插件成功", "Plugin saved successfully"), this);
}

QCoro::Task<> AIFlow_Pluginmanager::deletePlugin(Json plugin)
{
    QPointer<AIFlow_Pluginmanager> self(this);
    const QString title = zhEn("确认", "Confirm");
    const QString question = QStringLiteral("是否") + zhEn("确认", "Confirm") + QStringLiteral("删除该插件？");
    QCoro::Task<std::optional<MessageResult>> asked = showMessageAsync(title, question, true, this);
    const std::optional<MessageResult> answer = co_await asked;
    // A dialog closed without an answer gives no value; only the answer 1 goes on to delete.
    if (!self || !answer || *answer != 1)
        co_return;
    Tovik_API *api = m_api;
    // Read from the copied record, so a list reloaded while the question was open cannot change
    // which plugin is deleted.
    const qint64 id = jInt(plugin, "id", -1);
    QCoro::Task<bool> removal = api->deleteplugin(id);
    const bool deleted = co_await removal;
    if (!self)
        co_return;
    if (!deleted) {
        ShowFailureToast(zhEn("删除插件失败", "Failed to delete plugin"), this);
        co_return;
    }
    const QString own;
    QCoro::Task<bool> reload = loadList(own);
    if (!co_await reload)
        co_return;
    ShowToast(zhEn("删除插件成功", "Plugin deleted successfully"), this);
    // Drops the deleted plugin's card, since the cards are built from the list just fetched.
    redraw();
}
