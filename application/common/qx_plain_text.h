#pragma once
// Text from the service, from other users or from imported files (names, descriptions, nicknames, titles, tool
// names) is shown as it is written, never as markup. A label or tool tip in Qt's AutoText renders anything that looks
// like HTML, and an <img src=file:...> in it makes the GUI thread read a local file (a FIFO blocks it, /dev/zero
// fills the memory). Every label or tool tip that shows outside text goes through these helpers; only our own fixed
// texts may be rich, through setOwnRichText.
//
// As a net under the helpers, the application guards itself from the moment QApplication exists (nothing to call):
// a QLabel still in AutoText when it is first shown becomes plain text, and a tool tip that looks like markup is
// shown escaped.
//
// A rich text document reads the pictures and style sheets its HTML names from local paths by itself (in
// QTextDocument::loadResource, and once more through the image reader when that gave no picture); Qt offers no
// process-wide hook before that read. A document that may hold outside HTML is therefore a qx::SafeTextDocument
// (common/qx_safe_text_document.h), and outside text that goes into other rich text (chart labels) is escaped.
#include <QString>

class QLabel;
class QWidget;

namespace qx {

// A label that shows text literally (Qt::PlainText).
QLabel *plainLabel(const QString &text, QWidget *parent = nullptr);
// Shows text literally on an existing label.
void setPlainText(QLabel *label, const QString &text);
// Our own fixed rich text (a link, bold words): the only way a label renders markup. Never pass outside text.
void setOwnRichText(QLabel *label, const QString &ownHtml);

// The tool tip form of an outside text: escaped, so that it shows literally (empty for an empty text).
QString escapedToolTip(const QString &text);
// Gives a widget a tool tip that shows text literally; toolTip() keeps the text as given.
void setPlainToolTip(QWidget *widget, const QString &text);

// Whether the process-wide guard is in place (true once a QApplication exists).
bool plainTextGuardInstalled();

} // namespace qx
