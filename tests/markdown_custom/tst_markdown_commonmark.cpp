// Every example of the CommonMark spec (npm package commonmark-spec, copied into the build tree) through the copy
// path (the tree with the LaTeX rule as pages set it up, written as HTML) and through plain md4c-html with the same
// flags: no example that md4c-html gets right may come out wrong, and the tree keeps every word md4c-html shows.
#include "markdown_custom/latex.h"
#include "markdown_custom/qx_markdown_ast.h"
#include "support/test_env.h"

#include <md4c-html.h>
#include <md4c.h>

#include <QFile>
#include <QtTest>

namespace {

// Both texts keep a line feed after each line, and tabs are already restored in them.
struct Example
{
    int number = 0;
    QString section;
    QString markdown;
    QString html;
};

// A file that cannot be opened gives an empty list, which initTestCase turns into a failure
// through its count check.
QList<Example> readSpec(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The fence is exactly 32 backticks and is compared with whole lines, so the shorter code
    // fences inside an example stay part of its text.
    const QString fence = QString(32, QLatin1Char('`'));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    QList<Example> examples;
    QString section;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        if (line.startsWith(QLatin1Char('#'))) {
            // Takes everything after the first space, so a heading of several words stays whole.
            // Lines starting with "#" inside an example never get here, because the inner loop
            // below consumes them.
            section = line.section(QLatin1Char(' '), 1).trimmed();
            continue;
        }
        if (line != fence + QLatin1String(" example"))
            continue;
        Example e;
        e.number = int(examples.size()) + 1;
        e.section = section;
        QString *part = &e.markdown;
        // Advances the outer index too: it ends on the closing fence, and the outer loop's own
        // step then moves past it.
        for (++i; i < lines.size() && lines[i] != fence; ++i) {
            // Only the first "." line divides Markdown from HTML; a later one is ordinary HTML
            // content.
            if (lines[i] == QLatin1String(".") && part == &e.markdown) {
                part = &e.html;
                continue;
            }
            *part += lines[i] + QLatin1Char('\n');
        }
        // The spec writes a tab as U+2192 so that it can be seen; the parsers need the real
        // character.
        e.markdown.replace(QChar(0x2192), QLatin1Char('\t'));
        e.html.replace(QChar(0x2192), QLatin1Char('\t'));
        examples << e;
    }
    return examples;
}

QString md4cHtml(const QString &markdown)
{
    const QByteArray utf8 = markdown.toUtf8();
    QByteArray html;
    // The callback receives the output in pieces, so the bytes are gathered first and decoded as
    // UTF-8 once at the end.
    md_html(
        utf8.constData(), MD_SIZE(utf8.size()),
        [](const MD_CHAR *text, MD_SIZE size, void *userdata) {
            static_cast<QByteArray *>(userdata)->append(text, size);
        },
        &html, MD_DIALECT_GITHUB, 0);
    return QString::fromUtf8(html);
}

QString escaped(const QString &text)
{
    // The ampersand goes first: replaced later, it would turn the "&lt;" made from "<" into
    // "&amp;lt;".
    QString out = text;
    out.replace(QLatin1Char('&'), QLatin1String("&amp;"))
        .replace(QLatin1Char('<'), QLatin1String("&lt;"))
        .replace(QLatin1Char('>'), QLatin1String("&gt;"))
        .replace(QLatin1Char('"'), QLatin1String("&quot;"));
    return out;
}

// HTML in one spelling, the way CommonMark's own test normaliser writes it: references decoded and re-escaped,
// empty-element slashes dropped, white space collapsed outside "pre" and dropped next to block tags.
QString normalizeHtml(const QString &html)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    // The character required after the name keeps "<pre>" from matching as "p". "br" is listed
    // too, so a line break after it does not count as a difference.
    static const QRegularExpression blockTag(
        QStringLiteral("^</?(p|h[1-6]|ul|ol|li|blockquote|pre|hr|table|thead|tbody|tr|th|td|div|br)[\\s/>]"));
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    struct Token
    {
        QString text;
        bool tag;
    };
    QList<Token> tokens;
    qsizetype pos = 0;
    int pre = 0;
    auto addText = [&](QString text) {
        // Decoding before escaping gives a raw quote and "&quot;" the same spelling.
        text = escaped(qx_markdown::decodeEntities(text));
        if (pre == 0)
            text.replace(spaces, QStringLiteral(" "));
        if (!text.isEmpty())
            tokens.append({text, false});
    };
    for (auto it = tag.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        // The text before a tag is added before that tag changes the "pre" depth, so it is treated
        // by the depth it stands in.
        addText(html.mid(pos, m.capturedStart() - pos));
        QString t = m.captured(0);
        t.replace(spaces, QStringLiteral(" "));
        // "<br />" loses three characters and "<hr/>" two, then each gets its ">" back.
        if (t.endsWith(QLatin1String(" />")))
            t = t.chopped(3) + QLatin1Char('>');
        else if (t.endsWith(QLatin1String("/>")))
            t = t.chopped(2) + QLatin1Char('>');
        if (t.startsWith(QLatin1String("<pre")))
            ++pre;
        else if (t.startsWith(QLatin1String("</pre")))
            --pre;
        tokens.append({t, true});
        pos = m.capturedEnd();
    }
    addText(html.mid(pos));
    QString out;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        QString t = tokens[i].text;
        if (!tokens[i].tag) {
            // Outside "pre" white space is already collapsed, so dropping one character is enough:
            // the line feed in "</p>\n<p>" became one space and vanishes here.
            if (i > 0 && tokens[i - 1].tag && blockTag.match(tokens[i - 1].text).hasMatch())
                t = t.trimmed().isEmpty() ? QString() : (t.front().isSpace() ? t.mid(1) : t);
            if (i + 1 < tokens.size() && tokens[i + 1].tag && blockTag.match(tokens[i + 1].text).hasMatch() &&
                !t.isEmpty() && t.back().isSpace())
                t.chop(1);
        }
        out += t;
    }
    return out.trimmed();
}

