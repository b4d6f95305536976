/*
 * Turns markdown text into a vertical stack of block widgets and keeps it placed, sized and
 * themed. The full text is m_source, which is built, followed by m_backlog, which still waits;
 * rebuildAll empties both and feeds the text back through appendMarkdown, while buildSlice moves
 * waiting text over piece by piece. buildChunk parses a range of m_source into m_items, and
 * relayout then gives those widgets their geometry and shows them. relayout also records the width
 * and total height that heightForWidth answers from. Changed hooks or a switch between light and
 * dark go through rebuildAll, which discards every block widget.
 */
#include "markdown_custom/qx_markdown_view.h"

#include "common/qx_frame_clock.h"
#include "markdown_custom/latex.h"
#include "markdown_custom/qx_code_wrapper.h"
#include "markdown_custom/qx_custom_node.h"
#include "markdown_custom/qx_md_build_p.h"
#include "state/root_state.h"

#include <QEvent>
#include <QResizeEvent>

using qx_md_blocks::buildBlock;
using qx_md_blocks::BuildContext;
using qx_md_blocks::sameTree;
using qx_md_blocks::updateBlock;

// An address without a scheme, such as a relative one, is refused, because its empty scheme
// matches none of the three.
bool openableLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto");
}

QX_MarkdownView::QX_MarkdownView(QWidget *parent)
    : QWidget(parent),
      m_config(MdConfig::forStore()), m_rules{std::make_shared<LatexSyntax>()}, m_bindings{latexGenerator()},
      m_codeWrapper(
          [](QWidget *codeView, const QString &code) -> QWidget * { return new CodeWrapperWidget(codeView, code); }),
      m_dark(isDark())
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The store's signal is not specific to the theme, so onThemeChanged compares with m_dark
    // before it rebuilds.
    connect(&rootStore(), &RootStore::changed, this, &QX_MarkdownView::onThemeChanged);
}

QX_MarkdownView::~QX_MarkdownView() = default;

// Text already given is built again with the new rules, so setting them before the text avoids
// building it twice.
void QX_MarkdownView::setInlineRules(MdInlineRules rules)
{
    m_rules = std::move(rules);
    rebuildAll();
}

void QX_MarkdownView::setTagBindings(std::vector<MdTagBinding> bindings)
{
    m_bindings = std::move(bindings);
    rebuildAll();
}

void QX_MarkdownView::setTextRunHook(MdTextRunMaker hook)
{
    m_textHook = std::move(hook);
    rebuildAll();
}

void QX_MarkdownView::setCodeWrapperHook(CodeWrapperHook hook)
{
    m_codeWrapper = std::move(hook);
    rebuildAll();
}

void QX_MarkdownView::setAudioWidgetFactory(std::function<QWidget *(const QString &, int, int)> factory)
{
    AudioNode::setWidgetFactory(std::move(factory));
}

QString QX_MarkdownView::markdownToHtml(const QString &markdown)
{
    return qx_markdown::markdownToHtml(markdown, {std::make_shared<LatexSyntax>()});
}

// The visitor holds its own configuration, bindings and hook, so one made earlier does not follow
// later changes to the view.
MdNodeVisitor QX_MarkdownView::visitor() const
{
    return MdNodeVisitor(m_config, m_bindings, m_textHook);
}

QWidget *QX_MarkdownView::blockAt(int index) const
{
    return index >= 0 && index < int(m_items.size()) ? m_items[index].widget : nullptr;
}

QList<QX_MdTextBlock *> QX_MarkdownView::textBlocks() const
{
    QList<QX_MdTextBlock *> out;
    for (const Item &item : m_items) {
        if (auto *t = qobject_cast<QX_MdTextBlock *>(item.widget))
            out.append(t);
        for (auto *t : item.widget->findChildren<QX_MdTextBlock *>())
            out.append(t);
    }
    return out;
}

bool QX_MarkdownView::hasPendingResources() const
{
    for (QX_MdTextBlock *t : textBlocks())
        if (t->pending())
            return true;
    return false;
}

