#pragma once
// The device-list import page of one dealer and device type. Not built yet.
#include <QString>
#include <QWidget>

class Tovik_API;

class Tovik_Backend_ImportFile : public QWidget
{
    Q_OBJECT
public:
    Tovik_Backend_ImportFile(Tovik_API *api, int odmid, const QString &devtype, QWidget *parent = nullptr);

private:
    Tovik_API *m_api;
    int m_odmid;
    QString m_devtype;
};
