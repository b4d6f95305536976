#include "AI-FLOW/af_qa_search.h"

#include "AI-FLOW/af_workspace_page.h"
#include "client/list_reply.h"
#include "client/qx_api.h"
#include "client/qx_json.h"
#include "common/qx_common.h"
#include "common/qx_font.h"
#include "common/qx_icon_button.h"
#include "common/qx_icons.h"
#include "common/qx_long_dropdown.h"
#include "common/qx_progress.h"
#include "common/qx_theme_style.h"
#include "shell/app_localizations.h"
#include "state/root_state.h"

#include <QAbstractListModel>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTextLayout>
#include <QVBoxLayout>

namespace {
constexpr int kRowWidth = 400;
constexpr int kRowHeight = 35;
constexpr int kQueryMinWidth = 120;
constexpr int kSpinner = 40;

QString noBaseText()
{
    return zhEn("没有知识库", "No Knowledge Base");
}
} // namespace

// The drop-down's names: the bases of one list as the client holds it, read only where the drop-down asks for one
// (a list of hundreds of thousands of bases is never turned into names all at once), after one extra name of its own
// when there is one: the earlier choice that the list lacks, or the word for no base.
class KnowledgeBaseNames : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;
    ~KnowledgeBaseNames() override { destroyInWorker(std::move(m_bases)); }

    // Whether it shows this list (the same list, not a copy of its rows: the client replaces the list it reloads).
    bool shows(const KnowledgeBaseList &bases) const { return m_filled && m_bases.isSharedWith(bases); }
    const KnowledgeBaseList &bases() const { return m_bases; }
    bool hasExtra() const { return !m_extra.isNull(); }

    void fill(const KnowledgeBaseList &bases, const QString &extra)
    {
        beginResetModel();
        // the list it showed before may be the last hold on many rows: they are freed on a worker
        destroyInWorker(std::exchange(m_bases, bases));
        m_extra = extra;
        m_filled = true;
        endResetModel();
    }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_bases.size()) + (hasExtra() ? 1 : 0);
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
            return {};
        const int row = index.row() - (hasExtra() ? 1 : 0);
        if (row < 0)
            return m_extra;
        return row < m_bases.size() ? m_bases[row].title() : QString();
    }

private:
    KnowledgeBaseList m_bases;
    QString m_extra;
    bool m_filled = false;
};

QString firstWrappedLines(const QString &text, const QFont &font, int width, int lines)
{
    QStringList kept;
    bool cut = false;
    // each paragraph of the text wraps on its own
    for (const QString &paragraph : text.split(QLatin1Char('\n'))) {
        if (kept.size() == lines) {
            cut = true;
            break;
        }
        if (paragraph.isEmpty()) {
            kept << QString();
            continue;
        }
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            if (kept.size() == lines) {
                cut = true;
                break;
            }
            kept << paragraph.mid(line.textStart(), line.textLength());
        }
        layout.endLayout();
        if (cut)
            break;
    }
    if (cut && !kept.isEmpty()) {
        // the last line kept ends in an ellipsis, within the width
        const QFontMetrics metrics(font);
        QString last = kept.takeLast().trimmed();
        while (!last.isEmpty() && metrics.horizontalAdvance(last + QStringLiteral("…")) > width)
            last.chop(1);
        kept << last + QStringLiteral("…");
    }
    return kept.join(QLatin1Char('\n'));
}

