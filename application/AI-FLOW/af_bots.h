#pragma once
// The workspace's bot lists: the public GPTs apps (type "SHARED"), which only open a chat with a bot, and the user's
// own (type ""), which add, edit and delete bots in the bot designer. Each list shows the client's cache of its type
// as a grid of cards; the page keeps no copy of the bots.
#include "client/qx_json.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

class Tovik_API;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class QWidget;
class QX_LazyGrid;

// The address of a bot's logo (a path under the service host): scheme://host/<logo>?access_token=<token>. It
// carries the token: never print it.
QString botLogoUrl(const Tovik_API &api, const QString &logo);

class AIFlow_Botsmanager : public QWidget
{
    Q_OBJECT
public:
    AIFlow_Botsmanager(Tovik_API *api, const QString &type, QWidget *parent = nullptr);

    QString type() const { return m_type; }
    bool isShared() const { return m_type == QLatin1String("SHARED"); }
    bool isLoading() const { return m_loading; }
    // Shown in place of the cards when this page's list could not be loaded.
    class QX_LoadFailure *loadFailure() const { return m_failure; }
    // The cards now built (those on screen and near it), in the cache's order.
    QList<QWidget *> cards() const;
    // "添加Bot" / "Add Bot" (own list only; nullptr in the public list).
    QPushButton *addButton() const { return m_add; }
    QLabel *titleLabel() const { return m_title; }

    // The start-up load: the own and the public lists. Started by the constructor, not awaited.
    QCoro::Task<> init();
    // Opens a card's bot: the designer (own list) or the chat (public list); reloads the own list when it closes.
    QCoro::Task<> openBot(Json bot);
    // Opens the designer for a new bot; reloads the own list when it closes.
    QCoro::Task<> addBot();
    // Asks, then deletes the bot and reloads the own list.
    QCoro::Task<> deleteBot(Json bot);
    // Draws the cards of the cache ("setState").
    void setState();

private:
    const Json &cache() const;
    QWidget *buildCard(const Json &bot, QWidget *parent);
    QCoro::Task<> pushAndReload(QWidget *page);
    // Reloads the own list and draws the cards again.
    QCoro::Task<> reloadOwn();
    void applyTheme();

    QPointer<Tovik_API> m_api; // shared, not owned
    QString m_type;
    bool m_loading = false;

    QLabel *m_title = nullptr;
    QPushButton *m_add = nullptr;
    QWidget *m_rule = nullptr;
    QStackedWidget *m_stack = nullptr;
    class QX_LoadFailure *m_failure = nullptr;
    QString m_failed;              // why the last load of this page's list failed; empty after a good one
    QX_LazyGrid *m_grid = nullptr; // the cards near the view
};
