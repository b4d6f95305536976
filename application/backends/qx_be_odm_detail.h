#pragma once
// The detail page of one dealer: contact data, official accounts, device types. Not built yet.
#include <QString>
#include <QWidget>

class Tovik_API;

// The route arguments of the detail page, taken from the dealer list's row.
struct OdmDetailArgs
{
    QString odmname;
    qint64 odm_id = -1;
    QString odmimg;
    QString contactname;
    QString contactphone;
    QString contactaddress;
};

class Tovik_ODM_Detail : public QWidget
{
    Q_OBJECT
public:
    Tovik_ODM_Detail(Tovik_API *api, const OdmDetailArgs &args, QWidget *parent = nullptr);

private:
    Tovik_API *m_api;
    OdmDetailArgs m_args;
};
