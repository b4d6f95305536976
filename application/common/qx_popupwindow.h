#pragma once
// The anchored popup: a 250-px-wide panel with an arrow, shown just below an anchor control, centred on it but kept
// at least 10 px inside the window, fading and scaling in over 300 ms. A tap anywhere the content does not handle
// hides it. One popup exists at a time, shared by the whole application.
#include <QImage>
#include <QPainterPath>
#include <QRect>
#include <QWidget>

// The popup's outline for a popup of the given size with its arrow at `arrowX` from the left edge: the body from
// y = 10 down, corners of radius 10, the arrow's tip at (arrowX, 0).
class PopupClipper
{
public:
    explicit PopupClipper(double arrowX) : arrowX(arrowX) {}
    QPainterPath getClip(const QSizeF &size) const;
    double arrowX;
};

// Paints the shadow of the outline (black at 50 %, 5 px down, blur 10) and the content clipped to it.
class CustomClipShadow : public QWidget
{
    Q_OBJECT
public:
    CustomClipShadow(const PopupClipper &clipper, QWidget *child, QWidget *parent = nullptr);
    PopupClipper clipper;
    QWidget *child() const { return m_child; }
    QSize sizeHint() const override;
    // The blurred shadow, a picture kShadowMargin larger than the popup on every side: the popup's layer paints
    // it under the popup, where the popup's own bounds do not cut it.
    static constexpr int kShadowMargin = 16;
    const QImage &shadow() const { return m_shadow; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPainterPath innerOutline() const;
    QWidget *m_child;
    QImage m_shadow;
};

struct PopupPlacement
{
    double left = 0;   // the popup's left edge in window coordinates
    double top = 0;    // its top: the anchor's lower edge
    double arrowX = 0; // the arrow's distance from the popup's left edge
};
// Where a 250-px popup goes for an anchor (its box in window coordinates) in a window of the given width.
PopupPlacement popupPlacement(const QRectF &anchor, double windowWidth);

constexpr int kPopupWidth = 250;

// Shows the content (250 px wide) below the anchor. A popup that is still shown is hidden first.
void showPopupMenu(QWidget *context, QWidget *anchor, QWidget *content);
// Fades the popup out over 300 ms and removes it; nothing without a popup.
void hidePopupMenu();
// The popup's layer while one exists (tests use it), and whether it is shown (not hiding).
QWidget *popupMenuLayer();
bool popupMenuVisible();
