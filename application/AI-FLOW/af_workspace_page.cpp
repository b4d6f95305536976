#include "AI-FLOW/af_workspace_page.h"

#include "common/qx_card_shadow.h"
#include "common/qx_flow_layout.h"
#include "common/qx_icons.h"
#include "common/qx_lazy_area.h"
#include "common/qx_load_failure.h"
#include "common/qx_plain_text.h"
#include "common/qx_progress.h"
#include "state/root_state.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
constexpr int kMaxContentWidth = 1280;
constexpr int kCardGap = 16;   // between the cards and from the grid's edges
constexpr int kButtonGap = 10; // between the header's buttons

QString textButtonStyle(const QColor &color)
{
    return QStringLiteral("QPushButton { color: %1; border: none; background: transparent; font-size: 16px; "
                          "padding: 4px 6px; } QPushButton:hover { text-decoration: underline; }")
        .arg(color.name());
}
} // namespace

AIFlowWorkspacePage::AIFlowWorkspacePage(const QString &title, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("workspacePage"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    outer->setSpacing(0);

    // the header block: title and buttons, the tabs, the rule
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("workspaceHeader"));
    header->setMaximumWidth(kMaxContentWidth);
    auto *headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(24, 24, 24, 0);
    headerLayout->setSpacing(0);
    m_header = header;
    m_titleRow = new QHBoxLayout;
    m_title = new QLabel(title, header);
    m_title->setObjectName(QStringLiteral("workspaceTitle"));
    styleTitle(m_title);
    // a title longer than a narrow pane wraps rather than pushing the pane wider
    m_title->setWordWrap(true);
    m_titleRow->addWidget(m_title, 1, Qt::AlignBottom);
    // the buttons keep their text whole: beside the title while there is room, else on a row of their own under it
    m_buttonBox = new QWidget(header);
    m_buttonBox->setObjectName(QStringLiteral("workspaceHeaderButtons"));
    // a flow of buttons: on a row of their own they wrap onto further lines when even that row is too narrow
    m_headerButtons = new FlowLayout(m_buttonBox, kButtonGap);
    m_headerButtons->setContentsMargins(0, 0, 0, 0);
    m_titleRow->addWidget(m_buttonBox, 0, Qt::AlignBottom);
    headerLayout->addLayout(m_titleRow);
    m_wrapRow = new QHBoxLayout;
    m_wrapRow->setContentsMargins(0, 0, 0, 0);
    headerLayout->addLayout(m_wrapRow);
    m_tabRow = new QWidget(header);
    m_tabs = new QHBoxLayout(m_tabRow);
    m_tabs->setContentsMargins(0, 16, 0, 4);
    m_tabs->setSpacing(8);
    m_tabs->addStretch(1);
    m_tabRow->hide();
    headerLayout->addWidget(m_tabRow);
    headerLayout->addSpacing(8);
    m_rule = new QWidget(header);
    m_rule->setObjectName(QStringLiteral("workspaceRule"));
    m_rule->setFixedHeight(1);
    m_rule->setAutoFillBackground(true);
    headerLayout->addWidget(m_rule);
    outer->addWidget(header);
    outer->addSpacing(16);

    m_stack = new QStackedWidget(this);
    // transparent, with the kit's thin bar
    m_grid = new QX_LazyGrid(m_stack);
    m_grid->setObjectName(QStringLiteral("workspaceCards"));
    m_grid->setMaximumWidth(kMaxContentWidth + 2 * kCardGap);
    m_stack->addWidget(m_grid);
    auto *spinnerBox = new QWidget(m_stack);
    auto *spinnerLayout = new QVBoxLayout(spinnerBox);
    m_spinner = new QX_CircularProgress(spinnerBox, 60);
    m_spinner->setObjectName(QStringLiteral("workspaceSpinner"));
    m_spinner->setFixedSize(60, 60);
    spinnerLayout->addWidget(m_spinner, 0, Qt::AlignCenter);
    m_stack->addWidget(spinnerBox);
    m_failure = new QX_LoadFailure(m_stack);
    // under the header: the header's column and its inner margins
    m_failure->setColumn(kMaxContentWidth, 24);
    connect(m_failure, &QX_LoadFailure::retry, this, &AIFlowWorkspacePage::retryRequested);
    m_stack->addWidget(m_failure);
    outer->addWidget(m_stack, 1);
    setCards({});

    connect(&rootStore(), &RootStore::changed, this, &AIFlowWorkspacePage::applyTheme);
    applyTheme();
}

