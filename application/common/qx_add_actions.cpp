/*
 * Builds a two-tab picker and turns the picked name back into a cached record. Each refresh goes
 * through setState(), which derives the name lists from the client's caches, corrects the two held
 * choices and refills both drop-downs. It runs in the constructor with whatever is cached, again
 * once init() has loaded the empty caches, and after each pick. chosen() builds the name lists
 * anew and relies on name i belonging to record i, so the lists must keep the caches' order and
 * length. Confirm and Cancel share m_closed, so onClose is called at most once.
 */
#include "common/qx_add_actions.h"

#include "client/qx_api.h"
#include "common/qx_font.h"
#include "common/qx_form_parts.h"
#include "shell/app_localizations.h"
#include "state/root_state.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

namespace {
constexpr int kWidth = 640;
constexpr int kHeight = 150;

QString pluginPlaceholder()
{
    return zhEn("没有API插件", "No API plugins");
}

QString flowPlaceholder()
{
    return zhEn("没有flow", "No flows");
}

// The choice a drop-down shows: kept while it is among the names, else the first name (the placeholder when the
// cache is empty). A choice made before the caches loaded (the placeholder) thus moves to the first loaded name.
QString keptChoice(const QString &choice, const QStringList &names)
{
    // With the names A and B, the choice B stays, while C or a still empty choice becomes A.
    // value(0) yields an empty string, not a failure, when the list is empty.
    return names.contains(choice) ? choice : names.value(0);
}

// The record at the position of the first name equal to the choice, or an empty map when the cache has none there.
Json recordOf(const Json &cache, const QStringList &names, const QString &choice)
{
    const qsizetype i = names.indexOf(choice);
    // The placeholder ends here: for an empty cache it stands at position 0 and the size is 0, so
    // 0 >= 0 gives the empty map.
    if (!cache.is_array() || i < 0 || i >= qsizetype(cache.size()))
        return Json::object();
    const Json &item = cache[size_t(i)];
    return item.is_object() ? item : Json::object();
}

// The names of the own flows, or the placeholder alone when there is none.
QStringList flowNames(const FlowList &flows)
{
    QStringList names;
    // One name per row, with none skipped or sorted: chosen() uses a position in this list as an
    // index into the flows.
    for (const FlowRow &flow : flows)
        names << flow.text(FlowRow::Name);
    if (names.isEmpty())
        names << flowPlaceholder();
    return names;
}

QComboBox *makeDropDown(const QString &name, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(name);
    box->setFont(qxPixelFont(14));
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return box;
}
} // namespace

Tovik_Select_Actions::Tovik_Select_Actions(Tovik_API *api, QWidget *parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("Tovik_Select_Actions"));
    setFixedSize(kWidth, kHeight);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QStringLiteral("actionTabs"));
    m_tabs->setFont(qxPixelFont(14));
    m_tabs->setExpanding(true);
    m_tabs->setDrawBase(true);
    m_tabs->addTab(zhEn("API插件", "API Plugin"));
    m_tabs->addTab(QStringLiteral("Flow"));
    layout->addWidget(m_tabs);

    m_pages = new QStackedWidget(this);
    // The pages are added in the order of the tabs, so a tab's index is also its page's index. The
    // loop runs over the addresses of the members because the boxes are only created here.
    for (QComboBox **box : {&m_pluginBox, &m_flowBox}) {
        auto *page = new QWidget(m_pages);
        auto *pageLayout = new QVBoxLayout(page);
        pageLayout->setContentsMargins(0, 12, 0, 0);
        *box = makeDropDown(box == &m_pluginBox ? QStringLiteral("pluginNames") : QStringLiteral("flowNames"), page);
        pageLayout->addWidget(*box);
        pageLayout->addStretch(1);
        m_pages->addWidget(page);
    }
    layout->addWidget(m_pages, 1);
    layout->addSpacing(16);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_confirm = makeFormTextButton(zhEn("确定", "Confirm"), 14, this);
    m_confirm->setObjectName(QStringLiteral("actionConfirm"));
    m_cancel = makeFormTextButton(zhEn("取消", "Cancel"), 14, this);
    m_cancel->setObjectName(QStringLiteral("actionCancel"));
    buttons->addWidget(m_confirm);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);

    // Connected after the tabs were added, so adding the first one does not trigger it;
    // m_pluginTab starts as true to match that first tab.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
        m_pluginTab = index == 0;
        m_pages->setCurrentIndex(index);
    });
    // activated fires only when the user picks an entry, not when code changes the index, so the
    // refill inside setState() cannot call back into this handler.
    connect(m_pluginBox, &QComboBox::activated, this, [this](int index) {
        m_pluginChoice = m_pluginBox->itemText(index);
        setState();
    });
    connect(m_flowBox, &QComboBox::activated, this, [this](int index) {
        m_flowChoice = m_flowBox->itemText(index);
        setState();
    });
    connect(m_confirm, &QPushButton::clicked, this, &Tovik_Select_Actions::confirm);
    connect(m_cancel, &QPushButton::clicked, this, &Tovik_Select_Actions::cancel);
    connect(&rootStore(), &RootStore::changed, this, &Tovik_Select_Actions::applyTheme);
    applyTheme();

    // The boxes show cached names or placeholders at once; init() then runs up to its first wait
    // and refreshes them when its loads are done.
    setState();
    init();
}

