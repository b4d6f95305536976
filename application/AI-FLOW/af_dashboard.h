#pragma once
// The workspace's statistics pane: the outside monitoring web page ("/bigdata-v2/#/monitor" on the MONITOR_HOST
// build setting) filling the pane on a black ground, kept on that page's own origin.
#include <QWidget>

class QX_Web;
class Tovik_API;

class AIFlow_Dashboard : public QWidget
{
    Q_OBJECT
public:
    explicit AIFlow_Dashboard(Tovik_API *api, QWidget *parent = nullptr);

    QX_Web *web() const { return m_web; }
    // "https://<monitor host>/bigdata-v2/#/monitor"
    static QString monitorUrl();
    // The dealer-change routine this pane puts into the client's slot: a dealer change reloads nothing here.
    void onODMChange() {}

protected:
    void showEvent(QShowEvent *event) override;

private:
    void takeOdmSlot();

    Tovik_API *m_api;
    QX_Web *m_web;
};