QPushButton *AIFlowWorkspacePage::addHeaderButton(const QString &text, const QString &objectName)
{
    auto *button = new QPushButton(text, m_buttonBox);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    button->setFlat(true);
    QSizePolicy policy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // a pane hides its buttons under some tabs: they keep their room, so the tab row under a wrapped header stays
    // where the user is about to click
    policy.setRetainSizeWhenHidden(true);
    button->setSizePolicy(policy);
    m_headerButtons->addWidget(button);
    m_buttons << button;
    applyTheme();
    arrangeHeader();
    return button;
}

QPushButton *AIFlowWorkspacePage::addTab(const QString &text, const QString &objectName)
{
    auto *tab = new QPushButton(text, m_tabRow);
    tab->setObjectName(objectName);
    tab->setCursor(Qt::PointingHandCursor);
    tab->setFlat(true);
    m_tabs->insertWidget(m_tabs->count() - 1, tab);
    m_tabButtons << tab;
    m_tabRow->show();
    applyTheme();
    return tab;
}

void AIFlowWorkspacePage::setChosenTab(QPushButton *tab)
{
    m_chosenTab = tab;
    applyTheme();
}

void AIFlowWorkspacePage::setBusy(bool busy)
{
    m_stack->setCurrentIndex(busy ? 1 : 0);
}

bool AIFlowWorkspacePage::isBusy() const
{
    return m_stack->currentIndex() == 1;
}

void AIFlowWorkspacePage::setFailure(const QString &reason)
{
    m_failure->setReason(reason);
    m_stack->setCurrentWidget(m_failure);
}

bool AIFlowWorkspacePage::isFailed() const
{
    return m_stack->currentWidget() == m_failure;
}

void AIFlowWorkspacePage::leaveFailure()
{
    // A list handed over to be shown is a list that loaded: the line of an earlier failed load goes with it, so a
    // page never shows a failure over rows it has (a page whose list failed sets the line after its cards).
    if (isFailed())
        m_stack->setCurrentIndex(0);
}

void AIFlowWorkspacePage::setCards(const QList<QWidget *> &cards)
{
    leaveFailure();
    // the cards are of one size: the first one's
    const QSize size = cards.isEmpty() ? QSize(0, 0) : cards.first()->size();
    setCardSize(size);
    m_grid->setHeldItems(cards, newListFromTop());
}

void AIFlowWorkspacePage::setCardSource(int count, QSize cardSize, CardMaker make)
{
    leaveFailure();
    setCardSize(cardSize);
    m_grid->setItems(count, std::move(make), newListFromTop());
}

bool AIFlowWorkspacePage::newListFromTop()
{
    // A new list of the same tab (a reload: after a delete, an import, a retry) keeps the place the user scrolled to,
    // as far as the rows still reach; the list of another tab starts at its top.
    const bool fromTop = m_gridTab != m_chosenTab;
    m_gridTab = m_chosenTab;
    return fromTop;
}

void AIFlowWorkspacePage::setCardSize(QSize cardSize)
{
    // (a card of no width would make the grid's rows as wide as the view)
    m_grid->setGeometryOfCards(QSize(qMax(1, cardSize.width()), cardSize.height()), kCardGap,
                               QMargins(kCardGap, kCardGap, kCardGap, kCardGap));
}

QList<QWidget *> AIFlowWorkspacePage::cards() const
{
    return m_grid->items();
}

QAbstractScrollArea *AIFlowWorkspacePage::scrollArea() const
{
    return m_grid;
}

QWidget *AIFlowWorkspacePage::makeCard(int width, int height, QWidget *parent)
{
    const qx_theme_color &c = qx_theme::theme();
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("workspaceCard"));
    card->setFixedSize(width, height);
    card->setStyleSheet(QStringLiteral("#workspaceCard { background: %1; border: 1px solid %2; border-radius: 15px; }")
                            .arg(c.backgroundColor.name(QColor::HexArgb), c.borderColor.name(QColor::HexArgb)));
    QX_CardShadow::addGrey(card);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(6);
    return card;
}

