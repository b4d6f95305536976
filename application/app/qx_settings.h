#pragma once
// The settings page: one switch, the automatic cloud transcription of finished device recordings.
#include <QWidget>

class Tovik_API;
class QAbstractButton;
class QX_Switch;
class QX_AppBar;

class QX_ChatSettings : public QWidget
{
    Q_OBJECT
public:
    explicit QX_ChatSettings(Tovik_API *api, QWidget *parent = nullptr);
    QAbstractButton *cloudSwitch() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void build();

    Tovik_API *m_api;
    QString m_title;
    QX_AppBar *m_bar;
    QX_Switch *m_switch;
};
