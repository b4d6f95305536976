#pragma once
// Progress indicators in the palette's progress colour: a spinning, indeterminate circle and a determinate ring that
// fills clockwise from the top and shows the percentage in its centre. The circle turns on the shared frame clock while
// it is shown; a hidden one costs nothing.
#include <QWidget>

class QX_CircularProgress : public QWidget
{
    Q_OBJECT
public:
    explicit QX_CircularProgress(QWidget *parent = nullptr, int diameter = 36);
    QSize sizeHint() const override { return QSize(m_diameter, m_diameter); }

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    static constexpr int kDegreesPerSecond = 400; // one turn in 0.9 s
    static constexpr int kFramesPerStep = 4;      // of the frame clock's 60 a second
    int m_diameter;
    int m_angle = 0;
};

class QX_ProgressRing : public QWidget
{
    Q_OBJECT
public:
    explicit QX_ProgressRing(QWidget *parent = nullptr, int diameter = 64);
    QSize sizeHint() const override { return QSize(m_diameter, m_diameter); }

    // The fraction done, kept within [0, 1]; a value that is not a number counts as 0.
    void setValue(double value);
    double value() const { return m_value; }
    // The percentage shown in the centre: the whole percent reached so far ("0%" … "100%"; 99.6 % shows "99%", so
    // "100%" means done).
    QString text() const;
    // Whether the percentage is drawn (on by default; rings too small for it may turn it off).
    void setTextVisible(bool visible);
    bool isTextVisible() const { return m_textVisible; }

signals:
    void valueChanged(double value);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    int m_diameter;
    double m_value = 0;
    bool m_textVisible = true;
};
