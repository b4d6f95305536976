#pragma once
// The production-test devices of one dealer and device type: devices produced but not yet imported. Not built yet.
#include <QString>
#include <QWidget>

class Tovik_API;

class Tovik_Backend_ProductionTest_Devices : public QWidget
{
    Q_OBJECT
public:
    Tovik_Backend_ProductionTest_Devices(Tovik_API *api, int odmid, const QString &devtype, QWidget *parent = nullptr);

private:
    Tovik_API *m_api;
    int m_odmid;
    QString m_devtype;
};