QStringList Tovik_Select_Actions::namesOf(const Json &cache, const char *key, const QString &placeholder)
{
    QStringList names;
    // Every item adds a name, even one that is not an object, so that positions stay in step with
    // the cache.
    if (cache.is_array())
        for (const Json &item : cache)
            names << jStr(item, key);
    if (names.isEmpty())
        names << placeholder;
    return names;
}

QCoro::Task<> Tovik_Select_Actions::init()
{
    // The dialog may be closed, or the client destroyed, while a request is under way. After each
    // wait both are checked before a member is touched.
    QPointer<Tovik_Select_Actions> self(this);
    if (!m_api)
        co_return;
    m_loading = true;
    if (m_api->pluginList.empty()) {
        const QString ownPlugins;
        QCoro::Task<Loaded> plugins = m_api->getpluginlist(ownPlugins);
        co_await plugins;
        if (!self || !m_api)
            co_return;
    }
    if (m_api->flowList.empty()) {
        const QString ownFlows;
        QCoro::Task<Loaded> flows = m_api->getflowlist(ownFlows);
        co_await flows;
        if (!self || !m_api)
            co_return;
    }
    m_loading = false;
    setState();
}

void Tovik_Select_Actions::setState()
{
    static const Json none = Json::array();
    const QStringList plugins = namesOf(m_api ? m_api->pluginList : none, "name_of_human", pluginPlaceholder());
    const QStringList flows = flowNames(m_api ? m_api->flowList : FlowList());
    // The choices are corrected before the boxes are filled, so that fillBox() finds each of them
    // among its names.
    m_pluginChoice = keptChoice(m_pluginChoice, plugins);
    m_flowChoice = keptChoice(m_flowChoice, flows);
    fillBox(m_pluginBox, plugins, m_pluginChoice);
    fillBox(m_flowBox, flows, m_flowChoice);
}

void Tovik_Select_Actions::fillBox(QComboBox *box, const QStringList &names, const QString &choice)
{
    // Clearing and refilling change the current index several times; the blocker keeps these steps
    // from the box's listeners until the function returns.
    QSignalBlocker quiet(box);
    box->clear();
    box->addItems(names);
    // Names may repeat: with A, B, A, picking the last entry holds the choice A and moves the
    // display to position 0, the same record that Confirm takes.
    box->setCurrentIndex(qMax(0, names.indexOf(choice)));
}

Json Tovik_Select_Actions::chosen() const
{
    if (!m_api)
        return Json::object();
    if (m_pluginTab)
        return recordOf(m_api->pluginList, namesOf(m_api->pluginList, "name_of_human", pluginPlaceholder()),
                        m_pluginChoice);
    // With no flows the placeholder is found at position 0, but 0 is not below the size 0, so the
    // result is the empty map.
    const qsizetype flow = flowNames(m_api->flowList).indexOf(m_flowChoice);
    return flow >= 0 && flow < m_api->flowList.size() ? m_api->flowList.at(flow).record() : Json::object();
}

void Tovik_Select_Actions::confirm()
{
    if (m_closed)
        return;
    // Set before the callback, so that a second click or a Cancel arriving while it runs does
    // nothing. The callback comes last, as it may close the dialog.
    m_closed = true;
    const Json result = chosen();
    if (onClose)
        onClose(result);
}

void Tovik_Select_Actions::cancel()
{
    if (m_closed)
        return;
    m_closed = true;
    if (onClose)
        onClose(Json::object());
}

void Tovik_Select_Actions::applyTheme()
{
    // The style sheet holds fixed colour values, so it is built again on every change of the root
    // store.
    const qx_theme_color &c = qx_theme::theme();
    m_tabs->setStyleSheet(QStringLiteral("QTabBar::tab { color: %1; background: transparent; padding: 8px 16px; "
                                         "border: none; border-bottom: 2px solid transparent; }"
                                         "QTabBar::tab:selected { color: %2; border-bottom: 2px solid %2; }")
                              .arg(c.textColor.name(), c.progressColor.name()));
}