void QX_MarkdownView::setMarkdown(const QString &markdown)
{
    m_source = markdown;
    // Must be emptied before rebuildAll, which reads m_source plus m_backlog and would otherwise
    // append the old waiting text to the new.
    m_backlog.clear();
    rebuildAll();
}

void QX_MarkdownView::rebuildAll()
{
    // Items hold plain pointers, so clearing the list alone would leave the widgets alive as
    // children of the view.
    for (const Item &item : m_items)
        delete item.widget;
    m_items.clear();
    m_chunks.clear();
    // everything is built again, through slices when they are set
    const QString text = markdown();
    m_source.clear();
    m_backlog.clear();
    QX_FrameClock::instance().release(this);
    // The open-block pointers may still refer to widgets deleted above, so each is looked for
    // again while there are no items.
    findOpenFence();
    findOpenTable();
    findOpenParagraph();
    findOpenList();
    if (text.isEmpty())
        relayout();
    else
        appendMarkdown(text);
}

void QX_MarkdownView::buildSlice()
{
    qsizetype cut = m_backlog.size();
    if (cut > m_slice) {
        // The cut falls just after the last line end within the slice: with a slice of 10 and line
        // ends at 4 and 9, the search from 9 finds 9 and cuts at 10. A line longer than the slice
        // gives -1 + 1 = 0 and is cut at the slice size instead.
        cut = m_backlog.lastIndexOf(QLatin1Char('\n'), m_slice - 1) + 1;
        if (cut <= 0) {
            cut = m_slice;
            if (m_backlog[cut - 1].isHighSurrogate())
                --cut; // never between the halves of a character
        }
    }
    appendNow(m_backlog.left(cut));
    m_backlog.remove(0, cut);
    if (m_backlog.isEmpty()) {
        m_backlog = QString(); // gives its memory back
        QX_FrameClock::instance().release(this);
    } else {
        // The clock keeps the callback, so a guarded pointer covers the view being destroyed
        // before the next frame.
        QPointer<QX_MarkdownView> self(this);
        QX_FrameClock::instance().hold(this, [self]() {
            if (self)
                self->buildSlice();
        });
    }
    emit grew();
}

// Old items are matched with new blocks in order until the first difference. With old A, B, C and
// new A, B2, C, A is kept, B is updated to B2 in place if possible, and C is built anew because
// `done` is set. Old items from reuse->next on are not taken over and remain the caller's to deal
// with.
void QX_MarkdownView::buildChunk(qsizetype start, qsizetype end, Reuse *reuse)
{
    Chunk chunk;
    chunk.start = start;
    chunk.firstItem = int(m_items.size());
    const BuildContext ctx{visitor(), m_codeWrapper, m_rules};
    m_lastChunkTag.clear();
    for (auto &block : qx_markdown::parseBlocks(m_source.mid(start, end - start), m_rules)) {
        std::shared_ptr<MdElement> holder(std::move(block));
        if (reuse && !reuse->done && reuse->next < reuse->items.size()) {
            Item &old = reuse->items[reuse->next];
            if (old.block && sameTree(*old.block, *holder)) {
                m_items.push_back(old);
                ++reuse->next;
                ++reuse->kept;
                ++chunk.itemCount;
                m_lastChunkTag = holder->tag;
                continue;
            }
            reuse->done = true;
            // On failure `next` stays where it is, so the old widget counts as not taken over and
            // a new one is built below.
            if (updateBlock(old.widget, old.block.get(), holder, *holder, ctx, MdTextStyle{})) {
                m_items.push_back({old.widget, old.y, -1, holder});
                ++reuse->next;
                ++chunk.itemCount;
                m_lastChunkTag = holder->tag;
                continue;
            }
        }
        QWidget *w = buildBlock(holder, *holder, ctx, MdTextStyle{}, this);
        m_lastChunkTag = w ? holder->tag : QString();
        if (!w)
            continue;
        m_items.push_back({w, 0, -1, holder}); // shown once placed (see relayout)
        ++chunk.itemCount;
    }
    m_chunks.push_back(chunk);
}

int QX_MarkdownView::itemHeight(QWidget *w, int width) const
{
    int h = w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height();
    // A widget without a usable size hint reports -1, and its minimum height is used instead.
    if (h < 0)
        h = w->minimumHeight();
    return qBound(w->minimumHeight(), h, w->maximumHeight());
}

