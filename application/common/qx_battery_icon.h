#pragma once
// Tovik_BatteryIcon: a 36 x 20 battery with its charge and, centred over it, the level as "57%" (12 px bold, white
// above 0.5, red otherwise). The terminal is drawn to the right of the body, so the control is 40 px wide.
#include <QColor>
#include <QWidget>

class QPainter;

// Paints the battery on a canvas of the given size: outline, terminal, grey body, green charge of
// (w - w * 0.1) * level.
class BatteryPainter
{
public:
    explicit BatteryPainter(double level) : level(level) {}
    void paint(QPainter *painter, const QSizeF &size) const;
    double level;
};

class Tovik_BatteryIcon : public QWidget
{
    Q_OBJECT
public:
    explicit Tovik_BatteryIcon(double level, QWidget *parent = nullptr);

    // Levels outside 0..1 are held to that range.
    double level() const { return m_level; }
    void setLevel(double level);

    static QString levelText(double level);
    static QColor levelTextColor(double level);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_level;
};
