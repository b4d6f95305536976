#pragma once
// The workspace's bot lists: the public GPTs apps (type "SHARED") or the user's own (type ""). Not built yet.
#include <QString>
#include <QWidget>

class Tovik_API;

class AIFlow_Botsmanager : public QWidget
{
    Q_OBJECT
public:
    AIFlow_Botsmanager(Tovik_API *api, const QString &type, QWidget *parent = nullptr);

    QString type() const { return m_type; }

private:
    Tovik_API *m_api;
    QString m_type;
};