QStringList wordsOf(const QString &text)
{
    QStringList words;
    QString word;
    // The added space ends the last word, which would otherwise be left out.
    for (const QChar c : text + QLatin1Char(' ')) {
        if (c.isLetterOrNumber()) {
            word += c;
        } else if (!word.isEmpty()) {
            words << word;
            word.clear();
        }
    }
    return words;
}

QString withoutTags(const QString &html)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    QString out = html;
    // A tag becomes a space, not nothing, so "a<br>b" stays two words. treeText likewise puts a
    // space after each run, so both sides split at the same places.
    return out.replace(tag, QStringLiteral(" "));
}

// The text of a tree as a reader gets it: text runs (raw HTML decoded as a browser would), image descriptions.
void treeText(const MdNode &node, QString &out)
{
    if (!node.isElement()) {
        const auto &run = static_cast<const MdText &>(node);
        qsizetype pos = 0;
        // The ranges must be in ascending order and must not overlap, since pos only moves
        // forward. Tags are stripped before entities are decoded, otherwise "&lt;b&gt;" would be
        // lost as a tag.
        for (const auto &[start, length] : run.rawHtml) {
            out += run.text.mid(pos, start - pos);
            out += qx_markdown::decodeEntities(withoutTags(run.text.mid(start, length)));
            pos = start + length;
        }
        out += run.text.mid(pos) + QLatin1Char(' ');
        return;
    }
    const auto &e = static_cast<const MdElement &>(node);
    out += e.attributes.value(QStringLiteral("alt")) + QLatin1Char(' ');
    for (const auto &child : e.children)
        treeText(*child, out);
}

} // namespace

class TestMarkdownCommonMark : public QObject
{
    Q_OBJECT
private:
    // Filled once before the data rows are made and not changed afterwards, so the index in each
    // row stays valid.
    QList<Example> m_examples;

private slots:
    void initTestCase()
    {
        TestEnv::init();
        m_examples = readSpec(QStringLiteral(LUMORA_COMMONMARK_SPEC));
        QVERIFY2(m_examples.size() > 600,
                 "the CommonMark examples are missing from the build tree: scripts/build-assets installs them");
    }

    void examples_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < m_examples.size(); ++i)
            QTest::addRow("%d %s", m_examples[i].number, qPrintable(m_examples[i].section)) << i;
    }
    void examples()
    {
        QFETCH(int, index);
        const Example &e = m_examples[index];
        const auto blocks = qx_markdown::parseBlocks(e.markdown, {std::make_shared<LatexSyntax>()});
        const QString reference = md4cHtml(e.markdown);
        const QString ours = qx_markdown::toHtml(blocks);
        QCOMPARE(qx_markdown::markdownToHtml(e.markdown, {std::make_shared<LatexSyntax>()}), ours);
        // Where md4c-html itself differs from the spec, the HTML comparison is skipped, but the
        // word check below still runs.
        if (normalizeHtml(reference) == normalizeHtml(e.html))
            QCOMPARE(normalizeHtml(ours), normalizeHtml(e.html));

        QString text;
        for (const auto &block : blocks)
            treeText(*block, text);
        // Words are counted, not just noted: a word shown twice by md4c-html must be in the tree
        // twice. Extra words, such as image descriptions, and a different order pass.
        QHash<QString, int> have;
        for (const QString &w : wordsOf(text))
            ++have[w];
        for (const QString &w : wordsOf(qx_markdown::decodeEntities(withoutTags(reference))))
            QVERIFY2(have[w]-- > 0, qPrintable(QStringLiteral("lost \"%1\" of %2").arg(w, reference)));
    }
};

QTEST_MAIN(TestMarkdownCommonMark)
#include "tst_markdown_commonmark.moc"
