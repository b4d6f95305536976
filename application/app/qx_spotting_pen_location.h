#pragma once
// The dictionary pen's location tab: the service's map page of the pen ("map.html" with the token and the device id)
// in the web page control, limited to the service's origin, on a black ground. The address carries the token: it is
// never printed.
#include <QString>
#include <QWidget>

class QX_AppBar;
class QX_Web;
class Tovik_API;

class Tovik_Spotting_pen_Localtion : public QWidget
{
    Q_OBJECT
public:
    Tovik_Spotting_pen_Localtion(Tovik_API *api, const QString &devid, const QString &name, QWidget *parent = nullptr);

    QX_Web *web() const { return m_web; }
    QX_AppBar *appBar() const { return m_bar; }
    // "<scheme>://<host>/map.html?access_token=<token>&devid=<device id>"
    static QString mapUrl(const Tovik_API *api, const QString &devid);

private:
    Tovik_API *m_api;
    QString m_devid;
    QString m_name;
    QX_AppBar *m_bar;
    QX_Web *m_web;
};
