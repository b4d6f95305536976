/*
 * Builds and sizes the scrolling columns and text buttons used inside dialogs; a column must have
 * its content before it is sized, because the size is measured from that content.
 */
#include "backends/qx_be_dialog_parts.h"

#include "common/qx_form_parts.h"
#include "common/qx_overlay.h"
#include "common/qx_theme_style.h"

#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

QScrollArea *makeDialogScroll(QWidget *content, QWidget *parent)
{
    auto *area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    qx_style::applyScrollArea(area);
    area->setWidget(content);
    return area;
}

void fitDialogScroll(QScrollArea *area, QWidget *context)
{
    QWidget *content = area->widget();
    if (!content)
        return;
    content->adjustSize();
    // In a window 900 high the room is 720: content of 500 gives an area of 502 without a bar,
    // while content of 1000 is cut to 720 and scrolls. The room is never under 120, and without a
    // window a height of 800 is assumed, leaving 620.
    const int windowHeight = context && context->window() ? context->window()->height() : 800;
    const int room = qMax(120, windowHeight - 180);
    const int wanted = content->sizeHint().height() + 2;
    area->setFixedHeight(qMin(wanted, room));
    // a content of fixed width gives its width; room for the scroll bar when the column scrolls
    const int width = qMax(content->minimumWidth(), content->sizeHint().width());
    // Horizontal scrolling is switched off, so without this extra width the vertical bar would
    // take its space from the content.
    const int bar = wanted > room ? area->verticalScrollBar()->sizeHint().width() + 4 : 0;
    area->setFixedWidth(width + bar);
}

QSize dialogRoom(QWidget *context, QSize fallback)
{
    if (!context || !context->window())
        return fallback;
    // the panel's own margins, then the title and the buttons below the content
    return QX_OverlayDialog::contentRoom(context->window()->size()) - QSize(0, 52);
}

QPushButton *makeDealerTextButton(const QString &text, int pixelSize, QWidget *parent)
{
    QPushButton *b = makeFormTextButton(text, pixelSize, parent);
    // Appended rather than set alone, so the rules from makeFormTextButton stay in place.
    b->setStyleSheet(b->styleSheet() + QStringLiteral("QPushButton:disabled { color: #9E9E9E; }"));
    return b;
}
