#pragma once
// The workspace's knowledge-base list: the user's vector knowledge bases as cards. Not built yet.
#include <QWidget>

class Tovik_API;

class AIFlow_QA : public QWidget
{
    Q_OBJECT
public:
    explicit AIFlow_QA(Tovik_API *api, QWidget *parent = nullptr);

private:
    Tovik_API *m_api;
};
