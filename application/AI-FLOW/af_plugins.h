#pragma once
// The workspace's API plugin page: the user's own plugins and the system's public ones as cards. Own plugins are
// added, edited and deleted; a public one opens in the same editor. The lists live in the client.
#include <QCoroTask>
#include <QPair>
#include <QString>
#include <QWidget>

#include "client/qx_json.h"

class Tovik_API;
class AIFlowWorkspacePage;
class QPushButton;

class AIFlow_Pluginmanager : public QWidget
{
    Q_OBJECT
public:
    explicit AIFlow_Pluginmanager(Tovik_API *api, QWidget *parent = nullptr);

    // "" for the own list, "SHARED" for the system public list.
    QString chosenList() const { return m_plugintype; }
    void chooseList(const QString &plugintype);
    bool isLoading() const { return m_loading; }
    AIFlowWorkspacePage *frame() const { return m_frame; }

    // The start: both lists, own first. Started, not awaited.
    QCoro::Task<> init();
    // The actions of the add button and of a card's buttons.
    QCoro::Task<> addPlugin();
    QCoro::Task<> editPlugin(Json plugin);
    QCoro::Task<> deletePlugin(Json plugin);
    // A new plugin's record, with its members in the order the service expects them.
    static Json newPluginRecord();

signals:
    // After the list on screen has been drawn again.
    void redrawn();

private:
    void redraw();
    QWidget *makeCard(const Json &plugin, bool own);
    QCoro::Task<> savePlugin(Json plugin, bool isNew);
    // Loads one list ("" own, "SHARED" public) and keeps its outcome: every load, the first or a reload after an
    // edit, decides whether the list shows its failure line. False when the page went meanwhile.
    QCoro::Task<bool> loadList(QString plugintype);

    Tovik_API *m_api;
    QString m_plugintype;
    bool m_loading = false;
    QPair<QString, QString> m_failed; // why the own and the shared list could not be loaded; empty when they were
    AIFlowWorkspacePage *m_frame;
    QPushButton *m_addButton;
    QPushButton *m_ownTab;
    QPushButton *m_sharedTab;
};
