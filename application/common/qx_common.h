#pragma once
// Dialogs and small routines shared by every screen.
#include <QString>
#include <functional>

class QWidget;

// The value ShowMessage reports: 0 Cancel, 1 Confirm or Yes, 2 No. A tap outside reports nothing.
using MessageResult = int;
using MessageCallback = std::function<void(MessageResult)>;

// A message box over the context: "确定"/"Confirm" (or "是"/"Yes" and "否"/"No" with yesNo), plus "取消"/"Cancel"
// when cancelable. A button closes the box first, then calls the callback. Returns as soon as the box is shown.
void ShowMessage(const QString &title, const QString &message, bool cancelable, MessageCallback callback,
                 QWidget *context, bool yesNo = false);
