#pragma once
// Small controls of the chat page (its splitter bar and drawer are in common/qx_drawer.h): tree rows, the long-press
// watcher that starts a drag, the tile that follows the pointer while dragging, an input blocker, and generated icons.
#include <QColor>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPoint>
#include <QToolButton>
#include <QWidget>
#include <functional>

class QTimer;

// The background of the chosen row of a chat tree: a light grey in the light look; in the dark look a grey a few
// steps above the page, so that the row's light text stays readable.
QColor selectedRowColor();

// A plain row: a background and a one-pixel line along its bottom.
class ChatTreeRow : public QWidget
{
    Q_OBJECT
public:
    ChatTreeRow(const QColor &background, const QColor &line, QWidget *parent = nullptr);
    QColor background() const { return m_background; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_background;
    QColor m_line;
};

// One line of text cut with an ellipsis to the width it gets.
class ChatElideLabel : public QWidget
{
    Q_OBJECT
public:
    explicit ChatElideLabel(const QString &text, QWidget *parent = nullptr);
    QString text() const { return m_text; }
    QColor textColor() const { return m_color; }
    void setTextColor(const QColor &color);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QColor m_color;
};

// The model choice's button: the model's 24-pixel icon, an 8-pixel gap and its name on one line (cut with an
// ellipsis), centred together over a 1-pixel grey line along the bottom.
class ChatModelButton : public QToolButton
{
    Q_OBJECT
public:
    explicit ChatModelButton(QWidget *parent = nullptr);
    void setTextColor(const QColor &color);
    // Where the icon and the name are drawn.
    QRect contentRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
};

// Watches a row for a press held for `ms` without moving away; then reports the pointer and its offset in the row.
class ChatLongPress : public QObject
{
    Q_OBJECT
public:
    ChatLongPress(QWidget *owner, int ms, std::function<void(const QPoint &global, const QPoint &offset)> onLongPress);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QTimer *m_timer;
    QWidget *m_watched = nullptr;
    QPoint m_pressGlobal;
    QPoint m_pressLocal;
    std::function<void(const QPoint &, const QPoint &)> m_onLongPress;
};

// The tile that follows the pointer while a row is dragged. It holds the mouse until the release.
class ChatDragTile : public QLabel
{
    Q_OBJECT
public:
    ChatDragTile(const QString &title, QWidget *parent, std::function<void(const QPoint &global)> onMove,
                 std::function<void(const QPoint &global)> onRelease);
    QPoint grabOffset;

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::function<void(const QPoint &)> m_onMove;
    std::function<void(const QPoint &)> m_onRelease;
};

// Covers its parent and swallows pointer input while shown.
class QMenu;
// Gives the menu the icon size of the model button (24 pixels): a style sheet's icon-size is not honoured by
// menus, which draw their icons at the style's small icon size.
void setMenuIconSize(QMenu *menu, int size);

class ChatInputBlocker : public QWidget
{
    Q_OBJECT
public:
    explicit ChatInputBlocker(QWidget *parent);

protected:
    bool event(QEvent *event) override;
};

// Generated images for the roles the page needs: a model's badge, the drawer's menu icon, a text glyph (the export
// links) and the row menu's three dots.
QIcon chatModelIcon(const QString &key, const QString &name);
QIcon chatMenuIcon(const QColor &color);
QIcon chatGlyphIcon(const QString &glyph, const QColor &color, int size);
QIcon chatMoreIcon(const QColor &color);
