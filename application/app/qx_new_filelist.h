#pragma once
// The recordings tab.
#include <QWidget>

class Tovik_API;

class Tovik_FileList : public QWidget
{
    Q_OBJECT
public:
    Tovik_FileList(Tovik_API *api, const QString &text, const QString &devtype, QWidget *parent = nullptr);

private:
    Tovik_API *m_api;
    QString m_devtype;
};
