#include "common/qx_long_dropdown.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QListView>

namespace {

// Keeps the drop-down's open list inside the drop-down's window: narrowed to the window's width at most and moved
// left as far as needed. (The combo box widens its list to its longest name and keeps it on the screen only.)
class PopupInWindow : public QObject
{
public:
    PopupInWindow(QComboBox *box, QWidget *popup) : QObject(box), m_box(box) { popup->installEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show || event->type() == QEvent::Resize || event->type() == QEvent::Move)
            keepInside(static_cast<QWidget *>(watched));
        return false;
    }

private:
    void keepInside(QWidget *popup) const
    {
        const QWidget *window = m_box->window();
        if (!popup->isWindow() || window == popup)
            return;
        const QRect area(window->mapToGlobal(QPoint(0, 0)), window->size());
        QRect shown = popup->geometry();
        if (shown.width() > area.width())
            shown.setWidth(area.width());
        if (shown.right() > area.right())
            shown.moveRight(area.right());
        if (shown.left() < area.left())
            shown.moveLeft(area.left());
        if (shown != popup->geometry())
            popup->setGeometry(shown);
    }

    QComboBox *m_box;
};

} // namespace

namespace qx {

void setLongListModel(QComboBox *box, QAbstractItemModel *model, int chars)
{
    box->setModel(model);
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(chars);
    if (auto *list = qobject_cast<QListView *>(box->view()))
        list->setUniformItemSizes(true);
    // the view's frame is the open list's window (made with the view)
    if (QWidget *popup = box->view()->parentWidget())
        new PopupInWindow(box, popup);
}

int shownLength(const QString &name, int least, int most)
{
    int length = 0;
    for (const QChar c : name)
        length += c.unicode() >= 0x2E80 ? 2 : 1;
    return qBound(least, length, most);
}

} // namespace qx