AIFlow_QASearch::AIFlow_QASearch(Tovik_API *api, QWidget *parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("AIFlow_QASearch"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_frame = new AIFlowWorkspacePage(zhEn("向量知识库查询", "Vector Knowledge Base Query"), this);
    layout->addWidget(m_frame);

    // the search row under the header: the base, the query, the search button
    auto *row = new QWidget(m_frame);
    row->setObjectName(QStringLiteral("searchRow"));
    auto *rowLayout = new QHBoxLayout(row);
    // within the header's rule at the right too (24 in from the pane's margin, as the header's content)
    rowLayout->setContentsMargins(24 + 16, 0, 24, 0);
    rowLayout->setSpacing(8);
    m_choice = new QComboBox(row);
    m_choice->setObjectName(QStringLiteral("baseChoice"));
    m_choice->setFixedSize(150, kRowHeight);
    // the names come from the client's list as the drop-down shows them: it neither measures them all for its width
    // nor lays out each of its rows on its own
    m_names = new KnowledgeBaseNames(m_choice);
    qx::setLongListModel(m_choice, m_names, 8);
    m_choice->setFont(qxPixelFont(14));
    m_query = new QLineEdit(row);
    m_query->setObjectName(QStringLiteral("queryField"));
    // the same hint under both languages
    m_query->setPlaceholderText(QStringLiteral("Enter text"));
    // the row is 400 wide where the pane has room; in a narrow pane (a window of 768) the query gives way, so the
    // search button keeps its place beside it instead of lying over its end
    m_query->setFixedHeight(kRowHeight);
    m_query->setMinimumWidth(kQueryMinWidth);
    m_query->setMaximumWidth(kRowWidth - 150 - 8);
    m_query->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_query->setFont(qxPixelFont(14));
    // the kit's field: a frame in both looks
    qx_style::applyField(m_query);
    QPointer<AIFlow_QASearch> self(this);
    m_search = new QX_IconButton(
        48, 48, qxIcon(QStringLiteral("magnifier"), qx_theme::theme().textColor, 24),
        [self]() {
            if (self)
                self->search();
        },
        row);
    m_search->setObjectName(QStringLiteral("searchButton"));
    m_search->setToolTip(zhEn("查询", "Search"));
    rowLayout->addWidget(m_choice);
    rowLayout->addWidget(m_query, 1);
    rowLayout->addWidget(m_search);
    rowLayout->addStretch(0); // what the query leaves at its 242
    // between the header and the cards
    auto *frameLayout = static_cast<QVBoxLayout *>(m_frame->layout());
    frameLayout->insertWidget(2, row);
    frameLayout->insertSpacing(3, 8);
    if (auto *spinner = m_frame->findChild<QX_CircularProgress *>(QStringLiteral("workspaceSpinner")))
        spinner->setFixedSize(kSpinner, kSpinner);

    connect(m_choice, &QComboBox::activated, this, [this](int index) {
        m_chosen = m_choice->itemText(index);
        // a base picked from the list: an earlier choice that the list lacks goes from the drop-down
        if (m_names->hasExtra() && index > 0)
            m_refill = true;
        redraw();
    });
    connect(&rootStore(), &RootStore::changed, this, &AIFlow_QASearch::redraw);
    redraw();
}

int AIFlow_QASearch::cardWidth(int paneWidth)
{
    // the pane's margins (16 on each side), the grid's margins (16 on each side) and room for a scroll bar
    return qBound(0, paneWidth - 2 * 16 - 2 * 16 - 16, kCardWidth);
}

void AIFlow_QASearch::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (cardWidth(width()) != m_cardWidth)
        redraw();
}

QList<QWidget *> AIFlow_QASearch::cards() const
{
    return m_frame->cards();
}

void AIFlow_QASearch::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    rebuildChoice();
}

void AIFlow_QASearch::rebuildChoice()
{
    // filled once for each list the client holds (a redraw of the same list leaves the drop-down as it is)
    const KnowledgeBaseList &bases = m_api->qaList;
    if (m_names->shows(bases) && !m_refill)
        return;
    m_refill = false;
    QString extra;
    int current = 0;
    if (bases.isEmpty()) {
        extra = noBaseText();
        m_chosen = noBaseText();
    } else if (m_chosen.isEmpty()) {
        m_chosen = bases.first().title();
    } else {
        // the chosen base's place in the list, found once for the list
        current = -1;
        for (qsizetype i = 0; i < bases.size() && current < 0; ++i)
            if (bases[i].title() == m_chosen)
                current = int(i);
        if (current < 0) {
            // a choice made while the list held other names stays until the user picks a base
            extra = m_chosen;
            current = 0;
        }
    }
    const QSignalBlocker block(m_choice);
    m_names->fill(bases, extra);
    m_choice->setCurrentIndex(current);
}

