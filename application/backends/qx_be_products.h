#pragma once
// The console's product settings: the benefit-package grid above the device-type preset panel, both for the dealer
// chosen in the app bar; a dealer change reloads both.
#include <QWidget>

class Tovik_API;
class Tovik_Backend_Product_Manager;
class Tovik_Backend_Device_Type_Preset;

class Tovik_Backend_Products : public QWidget
{
    Q_OBJECT
public:
    explicit Tovik_Backend_Products(Tovik_API *api, QWidget *parent = nullptr);

    // Reloads both panels (what the dealer drop-down calls through the client).
    void onODMChange();

    Tovik_Backend_Product_Manager *packageGrid() const { return _prdmanager; }
    Tovik_Backend_Device_Type_Preset *presetPanel() const { return _devpreset; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void storeSlot();

    Tovik_API *m_api;
    Tovik_Backend_Product_Manager *_prdmanager;
    Tovik_Backend_Device_Type_Preset *_devpreset;
};
