#pragma once
// Pieces shared by the dealer dialogs and the menu editor: a scrolling column that is as tall as its content while
// the window has room, and flat text buttons that grey out while disabled.
#include <QSize>
#include <QString>

class QPushButton;
class QScrollArea;
class QWidget;

// A frameless, transparent vertical scroll area around content (none: set it later); in a dialog, call
// fitDialogScroll once the dialog is built.
QScrollArea *makeDialogScroll(QWidget *content, QWidget *parent);
// Makes the area as tall as its content, but no taller than the window of context less room for the dialog's title
// and buttons.
void fitDialogScroll(QScrollArea *area, QWidget *context);
// The room a dialog's content has in the window of context: the window less the dialog's margins, title and
// buttons (a default size without a window).
QSize dialogRoom(QWidget *context, QSize fallback = QSize(1000, 800));
// A flat text button in the dialogs' accent blue, grey while disabled.
QPushButton *makeDealerTextButton(const QString &text, int pixelSize, QWidget *parent);
