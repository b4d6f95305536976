#pragma once
// The toast overlay: a small box over the window. The timed form slides in at the top right, runs a progress bar
// down for 2 seconds and closes itself: a success (ShowToast) with the green tick and a green bar, a failure
// (ShowFailureToast) with the warning sign and bar in the failure colour. The persistent form stays until its owner
// calls close().
#include <QElapsedTimer>
#include <QFrame>
#include <QList>
#include <QPointer>

class QLabel;
class QVariantAnimation;

class QX_Toast : public QFrame
{
    Q_OBJECT
public:
    enum class Kind { Success, Persistent };
    enum class Position { TopRight, Center };

    struct Options
    {
        Kind kind = Kind::Success;
        Position position = Position::TopRight;
        QString iconName = QStringLiteral("success"); // a qxIcon name, empty for none
        bool spinner = false;                         // a circular progress indicator before the text
        int spacing = 12;                             // between the icon (or spinner) and the text
        int durationMs = 2000;                        // timed form only
        bool failure = false;                         // the sign and the bar in the failure colour
    };

    // The bar's colour: green for a success, red for a failure (the same in both looks, both read on either ground).
    static QColor barColor(bool failure);

    QX_Toast(const QString &text, QWidget *context, const Options &options);
    ~QX_Toast() override;

    QString text() const;
    Kind kind() const { return m_options.kind; }
    bool isFailure() const { return m_options.failure; }
    // 1 when shown, down to 0 when the success form closes.
    double remaining() const { return m_remaining; }

    // The toasts on screen now (oldest first); tests use it.
    static QList<QX_Toast *> openToasts();

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void place(bool animate);

    Options m_options;
    QLabel *m_label = nullptr;
    QVariantAnimation *m_countdown = nullptr;
    double m_remaining = 1.0;
    bool m_closedSignalled = false;
};

// The success toast (ShowToast) when ok, else the failure toast (ShowFailureToast), both of qx_common.h.
void ShowResultToast(bool ok, const QString &success, const QString &failure, QWidget *context);