// Items before `from` must already have a valid y and height, as the start is computed from the
// last of them. Margins do not collapse: with margin 4, a first block 20 high sits at y 4, and the
// next starts at 4 + 20 + 4 + 4 = 32.
void QX_MarkdownView::relayout(int from)
{
    const int margin = m_config.blockMargin;
    const int w = qMax(1, width() - 2 * margin);
    if (m_layoutWidth != width())
        from = 0;
    from = qBound(0, from, int(m_items.size()));
    int y = from > 0 ? m_items[from - 1].y + m_items[from - 1].height + margin : 0;
    for (auto it = m_items.begin() + from; it != m_items.end(); ++it) {
        Item &item = *it;
        const int h = itemHeight(item.widget, w);
        y += margin;
        const QRect geometry(margin, y, w, h);
        // a new block is placed before it is shown: shown at Qt's default size, it would lay itself out at that
        // size first
        const bool isNew = item.widget->isHidden();
        if (item.widget->geometry() != geometry || isNew)
            item.widget->setGeometry(geometry);
        if (isNew)
            item.widget->show();
        item.y = y;
        item.height = h;
        y += h + margin;
    }
    m_layoutWidth = width();
    // Announced only when the height changed, so a layout request that changes nothing does not
    // trigger another.
    if (y != m_totalHeight) {
        m_totalHeight = y;
        updateGeometry();
    }
    releaseHiddenLater();
}

void QX_MarkdownView::releaseHiddenLater()
{
    if (m_slice <= 0)
        return;
    if (!m_releaseTimer) {
        m_releaseTimer = new QTimer(this);
        m_releaseTimer->setSingleShot(true);
        m_releaseTimer->setInterval(250);
        connect(m_releaseTimer, &QTimer::timeout, this, &QX_MarkdownView::releaseHidden);
    }
    // A running timer is not restarted, so steady streaming cannot keep postponing the release.
    if (!m_releaseTimer->isActive())
        m_releaseTimer->start();
}

void QX_MarkdownView::releaseHidden()
{
    if (m_slice <= 0)
        return;
    // what is seen and a screen above and below it stays laid out (nothing while the view is hidden)
    const QRect seen = visibleRegion().boundingRect();
    // With 600 pixels seen from y 1000, items that overlap 400 to 2200 are kept.
    const QRect kept = seen.isEmpty() ? QRect() : seen.adjusted(0, -seen.height(), 0, seen.height());
    for (const Item &item : m_items) {
        if (item.widget == m_openParagraph ||
            (!kept.isEmpty() && item.y < kept.bottom() + 1 && item.y + item.height > kept.top()))
            continue;
        // paragraphs and headings only: the blocks in lists and tables are measured by them at widths of their own
        if (auto *text = qobject_cast<QX_MdTextBlock *>(item.widget))
            text->releaseText();
    }
}

// The width of the last layout is answered from the cached total; any other width measures every
// item without moving it, with the same margins as relayout.
int QX_MarkdownView::heightForWidth(int width) const
{
    if (width == m_layoutWidth)
        return m_totalHeight;
    const int margin = m_config.blockMargin;
    const int w = qMax(1, width - 2 * margin);
    int y = 0;
    for (const Item &item : m_items)
        y += itemHeight(item.widget, w) + 2 * margin;
    return y;
}

QSize QX_MarkdownView::sizeHint() const
{
    const int w = width() > 0 ? width() : 600;
    return QSize(w, heightForWidth(w));
}

QSize QX_MarkdownView::minimumSizeHint() const
{
    return QSize(60, 0);
}

bool QX_MarkdownView::event(QEvent *event)
{
    // No layout is installed on the view, so a child whose size hint changed is handled here by
    // placing all items again.
    if (event->type() == QEvent::LayoutRequest) {
        relayout();
        return true;
    }
    return QWidget::event(event);
}

void QX_MarkdownView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void QX_MarkdownView::onThemeChanged()
{
    if (isDark() == m_dark)
        return;
    m_dark = isDark();
    m_config = MdConfig::forStore();
    rebuildAll();
}
