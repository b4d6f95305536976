#pragma once
// Dialogs and small routines shared by every screen. Dialogs that close on a tap outside are in-window overlays
// (QX_OverlayDialog); editText is an ordinary modal dialog. Visible texts follow the active language (zhEn).
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "client/qx_common_crypto.h" // encrypt, getKey, getIV belong to this library

class QWidget;
class QX_Toast;
class QX_OverlayDialog;

// The value ShowMessage reports: 0 Cancel, 1 Confirm or Yes, 2 No. A tap outside reports nothing.
using MessageResult = int;
using MessageCallback = std::function<void(MessageResult)>;

// A message box over the context: "确定"/"Confirm" (or "是"/"Yes" and "否"/"No" with yesNo), plus "取消"/"Cancel"
// when cancelable. A button closes the box first, then calls the callback. Returns as soon as the box is shown.
void ShowMessage(const QString &title, const QString &message, bool cancelable, MessageCallback callback,
                 QWidget *context, bool yesNo = false);
// The same box, awaited: the button's value, or nullopt for a tap outside.
QCoro::Task<std::optional<MessageResult>> showMessageAsync(const QString &title, const QString &message,
                                                           bool cancelable, QWidget *context, bool yesNo = false);

// A success toast at the top right of the window that closes itself after 2 seconds. The caller does not wait.
void ShowToast(const QString &text, QWidget *context);
// The same toast for a failure: the warning sign in place of the green tick.
void ShowFailureToast(const QString &text, QWidget *context);
// A toast that stays until the caller closes it (QX_Toast::close()), e.g. "正在停止生成..." with a spinner, in the
// middle of the window or at the top right. The toast belongs to the window; keep a QPointer to it.
QX_Toast *ShowPersistentToast(const QString &text, QWidget *context, const QString &iconName = {}, bool spinner = true,
                              bool centered = true);

// A one-line input dialog. Confirm reports (true, the text as typed), Cancel (false, ""), a tap outside nothing.
void InputMessage(const QString &title, const QString &initialText, std::function<void(bool, QString)> callback,
                  QWidget *context);

// A list of options; choosing one closes the dialog and then reports its index. A tap outside reports nothing.
void showOptionsDialog(const QString &title, const QStringList &options, std::function<void(int)> callback,
                       QWidget *context);

// The text a multi-line edit works on; the caller owns it and keeps what was typed, also after Cancel.
class QX_TextController : public QObject
{
    Q_OBJECT
public:
    explicit QX_TextController(const QString &text = {}, QObject *parent = nullptr) : QObject(parent), m_text(text) {}
    QString text() const { return m_text; }
    void setText(const QString &text)
    {
        if (text == m_text)
            return;
        m_text = text;
        emit textChanged(m_text);
    }
signals:
    void textChanged(const QString &text);

private:
    QString m_text;
};

// The modal "Edit text" dialog (a tap outside does not close it). OK calls the callback with the text, then closes;
// Cancel only closes. Completes when the dialog has closed.
QCoro::Task<> editText(QX_TextController *controller, QWidget *context, std::function<void(QString)> callback);

// Puts the text on the clipboard as plain text and shows the toast "复制成功" / "Copy successful".
void copymsg(const QString &text, QWidget *context);
// Puts one clipboard item with the plain text and its HTML alternative, then shows the same toast.
QCoro::Task<> copyhtmlmsg(const QString &plainText, const QString &htmlText, QWidget *context);

// The local time as "yyyy-MM-dd HH:mm:ss".
QString getcurrenttime();

// A modal bottom sheet: the content fills a panel along the window's bottom that takes heightFactor of its height;
// a tap above it closes it without a result. Close it with a result through the returned overlay's
// closeWithResult(); await overlay->result() for the result.
QX_OverlayDialog *showBottomSheet(QWidget *content, QWidget *context, double heightFactor = 0.85);
