#include "AI-FLOW/af_bots.h"

#include "AI-FLOW/af_bot_design.h"
#include "AI-FLOW/af_gpts_chat.h"
#include "AI-FLOW/af_workspace_page.h"
#include "client/qx_api.h"
#include "common/qx_card_shadow.h"
#include "common/qx_common.h"
#include "common/qx_font.h"
#include "common/qx_icon_button.h"
#include "common/qx_lazy_area.h"
#include "common/qx_load_failure.h"
#include "common/qx_network_image.h"
#include "common/qx_plain_text.h"
#include "common/qx_progress.h"
#include "shell/app_localizations.h"
#include "shell/navigator.h"
#include "state/root_state.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextLayout>
#include <QVBoxLayout>

namespace {
constexpr int kMaxContentWidth = 1280;
constexpr int kGap = 16;
constexpr int kCardWidth = 300;
constexpr int kCardHeight = 160;
constexpr int kCardPadding = 12;
constexpr int kLogo = 32;
constexpr int kIcon = 24;
constexpr int kDescriptionLines = 3;

// The text cut to at most `lines` lines of `width`, the last one ending with an ellipsis when text was left out.
QString cutToLines(const QString &text, const QFont &font, int width, int lines)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList kept;
    int end = 0;
    for (int i = 0; i < lines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        kept << text.mid(line.textStart(), line.textLength());
        end = line.textStart() + line.textLength();
    }
    layout.endLayout();
    if (end >= text.size() || kept.isEmpty())
        return text;
    // the last kept line, with the rest of the text, cut with an ellipsis
    const QFontMetrics fm(font);
    QString last = kept.takeLast() + text.mid(end);
    last.replace(QLatin1Char('\n'), QLatin1Char(' '));
    kept << fm.elidedText(last, Qt::ElideRight, width);
    return kept.join(QString());
}

QString tagText(const QString &type)
{
    if (type == QLatin1String("SHARED"))
        return QStringLiteral("已公开");
    if (type == QLatin1String("PUBLISHED"))
        return QStringLiteral("已发布");
    return {};
}
} // namespace

QString botLogoUrl(const Tovik_API &api, const QString &logo)
{
    // the stored path may or may not begin with "/" ("img/bot.png", "/botfile/<name>"): one slash after the host
    QString path = logo;
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    return api.buildUrl(QLatin1Char('/') + path);
}

