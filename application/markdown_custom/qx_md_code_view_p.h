#pragma once
// Private to the answer view: the view of a code block.
#include "markdown_custom/qx_md_build_p.h"

#include <QColor>
#include <QString>
#include <QTextCharFormat>
#include <QTextEdit>

namespace qx_md_blocks {

// The renderer's code view: monospaced, highlighted, no wrapping, scrolling sideways when needed.
class CodeView : public QTextEdit
{
public:
    CodeView(const QString &code, const QString &language, const MdConfig &config, QWidget *parent);
    const QString &code() const { return m_code; }
    // The code grew at its end (a block still streaming): its last line is written and highlighted again, the
    // lines before it stay as they are laid out.
    void appendCode(const QString &code);
    static QColor tokenColor(const QString &kind, bool dark);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(40, sizeHint().height()); }

private:
    // Writes the code from `from` (a line's start) on and highlights that part.
    void fill(qsizetype from, const QString &code);

    QString m_code;
    QString m_language;
    bool m_dark = false;
    QTextCharFormat m_base;
};

// The code view of a parsed "pre", in the control the view's code wrapper makes of it (when it makes one).
QWidget *buildCodeBlock(const MdElement &e, const BuildContext &ctx, QWidget *parent);

} // namespace qx_md_blocks
