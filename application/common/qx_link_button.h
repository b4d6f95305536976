#pragma once
// QX_LinkButton, a link of the kit drawn as a flat tool button (auto-raise): its hover frame shows only once the
// pointer has moved over it. A link that comes up under a pointer standing still (it takes the place of a button the
// user just clicked, which then went) is not where the user went: Qt tells it the pointer entered all the same, and a
// plain auto-raise button would light up until the pointer left. The keyboard focus frame is the style's, as usual.
#include <QToolButton>

class QX_LinkButton : public QToolButton
{
    Q_OBJECT
public:
    explicit QX_LinkButton(QWidget *parent = nullptr);

    // Whether the hover frame is drawn now: the pointer is over the link and has moved there.
    bool hoverShown() const { return m_pointerMoved && underMouse(); }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_pointerMoved = false;
};
