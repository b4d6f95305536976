#pragma once
// QX_MessageBar: the input bar at the foot of a chat panel. The caller's action controls stand on the left, then a
// text field of one to three lines and the send icon. The send icon, or the main Enter key without Shift, hands the
// field's text, trimmed at both ends, to onSend and empties the field; a blank text is not sent and stays in the
// field. Shift+Enter and the keypad's Enter go to the field as line breaks.
#include <QColor>
#include <QList>
#include <QWidget>
#include <functional>

class QPlainTextEdit;
class QX_IconButton;

class QX_MessageBar : public QWidget
{
    Q_OBJECT
public:
    QX_MessageBar(const QList<QWidget *> &actions, const QString &hint, std::function<void(QString)> onSend,
                  QWidget *parent = nullptr);

    QList<QWidget *> actions;
    QString hint;
    std::function<void(QString)> onSend;

    // The text field (the bar's own text controller) and the send icon.
    QPlainTextEdit *textField() const { return m_field; }
    QX_IconButton *sendButton() const { return m_send; }
    // The sending steps, the same for the send icon and for Enter.
    void send();
    // The bar's colour in the active look.
    static QColor barColor();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void fitFieldHeight();
    void applyTheme();

    QPlainTextEdit *m_field;
    QX_IconButton *m_send;
};
