#pragma once
// SpinEdit, a control of the kit: a number that arrow buttons step and typing sets.
#include <QWidget>
#include <functional>

class QHBoxLayout;
class QLineEdit;
class QToolButton;

// A number between a left and a right arrow button. The step is 10^-decimals; an arrow adds or subtracts one step
// while the number is below the maximum (above the minimum); typing reports the parsed number (value when it does
// not parse) and resets a text outside [minimum, maximum] to the nearer bound. Every size is multiplied by scale.
class SpinEdit : public QWidget
{
    Q_OBJECT
public:
    SpinEdit(double value, double minimum, double maximum, int decimals, std::function<void(double)> onChanged,
             double scale = 1.0, QWidget *parent = nullptr);

    double value;
    double minimum;
    double maximum;
    int decimals;
    std::function<void(double)> onChanged;
    double scale;

    // Shows a new value (the owner stores what onChanged reports and hands it back).
    void setValue(double newValue);
    // Sizes the buttons, the field and its text for another scale, as a spinner made with it has them.
    void setScale(double newScale);
    double step() const;
    QString format(double number) const;
    QString text() const;

    QLineEdit *field() const { return m_field; }
    QToolButton *leftButton() const { return m_left; }
    QToolButton *rightButton() const { return m_right; }

    // It asks for no width of its own: in a box narrower than its arrows and digits (a narrow designer element) the
    // field's margins go first, then the arrows (where the field would keep less than kLeastField·scale beside them,
    // the same width for every spinner), and last the field is cut at the full font size, showing its number's start
    // and "…" (never a shorter number) until the user types in it. The arrows are drawn at the scale.
    QSize minimumSizeHint() const override;
    static constexpr int kLeastField = 40;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    double currentNumber() const;
    void stepBy(int direction);
    void textEdited(const QString &text);
    void applyScale();
    void fitMargins();
    void showStart();

    QLineEdit *m_field;
    QToolButton *m_left;
    QToolButton *m_right;
    QHBoxLayout *m_boxLayout = nullptr; // the field's box
    int m_digitsWidth = 0;              // what the widest number takes in the field at the scale's font
    bool m_settingText = false;
};
