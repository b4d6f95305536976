#pragma once
// Tovik_Select_Actions: the body of the "选择工具" / "Select Tools" dialog in which the bot designer picks one tool
// for a bot: one of the user's own API plugins (first tab) or one of their own flows (second tab), each from a
// drop-down of names. Confirm hands the chosen record, Cancel an empty map, through onClose.
//
// The names come from the client's caches (Tovik_API::pluginList, flowList), which the picker loads once when they
// are empty. A choice is held by its name; Confirm takes the first record of that name. With nothing to choose
// (only the placeholder entry) Confirm hands an empty map, like Cancel.
#include "client/qx_json.h"

#include <QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>

class Tovik_API;
class QComboBox;
class QPushButton;
class QStackedWidget;
class QTabBar;

class Tovik_Select_Actions : public QWidget
{
    Q_OBJECT
public:
    explicit Tovik_Select_Actions(Tovik_API *api, QWidget *parent = nullptr);

    // Receives the result: the chosen record (a copy of the cached map) on Confirm, an empty map on Cancel.
    std::function<void(Json)> onClose;

    // The start-up load: the plugin and flow caches when empty. Started by the constructor, not awaited.
    QCoro::Task<> init();
    // Builds the names and the drop-downs from the caches ("setState").
    void setState();
    void confirm();
    void cancel();
    // The record Confirm would hand now (an empty map when the active tab offers nothing).
    Json chosen() const;

    QString pluginChoice() const { return m_pluginChoice; }
    QString flowChoice() const { return m_flowChoice; }
    bool isPluginTab() const { return m_pluginTab; }
    bool isLoading() const { return m_loading; }
    QTabBar *tabBar() const { return m_tabs; }
    QComboBox *pluginBox() const { return m_pluginBox; }
    QComboBox *flowBox() const { return m_flowBox; }
    QPushButton *confirmButton() const { return m_confirm; }
    QPushButton *cancelButton() const { return m_cancel; }

    // The names a drop-down offers for a cache: the `key` of every item, or the placeholder alone when there is none.
    static QStringList namesOf(const Json &cache, const char *key, const QString &placeholder);

private:
    void fillBox(QComboBox *box, const QStringList &names, const QString &choice);
    void applyTheme();

    QPointer<Tovik_API> m_api;
    QString m_pluginChoice;
    QString m_flowChoice;
    bool m_pluginTab = true;
    bool m_loading = false;
    bool m_closed = false;

    QTabBar *m_tabs;
    QStackedWidget *m_pages;
    QComboBox *m_pluginBox;
    QComboBox *m_flowBox;
    QPushButton *m_confirm;
    QPushButton *m_cancel;
};
