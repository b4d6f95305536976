#pragma once
// The flow picker of the recording summaries, shown in a bottom sheet. Not built yet.
#include <QWidget>

class Tovik_API;

class Tovik_Select_Flow : public QWidget
{
    Q_OBJECT
public:
    explicit Tovik_Select_Flow(Tovik_API *api, QWidget *parent = nullptr);

private:
    Tovik_API *m_api;
};
