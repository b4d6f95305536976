#pragma once
// The kit's one look for check boxes, text fields and drop-downs, in the palette of the present theme. Every page
// styles its check boxes, fields and drop-downs through here, so an unticked box keeps a visible border and a field
// or a drop-down its frame in dark as in light. The apply routines restyle the widget whenever the theme changes,
// for as long as the widget lives.
//
// As a net under applyCheckBox and applyComboBox, every QCheckBox and QComboBox of the application that has no style
// sheet of its own when it is first polished takes the kit's look by itself (nothing to call; installed when the
// QApplication starts). A page that draws its own box gives it a style sheet (or paints it) and is left alone.
#include <QColor>
#include <QString>

class QAbstractScrollArea;
class QCheckBox;
class QComboBox;
class QWidget;

namespace qx_style {

// Style sheet of a check box: a 16-px box with a 2-px border in a grey that stands out on the page's background,
// filled blue with a white tick when checked, the label in the text colour.
QString checkBox();
// Style sheet of a one-line or multi-line text field (QLineEdit, QTextEdit, QPlainTextEdit): the panel
// colour behind the text colour, a 1-px border in the palette's border colour, blue when focused; a long text
// scrolls by the kit's bar.
QString lineEdit();
// Style sheet of a drop-down (QComboBox) in the field's look: the panel colour behind the text colour, a 1-px border
// in the palette's border colour (blue while focused or open), a drawn arrow in a grey that reads on the panel, and
// the popup list in the same colours, scrolling by the kit's bar. bare: no frame and no ground of its own, for a
// drop-down that sits in a box which draws them (the designer's element views). scale: the drop-down area (20 px) and
// its arrow (12 px) at that zoom, for a drop-down drawn at a zoom (the designer's elements).
QString comboBox(bool bare = false, double scale = 1.0);

// Style sheet of the kit's scroll bar, the one scroll bar of its forms and grids: thin (8 px), a rounded handle in the
// border colour, no arrows, no track; vertical and horizontal alike. It is set on the bar alone (applyScrollBar), never
// on a view or an area, whose sheet would then reach everything in it. thickness: another width, for a bar in
// something drawn at a zoom (a designer element's).
QString scrollBars(int thickness = 8);
// Style sheet of a scroll area on a page or in a dialog: transparent behind its content (its bars: applyScrollBars).
QString scrollArea();

// A mid grey that reads on either ground (small secondary type, outlines): #757575 on white, #BDBDBD on #18181C.
QColor midGrey();
// The colour of an unticked box's border in the present theme.
QColor checkBoxBorder();

// Styles the box now and again on every theme change.
void applyCheckBox(QCheckBox *box);
// Styles the field now and again on every theme change (also its placeholder colour).
void applyField(QWidget *field);
// Styles the drop-down now and again on every theme change (see comboBox for bare).
void applyComboBox(QComboBox *box, bool bare = false);
// Draws such a drop-down's arrow and its area at the zoom (after applyComboBox; the sheet is set only when the zoom
// changes).
void setComboBoxScale(QComboBox *box, double scale);
// A scroll area on a page or in a dialog: transparent behind its content (scrollArea), and its bars the kit's
// (applyScrollBars).
void applyScrollArea(QWidget *area);
// Styles one scroll bar as the kit's, now and on every theme change: the one way every view that scrolls takes the
// kit's bar. The bar's own sheet stays when its view sets or restyles a sheet of its own, and a sheet on a view
// never reaches the view's items (a list of cards). thickness: see scrollBars; a second call only changes it.
void applyScrollBar(QWidget *bar, int thickness = 8);
// Both bars of a scrolling view (applyScrollBar on each): a text field, a list, a table, a scroll area.
void applyScrollBars(QAbstractScrollArea *view, int thickness = 8);
// Draws a styled bar at another width (a designer element's bar at the zoom); its sheet is set only when the width
// changes.
void setScrollBarThickness(QWidget *bar, int thickness);

} // namespace qx_style
