#pragma once
// A rich text document for HTML that may come from outside (see common/qx_plain_text.h): the pictures and style
// sheets it names are never read from this machine's files, so a FIFO cannot block the window and /dev/zero cannot
// fill the memory.
#include <QTextDocument>

class QUrl;

namespace qx {

// A rich text document that reads no file: a picture or style sheet named by a path (file: or no scheme) or by any
// other address is an empty picture; only Qt resources (qrc:, :/) and data: addresses are read as usual.
class SafeTextDocument : public QTextDocument
{
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int type, const QUrl &name) override;
};

// Whether a resource address names a file of this machine (file:, or a path without a scheme; not a Qt resource).
bool namesLocalFile(const QUrl &url);

} // namespace qx
