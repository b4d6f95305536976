#pragma once
// The dictionary pen's location tab: the service's map page of the pen. Not built yet.
#include <QString>
#include <QWidget>

class Tovik_API;

class Tovik_Spotting_pen_Localtion : public QWidget
{
    Q_OBJECT
public:
    Tovik_Spotting_pen_Localtion(Tovik_API *api, const QString &devid, const QString &name, QWidget *parent = nullptr);

private:
    Tovik_API *m_api;
    QString m_devid;
    QString m_name;
};
