#pragma once
// The workspace's knowledge-base query pane. Not built yet.
#include <QWidget>

class Tovik_API;

class AIFlow_QASearch : public QWidget
{
    Q_OBJECT
public:
    explicit AIFlow_QASearch(Tovik_API *api, QWidget *parent = nullptr);

private:
    Tovik_API *m_api;
};
