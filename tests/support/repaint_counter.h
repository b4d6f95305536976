#pragma once
// Counts the repaint requests (QEvent::UpdateRequest) a window gets while it is installed as its event filter.
#include <QEvent>
#include <QObject>

class RepaintCounter : public QObject
{
public:
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::UpdateRequest)
            ++count;
        return false;
    }
};
