#include "AI-FLOW/af_workspace_page.h"

#include "common/qx_flow_layout.h"
#include "common/qx_load_failure.h"
#include "common/qx_progress.h"
#include "state/root_state.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
constexpr int kMaxContentWidth = 1280;
constexpr int kCardGap = 16;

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
    auto *titleRow = new QHBoxLayout;
    m_title = new QLabel(title, header);
    m_title->setObjectName(QStringLiteral("workspaceTitle"));
    QFont f = m_title->font();
    f.setPixelSize(32);
    f.setBold(true);
    m_title->setFont(f);
    titleRow->addWidget(m_title, 0, Qt::AlignBottom);
    titleRow->addStretch(1);
    m_headerButtons = new QHBoxLayout;
    m_headerButtons->setSpacing(10);
    titleRow->addLayout(m_headerButtons);
    headerLayout->addLayout(titleRow);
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
    m_scroll = new QScrollArea(m_stack);
    m_scroll->setObjectName(QStringLiteral("workspaceCards"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setMaximumWidth(kMaxContentWidth + 2 * kCardGap);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    m_stack->addWidget(m_scroll);
    auto *spinnerBox = new QWidget(m_stack);
    auto *spinnerLayout = new QVBoxLayout(spinnerBox);
    m_spinner = new QX_CircularProgress(spinnerBox, 60);
    m_spinner->setObjectName(QStringLiteral("workspaceSpinner"));
    m_spinner->setFixedSize(60, 60);
    spinnerLayout->addWidget(m_spinner, 0, Qt::AlignCenter);
    m_stack->addWidget(spinnerBox);
    m_failure = new QX_LoadFailure(m_stack);
    connect(m_failure, &QX_LoadFailure::retry, this, &AIFlowWorkspacePage::retryRequested);
    m_stack->addWidget(m_failure);
    outer->addWidget(m_stack, 1);
    setCards({});

    connect(&rootStore(), &RootStore::changed, this, &AIFlowWorkspacePage::applyTheme);
    applyTheme();
}

QPushButton *AIFlowWorkspacePage::addHeaderButton(const QString &text, const QString &objectName)
{
    auto *button = new QPushButton(text, this);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    button->setFlat(true);
    m_headerButtons->addWidget(button, 0, Qt::AlignBottom);
    m_buttons << button;
    applyTheme();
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

void AIFlowWorkspacePage::setCards(const QList<QWidget *> &cards)
{
    if (QWidget *old = m_scroll->takeWidget())
        old->deleteLater();
    m_grid = new QWidget;
    m_grid->setObjectName(QStringLiteral("workspaceGrid"));
    auto *flow = new FlowLayout(m_grid, kCardGap);
    flow->setContentsMargins(kCardGap, kCardGap, kCardGap, kCardGap);
    for (QWidget *card : cards)
        flow->addWidget(card);
    m_scroll->setWidget(m_grid);
}

QList<QWidget *> AIFlowWorkspacePage::cards() const
{
    QList<QWidget *> out;
    if (!m_grid)
        return out;
    for (int i = 0; i < m_grid->layout()->count(); ++i)
        if (QWidget *w = m_grid->layout()->itemAt(i)->widget())
            out << w;
    return out;
}

QWidget *AIFlowWorkspacePage::makeCard(int width, int height, QWidget *parent)
{
    const qx_theme_color &c = qx_theme::theme();
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("workspaceCard"));
    card->setFixedSize(width, height);
    card->setStyleSheet(QStringLiteral("#workspaceCard { background: %1; border: 1px solid %2; border-radius: 15px; }")
                            .arg(c.backgroundColor.name(QColor::HexArgb), c.borderColor.name(QColor::HexArgb)));
    auto *shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(3);
    shadow->setOffset(3, 3);
    shadow->setColor(QColor(128, 128, 128, 160));
    card->setGraphicsEffect(shadow);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(6);
    return card;
}

void AIFlowWorkspacePage::applyTheme()
{
    const qx_theme_color &c = qx_theme::theme();
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(c.textColor.name()));
    QPalette rule = m_rule->palette();
    rule.setColor(QPalette::Window, c.borderColor);
    m_rule->setPalette(rule);
    for (QPushButton *b : m_buttons)
        b->setStyleSheet(textButtonStyle(QColor(0xFF2196F3)));
    for (QPushButton *tab : m_tabButtons)
        tab->setStyleSheet(textButtonStyle(tab == m_chosenTab ? c.progressColor : c.textColor));
}
