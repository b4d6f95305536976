#pragma once
// The copy button over a code block: `CodeWrapperWidget` shows the renderer's code view with a tappable icon over
// its top right corner. A tap writes the code to the clipboard as plain text and shows a check mark; 2 seconds after
// that tap the copy icon returns. Each change of icon cross-fades in 200 ms.
#include <QPointer>
#include <QString>
#include <QWidget>

class QVariantAnimation;

class CodeWrapperWidget : public QWidget
{
    Q_OBJECT
public:
    CodeWrapperWidget(QWidget *codeView, const QString &code, QWidget *parent = nullptr);

    QWidget *codeView() const { return m_codeView; }
    const QString &code() const { return m_code; }
    // The code grew (a block still streaming): what a tap copies from now on.
    void setCode(const QString &code) { m_code = code; }
    // Whether the check mark is shown (else the copy icon).
    bool showsCheckMark() const { return _switchWidget.checkMark; }
    QWidget *copyButton() const { return m_button; }
    // What a tap does.
    void copy();

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The icon shown at the moment; every change takes a fresh key, so that it cross-fades even when the icon is
    // the same.
    struct SwitchIcon
    {
        bool checkMark = false;
        quint64 key = 0;
    };
    void setIcon(bool checkMark);
    void placeButton();
    void paintButton(QWidget *button);

    QWidget *m_codeView;
    QString m_code;
    QWidget *m_button;
    SwitchIcon _switchWidget;
    SwitchIcon m_previous;
    QVariantAnimation *m_fade;
};
