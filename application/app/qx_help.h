#pragma once
// Help and customer service: the QR code of the service's official account.
#include <QWidget>

class Tovik_API;

class QX_Chathelp : public QWidget
{
    Q_OBJECT
public:
    explicit QX_Chathelp(Tovik_API *api, QWidget *parent = nullptr);
};
