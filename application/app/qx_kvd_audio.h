#pragma once
// The recording-pen page of one recording: the player with the transcript in step, and the summary tab. Not built
// yet: its two tabs, the summary tab made when it is first shown.
#include "qx_widget/qx_tree_model.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class Tovik_API;
class Tovik_KVD_Summary;
class QStackedWidget;
class QTabBar;

class Tovik_KVD_AudioPlayer : public QWidget
{
    Q_OBJECT
public:
    // devtype: the tab's text (not read); node: the tapped recording leaf, shared with the recordings tree.
    Tovik_KVD_AudioPlayer(Tovik_API *api, const QString &devtype, TreeNodePtr node, QWidget *parent = nullptr);

    TreeNodePtr node;
    QTabBar *tabs() const { return m_tabs; }
    // The summary tab, once it has been shown.
    Tovik_KVD_Summary *summary() const;

private:
    void showTab(int index);

    Tovik_API *m_api;
    QString m_devtype;
    QTabBar *m_tabs;
    QStackedWidget *m_views;
    QPointer<Tovik_KVD_Summary> m_summaryKey;
};