void AIFlowWorkspacePage::styleTitle(QLabel *title)
{
    QFont f = title->font();
    f.setPixelSize(kTitleSize);
    f.setBold(true);
    title->setFont(f);
}

QLabel *AIFlowWorkspacePage::makeTag(const QString &text, QWidget *card)
{
    auto *tag = qx::plainLabel(text, card);
    tag->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    tag->setStyleSheet(QStringLiteral("color: %1; border: none; background: transparent;")
                           .arg(qx_theme::theme().progressColor.name()));
    return tag;
}

QIcon AIFlowWorkspacePage::cardIcon(const QString &name, const QColor &color, int size)
{
    // a handful of names, two looks: kept for the process
    static QHash<QString, QIcon> drawn;
    const QString key =
        name + QLatin1Char(' ') + QString::number(color.rgba(), 16) + QLatin1Char(' ') + QString::number(size);
    auto found = drawn.constFind(key);
    if (found == drawn.constEnd())
        found = drawn.insert(key, qxIcon(name, color, size));
    return *found;
}

int AIFlowWorkspacePage::nameRoom(int inner, const QLabel *tag)
{
    constexpr int kTagGap = 12;
    return qMax(0, inner - (tag ? tag->fontMetrics().horizontalAdvance(tag->text()) + kTagGap : 0));
}

QString AIFlowWorkspacePage::headerButtonStyle()
{
    return textButtonStyle(QColor(0xFF2196F3));
}

void AIFlowWorkspacePage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrangeHeader();
}

bool AIFlowWorkspacePage::buttonsWrapped() const
{
    return m_wrapRow->indexOf(m_buttonBox) >= 0;
}

void AIFlowWorkspacePage::arrangeHeader()
{
    // the title's one-line width, a gap and the buttons' full width, within the header's inner margins
    const QMargins margins = m_header->layout()->contentsMargins();
    // the header's width as the page's layout will make it (the page's margins are 16 on either side)
    const int room = qMin(width() - 32, kMaxContentWidth) - margins.left() - margins.right();
    // the buttons on one line, each as wide as its text (hidden ones too: they keep their room)
    int buttons = 0;
    for (QPushButton *b : m_buttons)
        buttons += (buttons > 0 ? kButtonGap : 0) + b->sizeHint().width();
    const int need = m_title->fontMetrics().horizontalAdvance(m_title->text()) + (buttons > 0 ? 16 + buttons : 0);
    const bool wrap = room < need;
    m_wrapRow->setContentsMargins(0, wrap && buttons > 0 ? 8 : 0, 0, 0);
    if (wrap) {
        m_buttonBox->setMinimumWidth(0);
        m_buttonBox->setMaximumWidth(QWIDGETSIZE_MAX);
        m_buttonBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    } else {
        m_buttonBox->setFixedWidth(buttons);
    }
    if (wrap == buttonsWrapped())
        return;
    if (wrap) {
        m_titleRow->removeWidget(m_buttonBox);
        m_wrapRow->insertWidget(0, m_buttonBox, 1);
    } else {
        m_wrapRow->removeWidget(m_buttonBox);
        m_titleRow->addWidget(m_buttonBox, 0, Qt::AlignBottom);
    }
}

void AIFlowWorkspacePage::applyTheme()
{
    const qx_theme_color &c = qx_theme::theme();
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(c.textColor.name()));
    QPalette rule = m_rule->palette();
    rule.setColor(QPalette::Window, c.borderColor);
    m_rule->setPalette(rule);
    for (QPushButton *b : m_buttons)
        b->setStyleSheet(headerButtonStyle());
    for (QPushButton *tab : m_tabButtons)
        tab->setStyleSheet(textButtonStyle(tab == m_chosenTab ? c.progressColor : c.textColor));
    // a pane that shows or hides its buttons chooses a tab next: the header is arranged for what it shows
    arrangeHeader();
}
