#pragma once
// The workspace panes' grid of cards (AIFlowWorkspacePage, the bot list), kept in a scroll area.
#include "AI-FLOW/af_workspace_page.h"
#include "common/qx_lazy_area.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScrollArea>
#include <QTimer>
#include <QWidget>
#include <map>

// The grid of the cards, all of one size: placed 16 apart and from the edges, left to right, wrapping. Cards that it
// makes (setCardSource) are built only for the rows near the view and let go of further away; cards handed to it
// (setCards) are all held.
class WorkspaceCardGrid : public QWidget
{
public:
    static constexpr int kGap = 16; // between the cards and from the edges

    WorkspaceCardGrid(QScrollArea *scroll, int count, QSize cardSize, AIFlowWorkspacePage::CardMaker make, bool holdAll)
        : m_scroll(scroll), m_count(qMax(0, count)), m_cardSize(cardSize), m_make(std::move(make)), m_holdAll(holdAll)
    {
        setObjectName(QStringLiteral("workspaceGrid"));
        // a timer, not a queued call: the event loop handles what waits in it before the next row
        m_fill.setSingleShot(true);
        m_fill.setInterval(0);
        connect(&m_fill, &QTimer::timeout, this, [this]() { arrange(true); });
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    void setCardSize(QSize size)
    {
        if (size == m_cardSize)
            return;
        m_cardSize = size;
        relayout();
    }

    QList<QWidget *> cards() const
    {
        QList<QWidget *> out;
        for (const auto &[index, card] : m_built)
            out << card;
        return out;
    }

    int columns(int width) const
    {
        const int inner = width - 2 * kGap;
        return qMax(1, (inner + kGap) / qMax(1, m_cardSize.width() + kGap));
    }

    int heightForWidth(int width) const override
    {
        const int cols = columns(width);
        const int rows = (m_count + cols - 1) / cols;
        return 2 * kGap + (rows > 0 ? rows * m_cardSize.height() + (rows - 1) * kGap : 0);
    }
    bool hasHeightForWidth() const override { return true; }
    QSize sizeHint() const override
    {
        const int width = m_cardSize.width() + 2 * kGap;
        return QSize(width, heightForWidth(width));
    }
    QSize minimumSizeHint() const override
    {
        return QSize(m_cardSize.width() + 2 * kGap, 2 * kGap + (m_count > 0 ? m_cardSize.height() : 0));
    }

    // Builds the cards of the rows near the view (all the cards when it holds them all), lets go of the others and
    // places them. The rows on screen are built at once, the others near it a row at a time as the event loop comes
    // round (after what waits in it: input, a repaint), so that no one step builds more than a screen's worth.
    void refresh() { arrange(false); }

private:
    // What refresh does; with `nearRow`, one row more of those near the view is built as well.
    void arrange(bool nearRow)
    {
        const int cols = columns(width());
        const int rowHeight = m_cardSize.height() + kGap;
        // the first card of the row at `pos`, the end of the cards of the row at `pos`
        const auto rowStart = [&](int pos) { return qMin(m_count, qMax(0, (pos - kGap) / rowHeight) * cols); };
        const auto rowEnd = [&](int pos) { return qMin(m_count, (qMax(0, (pos - kGap) / rowHeight) + 1) * cols); };
        int first = 0;
        int end = m_count;
        int shownFirst = 0;
        int shownEnd = m_count;
        if (!m_holdAll) {
            // the view (at least a screen's worth), and half as much again above and below it; the rows of the view
            // itself (while it has no height yet, of a screen's worth) are the ones shown
            const int screen = m_scroll->viewport()->height();
            const int view = qMax(screen, 800);
            const int top = -y();
            first = rowStart(top - view / 2);
            end = rowEnd(top + view + view / 2);
            shownFirst = rowStart(top);
            shownEnd = rowEnd(top + (screen > 0 ? screen : view));
        }
        letGoOutside(m_built, first, end);
        for (int index = shownFirst; index < shownEnd; ++index)
            build(index);
        // one row more of those near the view, below it first, when the event loop came round for it
        int room = nearRow ? cols : 0;
        bool left = false;
        const auto buildNear = [&](int index) {
            if (m_built.count(index))
                return;
            // (a row that is gone takes no room: it cannot hold up the others)
            if (room <= 0)
                left = true;
            else if (build(index))
                --room;
        };
        for (int index = shownEnd; index < end; ++index)
            buildNear(index);
        for (int index = shownFirst - 1; index >= first; --index)
            buildNear(index);
        if (left && !m_fill.isActive())
            m_fill.start();
        for (const auto &[index, card] : m_built)
            card->move(kGap + (index % cols) * (m_cardSize.width() + kGap), kGap + (index / cols) * rowHeight);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        refresh();
    }

private:
    // Builds the card of `index` unless it is built; false when its row is gone.
    bool build(int index)
    {
        if (m_built.count(index))
            return true;
        QWidget *card = m_make ? m_make(index) : nullptr;
        if (!card)
            return false;
        card->setParent(this);
        card->setProperty("cardIndex", index);
        m_built[index] = card;
        card->show();
        return true;
    }

    void relayout()
    {
        updateGeometry();
        // the scroll area sizes its widget anew on a layout request
        QCoreApplication::postEvent(m_scroll, new QEvent(QEvent::LayoutRequest));
        refresh();
    }

    QScrollArea *m_scroll;
    int m_count;
    QSize m_cardSize;
    AIFlowWorkspacePage::CardMaker m_make;
    bool m_holdAll;
    QTimer m_fill; // builds the next row near the view
    std::map<int, QWidget *> m_built;
};