AIFlow_Botsmanager::AIFlow_Botsmanager(Tovik_API *api, const QString &type, QWidget *parent)
    : QWidget(parent), m_api(api), m_type(type)
{
    setObjectName(QStringLiteral("AIFlow_Botsmanager"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(kGap, kGap, kGap, kGap);
    outer->setSpacing(0);

    // header: the title, the add button (own list), a rule
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("botsHeader"));
    header->setMaximumWidth(kMaxContentWidth);
    auto *headerLayout = new QVBoxLayout(header);
    // the margins, title and button of the other workspace panes
    headerLayout->setContentsMargins(24, 24, 24, 0);
    headerLayout->setSpacing(8);
    auto *titleRow = new QHBoxLayout;
    m_title =
        new QLabel(isShared() ? zhEn("GPTs应用", "GPTs App") : zhEn("GPTs应用管理", "GPTs App Management"), header);
    m_title->setObjectName(QStringLiteral("botsTitle"));
    AIFlowWorkspacePage::styleTitle(m_title);
    m_title->setWordWrap(true);
    titleRow->addWidget(m_title, 1, Qt::AlignBottom);
    if (!isShared()) {
        m_add = new QPushButton(zhEn("添加Bot", "Add Bot"), header);
        m_add->setObjectName(QStringLiteral("botsAdd"));
        m_add->setFlat(true);
        m_add->setCursor(Qt::PointingHandCursor);
        connect(m_add, &QPushButton::clicked, this, [this]() { addBot(); });
        titleRow->addWidget(m_add, 0, Qt::AlignBottom);
    }
    headerLayout->addLayout(titleRow);
    m_rule = new QWidget(header);
    m_rule->setObjectName(QStringLiteral("botsRule"));
    m_rule->setFixedHeight(1);
    m_rule->setAutoFillBackground(true);
    headerLayout->addWidget(m_rule);
    outer->addWidget(header);
    outer->addSpacing(16);

    // the cards, or the spinner while the start-up load runs
    m_stack = new QStackedWidget(this);
    // transparent, with the kit's thin bar, in both looks
    m_grid = new QX_LazyGrid(m_stack);
    m_grid->setObjectName(QStringLiteral("botsCards"));
    m_grid->setMaximumWidth(kMaxContentWidth + 2 * kGap);
    m_grid->setGeometryOfCards(QSize(kCardWidth, kCardHeight), kGap, QMargins(kGap, kGap, kGap, kGap));
    m_stack->addWidget(m_grid);
    auto *spinnerBox = new QWidget(m_stack);
    auto *spinnerLayout = new QVBoxLayout(spinnerBox);
    auto *spinner = new QX_CircularProgress(spinnerBox, 48);
    spinner->setObjectName(QStringLiteral("botsSpinner"));
    spinnerLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_stack->addWidget(spinnerBox);
    outer->addWidget(m_stack, 1);

    connect(&rootStore(), &RootStore::changed, this, &AIFlow_Botsmanager::applyTheme);
    applyTheme();
    // started, not awaited
    init();
}

const Json &AIFlow_Botsmanager::cache() const
{
    static const Json none = Json::array();
    if (!m_api)
        return none;
    return isShared() ? m_api->sharedBotList : m_api->botList;
}

QCoro::Task<> AIFlow_Botsmanager::init()
{
    QPointer<AIFlow_Botsmanager> self(this);
    if (m_loading)
        co_return; // one load at a time
    m_loading = true;
    m_failed.clear();
    setState();
    if (m_api) {
        // both lists, whatever this page's type; a failed load leaves its cache as it was
        const QString ownBots;
        QCoro::Task<Loaded> own = m_api->getbotlist(ownBots);
        const Loaded ownLoaded = co_await own;
        if (!self)
            co_return;
        if (!ownLoaded && !isShared() && m_api)
            m_failed = QX_LoadFailure::reasonOf(ownLoaded.failure);
        if (m_api) {
            const QString sharedBots = QStringLiteral("SHARED");
            QCoro::Task<Loaded> shared = m_api->getbotlist(sharedBots);
            const Loaded sharedLoaded = co_await shared;
            if (!self)
                co_return;
            if (!sharedLoaded && isShared() && m_api)
                m_failed = QX_LoadFailure::reasonOf(sharedLoaded.failure);
        }
    }
    m_loading = false;
    setState();
}

void AIFlow_Botsmanager::setState()
{
    // the cards, the spinner while a load runs, or the failure of this page's list with a retry
    if (m_loading)
        m_stack->setCurrentIndex(1);
    else if (!m_failed.isEmpty()) {
        if (!m_failure) {
            // made on the first failure: a list that loads has no buttons of its own
            m_failure = new QX_LoadFailure(m_stack);
            // under the header, as the shared panes' line: the header's column and its inner margins
            m_failure->setColumn(kMaxContentWidth, 24);
            connect(m_failure, &QX_LoadFailure::retry, this, [this]() { init(); }); // not awaited
            m_stack->addWidget(m_failure);
        }
        m_failure->setReason(m_failed);
        m_stack->setCurrentWidget(m_failure);
    } else
        m_stack->setCurrentIndex(0);
    // the list is built anew from the cache: the view keeps its place, as far as the new cards reach; only the cards
    // on screen and near it are built, as the view comes to them: thousands of bots cost no more
    auto rows = std::make_shared<std::vector<size_t>>(); // the cache's bots (its objects), by their places in it
    const Json &bots = cache();
    if (bots.is_array())
        for (size_t i = 0; i < bots.size(); ++i)
            if (bots[i].is_object())
                rows->push_back(i);
    QPointer<AIFlow_Botsmanager> self(this);
    m_grid->setItems(int(rows->size()), [self, rows](int index) -> QWidget * {
        if (!self || index < 0 || size_t(index) >= rows->size())
            return nullptr;
        const Json &now = self->cache();
        const size_t at = (*rows)[size_t(index)];
        // a cache replaced since (the grid takes a new list for it) holds no row here
        if (!now.is_array() || at >= now.size() || !now[at].is_object())
            return nullptr;
        // made in the grid's view, where it is shown: moved there afterwards, its widgets would take their looks twice
        return self->buildCard(now[at], self->m_grid->viewport());
    });
}

QList<QWidget *> AIFlow_Botsmanager::cards() const
{
    return m_grid->items();
}

QWidget *AIFlow_Botsmanager::buildCard(const Json &bot, QWidget *parent)
{
    const qx_theme_color &c = qx_theme::theme();
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("botCard"));
    card->setProperty("botName", jStr(bot, "name"));
    card->setFixedSize(kCardWidth, kCardHeight);
    card->setStyleSheet(QStringLiteral("#botCard { background: %1; border: 1px solid %2; border-radius: 12px; }")
                            .arg(c.backgroundColor.name(), c.borderColor.name()));
    new QX_CardShadow(card, 6, QPointF(2, 2), QColor(0, 0, 0, 60));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(kCardPadding, 10, kCardPadding, 8);
    layout->setSpacing(6);
    const int inner = kCardWidth - 2 * kCardPadding;

    // top row: logo, name, tag (own list)
    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    auto *logo = new QX_NetworkImage(QSize(kLogo, kLogo), card);
    logo->setObjectName(QStringLiteral("botLogo"));
    logo->setCircular(true);
    logo->setFailureIcon(AIFlowWorkspacePage::cardIcon(QStringLiteral("image"), c.menuIconColor, kLogo), kLogo);
    if (m_api)
        logo->setUrl(botLogoUrl(*m_api, jStr(bot, "logo")));
    top->addWidget(logo);
    const QString tag = isShared() ? QString() : tagText(jStr(bot, "type"));
    // the tag as the other workspace cards show it: its text in the highlight colour, as tall as its line
    QLabel *tagLabel = tag.isEmpty() ? nullptr : AIFlowWorkspacePage::makeTag(tag, card);
    if (tagLabel)
        tagLabel->setObjectName(QStringLiteral("botTag"));
    const QFont nameFont = qxPixelFont(16, true);
    const int nameWidth = AIFlowWorkspacePage::nameRoom(inner - kLogo - 8, tagLabel);
    auto *name = qx::plainLabel(QFontMetrics(nameFont).elidedText(jStr(bot, "name"), Qt::ElideRight, nameWidth), card);
    name->setObjectName(QStringLiteral("botName"));
    name->setFont(nameFont);
    qx::setPlainToolTip(name, jStr(bot, "name"));
    name->setStyleSheet(QStringLiteral("color: %1; border: none;").arg(c.textColor.name()));
    top->addWidget(name, 1);
    if (tagLabel)
        top->addWidget(tagLabel, 0, Qt::AlignVCenter);
    layout->addLayout(top);

    auto *divider = new QFrame(card);
    divider->setObjectName(QStringLiteral("botDivider"));
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(c.borderColor.name()));
    layout->addWidget(divider);

    const QFont descriptionFont = qxPixelFont(13);
    auto *description =
        qx::plainLabel(cutToLines(jStr(bot, "description"), descriptionFont, inner, kDescriptionLines), card);
    description->setObjectName(QStringLiteral("botDescription"));
    description->setFont(descriptionFont);
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    description->setTextInteractionFlags(Qt::TextSelectableByMouse);
    description->setStyleSheet(QStringLiteral("color: %1; border: none;").arg(c.textColor.name()));
    description->setMaximumHeight(QFontMetrics(descriptionFont).lineSpacing() * kDescriptionLines + 2);
    layout->addWidget(description, 1);

    // bottom right: delete and edit (own list), run (public list)
    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
    QPointer<AIFlow_Botsmanager> self(this);
    const Json record = bot; // the card's own copy: the cache is replaced on reload
    if (!isShared()) {
        auto *remove = new QX_IconButton(
            kIcon, kIcon, AIFlowWorkspacePage::cardIcon(QStringLiteral("delete"), c.deleteIconColor, kIcon),
            [self, record]() {
                if (self)
                    self->deleteBot(record);
            },
            card);
        remove->setObjectName(QStringLiteral("botDelete"));
        remove->setToolTip(zhEn("删除", "Delete"));
        actions->addWidget(remove);
    }
    auto *open = new QX_IconButton(
        kIcon, kIcon,
        AIFlowWorkspacePage::cardIcon(isShared() ? QStringLiteral("play_circle") : QStringLiteral("edit"),
                                      c.menuIconColor, kIcon),
        [self, record]() {
            if (self)
                self->openBot(record);
        },
        card);
    open->setObjectName(isShared() ? QStringLiteral("botRun") : QStringLiteral("botEdit"));
    actions->addWidget(open);
    layout->addLayout(actions);
    return card;
}

