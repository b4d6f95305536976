#pragma once
// The editor of a WeChat official account's custom menu. EditWechatMenu opens MenuEditorDialog, the list of
// first-level items and their submenus (add, edit, delete, reorder), over the calling page; single items are edited
// in MenuItemEditor on a working map of their own, so a cancelled edit leaves the menu untouched. Nothing is sent
// to the service from here: the caller stores the text it gets back.
#include "common/qx_overlay.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <nlohmann/json.hpp>
#include <optional>

using Json = nlohmann::ordered_json;

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// Opens the menu list over context on menuText (a WechatMenuDocument; an empty text is an empty menu). Completes with
// the new document after Save, or an empty text after Cancel or a tap outside.
QCoro::Task<QString> EditWechatMenu(QString menuText, QWidget *context);

class MenuEditorDialog : public QWidget
{
    Q_OBJECT
public:
    // The dialog over context on the first-level list; open it with overlay()->open().
    MenuEditorDialog(Json buttons, QWidget *context);

    QX_OverlayDialog *overlay() const { return m_overlay; }
    const Json &buttons() const { return m_buttons; }

    // Opens the item editor on a working map; completes with its result map, or nothing when it was cancelled.
    QCoro::Task<std::optional<Json>> EditMenu(Json working);

    // What the dialog's buttons do. sub < 0 names a first-level item, else submenu `sub` of first-level `index`.
    QCoro::Task<> addFirstLevel();
    QCoro::Task<> addSubmenu(int index);
    QCoro::Task<> editItem(int index, int sub = -1);
    QCoro::Task<> deleteItem(int index, int sub = -1);
    void moveItem(int index, int sub, int direction);

signals:
    // The list was changed and drawn again.
    void changed();

private:
    void rebuild();
    QWidget *_buildMenuItemEditor(int index);
    QWidget *buildSubmenuRow(int index, int sub, QWidget *parent);
    QPushButton *rowButton(QWidget *row, const QString &text, const char *name, int index, int sub);
    Json *itemAt(int index, int sub);

    QPointer<QX_OverlayDialog> m_overlay;
    QPointer<QWidget> m_context;
    Json m_buttons;
    QWidget *m_list;
    QVBoxLayout *m_listLayout;
    QScrollArea *m_scroll;
    QPushButton *m_addFirst;
};

class MenuItemEditor : public QWidget
{
    Q_OBJECT
public:
    MenuItemEditor(Json working, QWidget *context);

    // Opens an item editor over context; completes with the result map of Save, or nothing for Cancel or a tap
    // outside.
    static QCoro::Task<std::optional<Json>> ask(Json working, QWidget *context);

    QX_OverlayDialog *overlay() const { return m_overlay; }
    const Json &working() const { return m_working; }
    // Save: the checks, then the result; a failed check shows its message and the editor stays.
    void save();

private:
    QWidget *_buildNameEditor();
    QWidget *_buildTypeSelector();
    QWidget *_buildUrlKeyEditor();
    void chooseType(const QString &type);
    void showTarget();

    QPointer<QX_OverlayDialog> m_overlay;
    Json m_working;
    QLineEdit *m_name = nullptr;
    QComboBox *m_type = nullptr;
    QLabel *m_targetCaption = nullptr;
    QLineEdit *m_target = nullptr;
};
