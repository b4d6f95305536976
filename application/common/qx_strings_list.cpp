/*
 * Shows the controller's texts as rows, rebuilt from nothing on each refresh. The constructor
 * makes the lasting parts, a container for the rows and the add button, and then calls refresh()
 * to fill the container. A click goes straight to the owner's callback and changes nothing here,
 * so a changed list appears only after the owner's next refresh().
 */
#include "common/qx_strings_list.h"

#include "common/qx_form_parts.h"
#include "common/qx_icon_button.h"
#include "common/qx_icons.h"
#include "state/root_state.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kButtonSize = 14;
constexpr int kTextSize = 14;
constexpr int kRowSpacing = 4;

// A 14 x 14 icon button in the middle of its share of the row.
QWidget *iconCell(const QString &iconName, const QColor &color, std::function<void()> onTap, const QString &name,
                  QWidget *parent)
{
    auto *cell = new QWidget(parent);
    auto *layout = new QHBoxLayout(cell);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *button =
        new QX_IconButton(kButtonSize, kButtonSize, qxIcon(iconName, color, kButtonSize), std::move(onTap), cell);
    button->setObjectName(name);
    layout->addWidget(button, 0, Qt::AlignCenter);
    // Keeps the button whole in a narrow row: at 400 px a share of 3 in 100 is 12 px, less than
    // the button's 14.
    cell->setMinimumWidth(kButtonSize);
    return cell;
}
} // namespace

// The controller must not be null, since refresh() reads it before the constructor returns.
StringListView::StringListView(StringListViewController *controller, const QString &title, std::function<void()> onAdd,
                               TextCallback onEdit, TextCallback onDelete, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_onAdd(std::move(onAdd)), m_onEdit(std::move(onEdit)),
      m_onDelete(std::move(onDelete))
{
    setObjectName(QStringLiteral("StringListView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kRowSpacing);
    auto *rows = new QWidget(this);
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(kRowSpacing);
    layout->addWidget(rows);
    m_add = makeFormTextButton(QStringLiteral("添加") + title, kTextSize, this);
    m_add->setObjectName(QStringLiteral("stringListAdd"));
    connect(m_add, &QPushButton::clicked, this, [this]() {
        const auto onAdd = m_onAdd; // the owner may rebuild this view in its callback
        if (onAdd)
            onAdd();
    });
    layout->addWidget(m_add, 0, Qt::AlignLeft);
    refresh();
}

void StringListView::refresh()
{
    // The loop below only appends, so without this each refresh would add the whole list again.
    clearLayoutLater(m_rows);
    const qx_theme_color &c = qx_theme::theme();
    for (const QString &text : m_controller->value) {
        auto *row = new QWidget(m_rows->parentWidget());
        row->setObjectName(QStringLiteral("stringListRow"));
        auto *cells = new QHBoxLayout(row);
        cells->setContentsMargins(0, 0, 0, 0);
        cells->setSpacing(0);
        auto *box = new QX_TextBox(text, kTextSize, 4, row);
        box->setObjectName(QStringLiteral("stringListText"));
        // Stretch shares, not pixels: with an edit button a 500 px row splits 94:3:3 into 470, 15
        // and 15.
        cells->addWidget(box, 94);
        // the callbacks are copied: the owner may rebuild this view from inside them
        if (m_onEdit) {
            const TextCallback onEdit = m_onEdit;
            cells->addWidget(iconCell(
                                 QStringLiteral("edit"), c.menuIconColor, [onEdit, text]() { onEdit(text); },
                                 QStringLiteral("stringListEdit"), row),
                             3);
        }
        const TextCallback onDelete = m_onDelete;
        // The row reports its text, not its position, so the owner can't tell equal texts apart.
        // Without onDelete the button still shows but does nothing.
        cells->addWidget(iconCell(
                             QStringLiteral("delete"), c.deleteIconColor,
                             [onDelete, text]() {
                                 if (onDelete)
                                     onDelete(text);
                             },
                             QStringLiteral("stringListDelete"), row),
                         3);
        m_rows->addWidget(row);
    }
    // An empty container would still leave the layout's 4 px spacing above the add button; hidden,
    // it takes no room.
    m_rows->parentWidget()->setVisible(!m_controller->value.isEmpty());
}
