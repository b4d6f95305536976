#pragma once
// A list of short texts with an add button under it and, per row, an optional edit button and a delete button. The
// list only reports the user's wishes: the owner changes the controller's texts in its callbacks and calls
// refresh().
#include <QStringList>
#include <QWidget>
#include <functional>

class QVBoxLayout;
class QPushButton;

// The holder object of StringListView: the texts shown, owned and changed by the owner.
class StringListViewController
{
public:
    QStringList value;
};

class StringListView : public QWidget
{
    Q_OBJECT
public:
    using TextCallback = std::function<void(const QString &)>;

    // title: the noun after "添加" on the add button. Without onEdit the rows have no edit button. The controller
    // belongs to the owner and must outlive the view.
    StringListView(StringListViewController *controller, const QString &title, std::function<void()> onAdd,
                   TextCallback onEdit, TextCallback onDelete, QWidget *parent = nullptr);

    StringListViewController *controller() const { return m_controller; }
    QPushButton *addButton() const { return m_add; }
    // Shows the controller's texts as they are now.
    void refresh();

private:
    StringListViewController *m_controller;
    std::function<void()> m_onAdd;
    TextCallback m_onEdit;
    TextCallback m_onDelete;
    QVBoxLayout *m_rows;
    QPushButton *m_add;
};