QCoro::Task<> AIFlow_Botsmanager::openBot(Json bot)
{
    QWidget *page = nullptr;
    if (isShared())
        page = new AIFlow_GPTs_chat(m_api, bot);
    else
        page = new Tovik_BotDesigner(m_api, bot);
    QCoro::Task<> opened = pushAndReload(page);
    co_await opened;
}

QCoro::Task<> AIFlow_Botsmanager::addBot()
{
    QCoro::Task<> opened = pushAndReload(new Tovik_BotDesigner(m_api, Json::object()));
    co_await opened;
}

QCoro::Task<> AIFlow_Botsmanager::pushAndReload(QWidget *page)
{
    QPointer<AIFlow_Botsmanager> self(this);
    Navigator *nav = Navigator::of(this);
    if (!nav) {
        delete page;
        co_return;
    }
    QCoro::Task<QVariant> pushed = nav->push(page);
    co_await pushed;
    if (!self)
        co_return;
    // the own list, in either kind of page: the designer may have saved, and a chat changes nothing public
    QCoro::Task<> reload = reloadOwn();
    co_await reload;
}

QCoro::Task<> AIFlow_Botsmanager::reloadOwn()
{
    QPointer<AIFlow_Botsmanager> self(this);
    if (!m_api)
        co_return;
    const QString ownBots;
    QCoro::Task<Loaded> reload = m_api->getbotlist(ownBots);
    const Loaded loaded = co_await reload;
    if (!self)
        co_return;
    if (!isShared())
        m_failed = loaded || !m_api ? QString() : QX_LoadFailure::reasonOf(loaded.failure);
    setState();
}

