#pragma once
// Private to the answer view: a thematic break, a line across the view.
#include <QColor>
#include <QPainter>
#include <QWidget>
#include <utility>

namespace qx_md_blocks {

class RuleBlock : public QWidget
{
public:
    RuleBlock(QColor color, QWidget *parent) : QWidget(parent), m_color(std::move(color)) { setFixedHeight(17); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(QRect(0, height() / 2 - 1, width(), 2), m_color);
    }

private:
    QColor m_color;
};

} // namespace qx_md_blocks