void AIFlow_QASearch::redraw()
{
    const qx_theme_color &c = qx_theme::theme();
    rebuildChoice();
    m_search->setIcon(qxIcon(QStringLiteral("magnifier"), c.textColor, 24));
    m_cardWidth = cardWidth(width());
    QList<QWidget *> cards;
    for (const Json &hit : m_api->qaResults)
        cards << buildCard(jStr(hit, "filename"), jStr(hit, "page_content"), jStr(hit, "score"));
    m_frame->setCards(cards);
    m_frame->setBusy(isSearching());
}

QWidget *AIFlow_QASearch::buildCard(const QString &filename, const QString &content, const QString &score)
{
    const qx_theme_color &c = qx_theme::theme();
    QWidget *card = AIFlowWorkspacePage::makeCard(m_cardWidth, kCardHeight);
    card->setProperty("passage", content);
    auto *layout = static_cast<QVBoxLayout *>(card->layout());
    const int textWidth = qMax(0, m_cardWidth - 32);
    const QString plain = QStringLiteral("color: %1; background: transparent; border: none;");

    auto *name = new QLabel(card);
    name->setObjectName(QStringLiteral("resultFile"));
    name->setFont(qxPixelFont(16, true));
    name->setText(name->fontMetrics().elidedText(filename, Qt::ElideRight, textWidth));
    name->setStyleSheet(plain.arg(c.textColor.name()));
    layout->addWidget(name);

    auto *divider = new QFrame(card);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(c.borderColor.name()));
    layout->addWidget(divider);

    auto *passage = new QLabel(card);
    passage->setObjectName(QStringLiteral("resultPassage"));
    passage->setFont(qxPixelFont(14));
    passage->setTextFormat(Qt::PlainText);
    passage->setWordWrap(true);
    passage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    passage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    passage->setText(firstWrappedLines(content, passage->font(), textWidth, kPassageLines));
    passage->setStyleSheet(plain.arg(c.textColor.name()));
    layout->addWidget(passage, 1);

    auto *bottom = new QHBoxLayout;
    auto *scoreLabel = new QLabel(QStringLiteral("分数:"), card);
    scoreLabel->setFont(qxPixelFont(14));
    scoreLabel->setStyleSheet(plain.arg(c.textColor.name()));
    auto *scoreValue = new QLabel(score, card);
    scoreValue->setObjectName(QStringLiteral("resultScore"));
    scoreValue->setFont(qxPixelFont(14, true));
    scoreValue->setStyleSheet(plain.arg(c.progressColor.name()));
    bottom->addWidget(scoreLabel);
    bottom->addWidget(scoreValue);
    bottom->addStretch(1);
    QPointer<AIFlow_QASearch> self(this);
    auto *copy = new QX_IconButton(
        24, 24, qxIcon(QStringLiteral("copy"), c.textColor, 24),
        [self, content]() {
            if (self)
                copymsg(content, self);
        },
        card);
    copy->setObjectName(QStringLiteral("copyPassage"));
    copy->setToolTip(zhEn("复制", "Copy"));
    bottom->addWidget(copy);
    layout->addLayout(bottom);
    return card;
}

QCoro::Task<> AIFlow_QASearch::search()
{
    QPointer<AIFlow_QASearch> self(this);
    Tovik_API *api = m_api;
    // the query as typed: not trimmed, empty allowed
    const QString query = m_query->text();
    const QString base = m_chosen;
    ++m_searching;
    redraw();
    const bool found = co_await api->qaquery(query, base);
    if (!self)
        co_return;
    if (!found)
        ShowMessage(zhEn("错误", "Error"), QStringLiteral("查询知识库") + zhEn("错误", "Error"), false, {}, this);
    // whichever search ends first clears the flag
    m_searching = 0;
    redraw();
}
