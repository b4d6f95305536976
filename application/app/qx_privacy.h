#pragma once
// The privacy terms page.
#include <QWidget>
#include <functional>

class Tovik_API;

class QX_ChatPrivacy : public QWidget
{
    Q_OBJECT
public:
    QX_ChatPrivacy(Tovik_API *api, std::function<void(bool agree)> onAnswer = {}, QWidget *parent = nullptr);

private:
    Tovik_API *m_api;
    std::function<void(bool)> m_onAnswer;
};
