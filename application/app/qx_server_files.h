#pragma once
// The dictionary pen's study history tab: the pen's uploads as a tree of day folders. Not built yet.
#include <QString>
#include <QWidget>

class Tovik_API;

class Tovik_ServerFile : public QWidget
{
    Q_OBJECT
public:
    Tovik_ServerFile(Tovik_API *api, const QString &devid, const QString &devtype, const QString &name,
                     QWidget *parent = nullptr);

private:
    Tovik_API *m_api;
    QString m_devid;
    QString m_devtype;
    QString m_name;
};
