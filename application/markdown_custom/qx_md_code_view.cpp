/*
 * Shows a block of code as a read-only, coloured text view that is as tall as its document, and
 * builds that view from a parsed element. The text goes in through fill(), which replaces
 * everything from a line's start on and then colours the tokens of that part; the constructor
 * starts it at 0 and appendCode() at the last line held. m_code mirrors the document's text,
 * because offsets found in one are used as positions in the other.
 */
#include "markdown_custom/qx_md_code_view_p.h"

#include "markdown_custom/qx_code_highlight.h"

#include <QHash>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QtMath>
#include <utility>

namespace qx_md_blocks {

CodeView::CodeView(const QString &code, const QString &language, const MdConfig &config, QWidget *parent)
    : QTextEdit(parent), m_language(language), m_dark(config.dark)
{
    setReadOnly(true);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QTextEdit::NoWrap);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, config.codeBlockBackground);
    pal.setColor(QPalette::Text, config.codeBlockText);
    setPalette(pal);
    setAutoFillBackground(true);
    viewport()->setAutoFillBackground(true);
    // a code block that grows (lines added at its end) draws only its new lines
    setAttribute(Qt::WA_StaticContents);
    viewport()->setAttribute(Qt::WA_StaticContents);
    document()->setDocumentMargin(14);
    MdTextStyle mono;
    mono.monospace = true;
    mono.fontSize = config.paragraphSize - 2;
    mono.color = config.codeBlockText;
    m_base = charFormat(mono);
    fill(0, code);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setSizePolicy(policy);
    // The sideways bar takes its height from the view, and sizeHint() counts it only while there
    // is something to scroll. A range that changes on a resize or a longer line can therefore
    // change the height, and the layout has to ask again.
    connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] { updateGeometry(); });
}

void CodeView::appendCode(const QString &code)
{
    // With "a\nbc" held, the last newline is at 1 and writing starts at 2; with no newline, -1 + 1
    // gives 0 and all is rewritten. The lines before that point are not compared, so the new code
    // must begin with them unchanged.
    fill(m_code.lastIndexOf(QLatin1Char('\n')) + 1, code);
    updateGeometry();
}

QColor CodeView::tokenColor(const QString &kind, bool dark)
{
    // The first colour of each pair is for the light theme, the second for the dark one.
    static const QHash<QString, std::pair<QColor, QColor>> colors = {
        {QStringLiteral("keyword"), {QColor(0xcf, 0x22, 0x2e), QColor(0xff, 0x7b, 0x72)}},
        {QStringLiteral("type"), {QColor(0x95, 0x38, 0x00), QColor(0xff, 0xa6, 0x57)}},
        {QStringLiteral("usertype"), {QColor(0x95, 0x38, 0x00), QColor(0xff, 0xa6, 0x57)}},
        {QStringLiteral("classname"), {QColor(0x95, 0x38, 0x00), QColor(0xff, 0xa6, 0x57)}},
        {QStringLiteral("string"), {QColor(0x0a, 0x30, 0x69), QColor(0xa5, 0xd6, 0xff)}},
        {QStringLiteral("regexp"), {QColor(0x0a, 0x30, 0x69), QColor(0xa5, 0xd6, 0xff)}},
        {QStringLiteral("comment"), {QColor(0x6e, 0x77, 0x81), QColor(0x8b, 0x94, 0x9e)}},
        {QStringLiteral("number"), {QColor(0x05, 0x50, 0xae), QColor(0x79, 0xc0, 0xff)}},
        {QStringLiteral("preproc"), {QColor(0xcf, 0x22, 0x2e), QColor(0xff, 0x7b, 0x72)}},
        {QStringLiteral("function"), {QColor(0x82, 0x50, 0xdf), QColor(0xd2, 0xa8, 0xff)}},
        {QStringLiteral("predef_func"), {QColor(0x82, 0x50, 0xdf), QColor(0xd2, 0xa8, 0xff)}},
        {QStringLiteral("specialchar"), {QColor(0x11, 0x63, 0x29), QColor(0x7e, 0xe7, 0x87)}},
        {QStringLiteral("variable"), {QColor(0x95, 0x38, 0x00), QColor(0xff, 0xa6, 0x57)}},
        {QStringLiteral("predef_var"), {QColor(0x05, 0x50, 0xae), QColor(0x79, 0xc0, 0xff)}},
        {QStringLiteral("attribute"), {QColor(0x05, 0x50, 0xae), QColor(0x79, 0xc0, 0xff)}},
        {QStringLiteral("property"), {QColor(0x05, 0x50, 0xae), QColor(0x79, 0xc0, 0xff)}},
        {QStringLiteral("value"), {QColor(0x0a, 0x30, 0x69), QColor(0xa5, 0xd6, 0xff)}},
    };
    const auto it = colors.constFind(kind);
    // An unknown kind gives an invalid colour, which fill() takes as leave this token in the base
    // format.
    return it == colors.constEnd() ? QColor() : (dark ? it->second : it->first);
}

QSize CodeView::sizeHint() const
{
    const int h = qCeil(document()->size().height()) +
                  (horizontalScrollBar()->maximum() > 0 ? horizontalScrollBar()->sizeHint().height() : 0);
    return QSize(qCeil(document()->idealWidth()), h);
}

void CodeView::fill(qsizetype from, const QString &code)
{
    QTextCursor c(document());
    // one edit: the changed lines are laid out once at its end, not after every token's colour
    c.beginEditBlock();
    // Selecting to the end makes insertText() replace the old tail. A newline takes one position
    // in the document, as it does in the string, so indices into the code serve as positions.
    c.setPosition(int(from));
    c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    c.insertText(code.mid(from), m_base);
    m_code = code;
    for (const CodeToken &t : highlightCode(code.mid(from), m_language)) {
        const QColor color = tokenColor(t.kind, m_dark);
        if (!color.isValid())
            continue;
        // Token offsets count from the highlighted part: a start of 3 with `from` at 10 is
        // position 13.
        c.setPosition(int(from + t.start));
        c.setPosition(int(from + t.start + t.length), QTextCursor::KeepAnchor);
        QTextCharFormat f;
        f.setForeground(color);
        if (t.kind == QLatin1String("comment"))
            f.setFontItalic(true);
        // Merging sets only the colour and the italics; the font of m_base stays.
        c.mergeCharFormat(f);
    }
    c.endEditBlock();
}

QWidget *buildCodeBlock(const MdElement &e, const BuildContext &ctx, QWidget *parent)
{
    const MdConfig &config = ctx.visitor.config();
    const MdElement *code = nullptr;
    // The last element child wins; without one, the element's own text is shown and no language is
    // known.
    for (const auto &child : e.children)
        if (child->isElement())
            code = static_cast<const MdElement *>(child.get());
    QString text = code ? code->textContent() : e.textContent();
    // Only one newline goes: "a\n\n" still ends in an empty line.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    QString language = code ? code->attributes.value(QStringLiteral("class")) : QString();
    language.remove(QStringLiteral("language-"));
    language = language.section(QLatin1Char(' '), 0, 0);
    auto *view = new CodeView(text, language, config, nullptr);
    // The wrapper may return null, and then the bare view is used. The view has no parent yet, so
    // whichever widget comes out is given to `parent` below.
    QWidget *wrapped = ctx.codeWrapper ? ctx.codeWrapper(view, text) : nullptr;
    if (!wrapped)
        wrapped = view;
    wrapped->setParent(parent);
    return wrapped;
}

} // namespace qx_md_blocks
