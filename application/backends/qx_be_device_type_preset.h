#pragma once
// The device-type preset panel of the console's product settings. Not built yet.
#include <QWidget>

class Tovik_API;

class Tovik_Backend_Device_Type_Preset : public QWidget
{
    Q_OBJECT
public:
    explicit Tovik_Backend_Device_Type_Preset(Tovik_API *api, QWidget *parent = nullptr);

private:
    Tovik_API *m_api;
};
