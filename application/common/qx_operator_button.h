#pragma once
// The flat text buttons of a list's operator row (Refresh, Select, Delete, Cancel), with an optional icon, in the
// palette's text colour and a soft hover.
#include <QString>

class QPushButton;
class QWidget;

QPushButton *qxOperatorButton(const QString &text, const QString &icon, const QString &name, QWidget *parent);
