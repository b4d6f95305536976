#pragma once
// An on/off switch: a rounded track with a round knob, checkable like a check box (toggled, setChecked). Colours come
// from the active palette whenever it is drawn, so it follows a light/dark switch without being rebuilt.
#include <QAbstractButton>

class QX_Switch : public QAbstractButton
{
    Q_OBJECT
public:
    explicit QX_Switch(bool on = false, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