QCoro::Task<> AIFlow_Botsmanager::deleteBot(Json bot)
{
    QPointer<AIFlow_Botsmanager> self(this);
    const QString title = QStringLiteral("信息");
    const QString question = QStringLiteral("是否删除BOT-") + jStr(bot, "name");
    QCoro::Task<std::optional<MessageResult>> asked = showMessageAsync(title, question, true, this);
    const std::optional<MessageResult> answer = co_await asked;
    if (!self || !answer || *answer != 1 || !m_api)
        co_return;
    QCoro::Task<bool> removal = m_api->deletebot(jInt(bot, "id", -1));
    const bool removed = co_await removal;
    if (!self)
        co_return;
    if (!removed) {
        ShowFailureToast(QStringLiteral("删除BOT失败"), this);
        co_return;
    }
    QCoro::Task<> reload = reloadOwn();
    co_await reload;
}

void AIFlow_Botsmanager::applyTheme()
{
    const qx_theme_color &c = qx_theme::theme();
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(c.textColor.name()));
    if (m_add)
        m_add->setStyleSheet(AIFlowWorkspacePage::headerButtonStyle());
    QPalette rule = m_rule->palette();
    rule.setColor(QPalette::Window, c.borderColor);
    m_rule->setPalette(rule);
    // the cards take their colours when they are built: the list is drawn again (none before the first load)
    if (m_grid->count() > 0)
        setState();
}
