#pragma once
// Lists that build widgets only for what is near the view. A list of hundreds of thousands of items costs a number
// per item, not a widget per item: the items on screen and half a screen either side are built by the list's maker
// as they come near and let go of (later: one may be handling a tap) as they move away. The items on screen are built
// at once; those near it a line at a time (a grid's row, a row's item) as the event loop comes round, after what
// waits in it (input, a repaint), so that no one step builds more than a screen's worth. A built item carries its
// index as the property "cardIndex". The area scrolls by its own scroll bar and places the items itself, so a list
// far longer than the largest widget Qt allows still works.
//   QX_LazyRow:  one row that scrolls sideways; items of their own widths, vertically centred; an optional trailing
//                widget after the last item (buttons after the list).
//   QX_LazyGrid: cards of one size that wrap from left to right and scroll down, or rows as wide as the view; or a
//                short list of cards made by the caller, all held.
// Both keep the view's place as far as a new list allows, unless told to start at the top.
#include <QAbstractScrollArea>
#include <QList>
#include <QTimer>
#include <functional>
#include <map>
#include <utility>
#include <vector>

// Lets go of the built widgets (by index) outside [first, end): hidden at once, deleted later, since one may be
// handling a tap. Every list here that builds only what is near its view keeps its widgets so.
void letGoOutside(std::map<int, QWidget *> &built, int first, int end);

class QX_LazyArea : public QAbstractScrollArea
{
    Q_OBJECT
public:
    // Makes the item of an index (the area sets its parent); nullptr when the row is gone.
    using Maker = std::function<QWidget *(int index)>;

    int count() const { return m_count; }
    // The items now built, in list order.
    QList<QWidget *> items() const;
    // Scrolls the item into view and gives it (built), or nullptr for an index outside the list.
    QWidget *showItem(int index);

protected:
    QX_LazyArea(Qt::Orientation orientation, QWidget *parent);
    // A new list: the built items are let go. The view keeps its place, or starts at the top with `fromTop`. With
    // `holdAll` every item is built at once and none is let go (a short list whose items the caller made).
    void setSource(int count, Maker make, bool fromTop = false, bool holdAll = false);
    // Builds the items on screen, those near it a line at a time later, lets go of the others and places what is
    // built.
    void refresh();
    // The content's length along the scrolling direction.
    virtual qint64 extent() const = 0;
    // The first and one past the last index of the items that meet [from, to) along the scrolling direction.
    virtual std::pair<int, int> indexesWithin(qint64 from, qint64 to) const = 0;
    // Where an item lies along the scrolling direction: its start and its end.
    virtual std::pair<qint64, qint64> span(int index) const = 0;
    // Places a built item, the content scrolled by `offset`.
    virtual void place(int index, QWidget *item, qint64 offset) = 0;
    // Places what else the content holds (a trailing widget).
    virtual void placeRest(qint64) {}
    // How many items one step builds of those near the view: a line's worth.
    virtual int lineLength() const { return 1; }
    int viewLength() const;

    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    QScrollBar *bar() const;
    // What refresh does; with `nearLine`, one line more of the items near the view is built too.
    void arrange(bool nearLine);
    // Builds the item of `index` unless it is built; false when its row is gone.
    bool build(int index);

    Qt::Orientation m_orientation;
    int m_count = 0;
    Maker m_make;
    bool m_holdAll = false;
    std::map<int, QWidget *> m_built;
    bool m_refreshing = false;
    // builds the next line near the view; a timer, not a queued call: the event loop handles what waits in it first
    QTimer m_fill;
};

class QX_LazyRow : public QX_LazyArea
{
    Q_OBJECT
public:
    explicit QX_LazyRow(QWidget *parent = nullptr);
    // The gap before the first item and between two items (and before the trailing widget).
    void setGaps(int leading, int spacing);
    // The items, by their widths in list order.
    void setItems(std::vector<int> widths, Maker make);
    // A widget placed after the last item at its size hint (the row takes it over), or nullptr.
    void setTrail(QWidget *trail);
    QSize sizeHint() const override;

protected:
    qint64 extent() const override;
    std::pair<int, int> indexesWithin(qint64 from, qint64 to) const override;
    std::pair<qint64, qint64> span(int index) const override;
    void place(int index, QWidget *item, qint64 offset) override;
    void placeRest(qint64 offset) override;

private:
    void placeItems(); // where each item starts
    int m_leading = 0;
    int m_spacing = 0;
    std::vector<int> m_widths;
    std::vector<qint64> m_starts; // where each item starts, then where the last one's spacing ends
    QWidget *m_trail = nullptr;
};

class QX_LazyGrid : public QX_LazyArea
{
    Q_OBJECT
public:
    explicit QX_LazyGrid(QWidget *parent = nullptr);
    // Cards of `cardSize` `gap` apart inside `margins`; a card width of 0 makes every item a row as wide as the view.
    void setGeometryOfCards(QSize cardSize, int gap, QMargins margins);
    // `count` cards, each built by `make` when it comes near the view (see QX_LazyArea::setSource for `fromTop`).
    void setItems(int count, Maker make, bool fromTop = false);
    // Cards the caller made, all held and placed (the grid takes them over; the old ones go later).
    void setHeldItems(const QList<QWidget *> &cards, bool fromTop = false);
    int columns() const;

protected:
    qint64 extent() const override;
    std::pair<int, int> indexesWithin(qint64 from, qint64 to) const override;
    std::pair<qint64, qint64> span(int index) const override;
    void place(int index, QWidget *item, qint64 offset) override;
    int lineLength() const override { return columns(); }

private:
    int cardWidth() const;
    QSize m_cardSize;
    int m_gap = 0;
    QMargins m_margins;
};
