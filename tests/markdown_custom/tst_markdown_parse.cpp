// The markdown tree without widgets: the LaTeX rule as pages set it up, what it must leave alone, the pieces that
// streaming re-parses, HTML for copies, and HTML inside text runs.
#include "markdown_custom/qx_custom_node.h"
#include "markdown_custom/qx_html_support.h"
#include "markdown_custom/qx_markdown_ast.h"
#include "markdown_custom/latex.h"
#include "support/test_env.h"

#include <QtTest>

namespace {

// Feeds short markdown strings to the parser, the chunk splitter, the HTML writer and the text run
// visitor, and compares what comes back with expected strings. Trees are first flattened by small
// helpers, so that a whole structure fits in one string comparison. Most tests are table driven: a
// slot ending in _data adds named rows, and Qt Test runs the slot of the same name once per row,
// fetching the columns by name. Each test builds its own input and trees, so the tests can run in
// any order after the one-time set-up.
MdInlineRules latexRules()
{
    return {std::make_shared<LatexSyntax>()};
}

// A compact picture of a tree: elements as tag[attr=value,...](children), texts quoted.
QString dump(const MdNode &node)
{
    // Anything that is not an element is cast to a text node without a check. The text is quoted
    // but not escaped, so newlines and backslashes stand raw in the expected strings.
    if (!node.isElement())
        return QLatin1Char('"') + static_cast<const MdText &>(node).text + QLatin1Char('"');
    const auto &e = static_cast<const MdElement &>(node);
    QString out = e.tag;
    // The two-argument arg() fills both places in one pass, so a formula that contains %2 is not
    // filled in a second time. A missing attribute prints as nothing.
    if (e.tag == QLatin1String("latex"))
        out += QStringLiteral("[%1,%2]").arg(e.attributes.value(QStringLiteral("content")),
                                             e.attributes.value(QStringLiteral("isInline")));
    else if (e.attributes.contains(QStringLiteral("href")))
        out += QStringLiteral("[%1]").arg(e.attributes.value(QStringLiteral("href")));
    // The brackets are written even without children, which is why a rule is expected as hr().
    out += QLatin1Char('(');
    QStringList parts;
    for (const auto &child : e.children)
        parts << dump(*child);
    return out + parts.join(QLatin1Char(',')) + QLatin1Char(')');
}

// No blocks give an empty string; chunksParseLikeTheWhole relies on that to recognise a piece that
// holds nothing.
QString dumpAll(const std::vector<std::unique_ptr<MdElement>> &blocks)
{
    QStringList parts;
    for (const auto &b : blocks)
        parts << dump(*b);
    return parts.join(QLatin1Char(' '));
}

// The flattened text runs of a span tree with the effective boldness: "text|b" or "text|n".
QStringList runs(const MdInlineSpan &span, const MdTextStyle &inherited = {})
{
    // The merged style, not the span's own, is handed down to the children, so a weight set on an
    // outer span reaches text nested deeper.
    const MdTextStyle style = inherited.merge(span.style);
    QStringList out;
    if (span.embed)
        out << QStringLiteral("[embed]");
    // Spans without text add no entry, so wrapper spans stay invisible in the result. A weight set
    // nowhere counts as normal.
    if (!span.text.isEmpty())
        out << span.text + (style.weight.value_or(QFont::Normal) >= QFont::Bold ? QStringLiteral("|b")
                                                                                 : QStringLiteral("|n"));
    for (const auto &c : span.children)
        out << runs(c, style);
    return out;
}

} // namespace

class TestMarkdownParse : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { TestEnv::init(); }

    void latexRule_data()
    {
        // Column names and types must match the QFETCH lines of latexRule. Expected trees with
        // backslashes use raw strings, those with newlines use ordinary escapes.
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("tree");
        QTest::newRow("inline") << "Energy $E=mc^2$ here" << R"(p("Energy ",latex[E=mc^2,true]("$E=mc^2$")," here"))";
        QTest::newRow("display alone")
            << "$$\\sum_{i=1}^{n} i$$" << R"(p(latex[\sum_{i=1}^{n} i,false]("$$\sum_{i=1}^{n} i$$")))";
        // The content attribute is trimmed while the text child keeps the source as written, here
        // a single space between the dollars.
        QTest::newRow("blank formula") << "$ $" << R"(p(latex[,true]("$ $")))";
        // A space before the closing dollar does not stop a match: "$5 or $" becomes a formula
        // with the content "5 or", and "10" stays text.
        QTest::newRow("two prices") << "$5 or $10" << R"(p(latex[5 or,true]("$5 or $"),"10"))";
        // A dollar inside rules out the display form. The first dollar is left as text, "$a$"
        // matches from the second one, and "b$$" remains.
        QTest::newRow("dollar inside double") << "$$a$b$$" << R"(p("$",latex[a,true]("$a$"),"b$$"))";
        // After C++ unescaping the source holds two backslashes, stars and escaped braces. Neither
        // markdown escapes nor emphasis may touch them inside a formula.
        QTest::newRow("backslashes and stars kept")
            << "$a \\\\ b*c*d \\{x\\}$" << R"(p(latex[a \\ b*c*d \{x\},true]("$a \\ b*c*d \{x\}$")))";
        QTest::newRow("across lines") << "x $a\nb$ y" << "p(\"x \",latex[a\nb,true](\"$a\nb$\"),\" y\")";
        QTest::newRow("not across paragraphs") << "$a\n\nb$" << R"(p("$a") p("b$"))";
        QTest::newRow("code span wins") << "`$x$` and $y$" << R"(p(code("$x$")," and ",latex[y,true]("$y$")))";
        // An escaped dollar neither opens nor closes a formula, and its backslash is gone from the
        // text.
        QTest::newRow("escaped dollar") << "\\$5 and \\$6" << R"(p("$5 and $6"))";
        QTest::newRow("fenced code untouched")
            << "```sh\necho $HOME $PATH\n```\nPrice $5$" << "pre(code(\"echo $HOME $PATH\n\")) p(\"Price \",latex[5,true](\"$5$\"))";
        QTest::newRow("in emphasis") << "**$x$**" << R"(p(strong(latex[x,true]("$x$"))))";
        QTest::newRow("link destination") << "[a]($1$)" << R"(p(a[$1$]("a")))";
        // The row is split into cells before formulas are looked for, so the lone dollar in the
        // second cell has no partner and stays text.
        QTest::newRow("table cells")
            << "| a | b |\n|---|---|\n| $x$ | c$ |\n" << R"(table(thead(tr(th("a"),th("b"))),tbody(tr(td(latex[x,true]("$x$")),td("c$")))))";
        QTest::newRow("heading") << "# Title $x$\ntext" << R"(h1("Title ",latex[x,true]("$x$")) p("text"))";
        // the block structure comes first: a formula never reaches into the next block
        QTest::newRow("not into a list") << "The cost is $5 per unit.\n- Option A: $10\n- Option B: $20"
                                         << R"(p("The cost is $5 per unit.") ul(li("Option A: $10"),li("Option B: $20")))";
        QTest::newRow("not into an ordered list")
            << "Costs $5 a unit.\n1. A: $10" << R"(p("Costs $5 a unit.") ol(li("A: $10")))";
        QTest::newRow("not into a quote") << "Price $5\n> quoted $6" << R"(p("Price $5") blockquote(p("quoted $6")))";
        QTest::newRow("not across a rule") << "Price $5\n***\nthen $6" << R"(p("Price $5") hr() p("then $6"))";
        // The unindented line ends the code block without a blank line. Its formula is found,
        // while the dollar in the code does not pair with it.
        QTest::newRow("not out of indented code")
            << "    echo $a\nText $x$" << "pre(code(\"echo $a\n\")) p(\"Text \",latex[x,true](\"$x$\"))";
        QTest::newRow("indented code lines keep their text")
            << "    a\n    b $x$ $y$" << "pre(code(\"a\nb $x$ $y$\n\"))";
        // The quote markers are removed from each line before the formula is read. The content is
        // then "a+b" without the line breaks around it, which the text child keeps.
        QTest::newRow("quote markers stay out of a display formula")
            << "> $$\n> a+b\n> $$" << "blockquote(p(latex[a+b,false](\"$$\na+b\n$$\")))";
        // The two spaces that continue the item belong to the list, not to the formula, so only
        // the newline stands between x and b.
        QTest::newRow("list item across lines") << "- a $x\n  b$" << "ul(li(\"a \",latex[x\nb,true](\"$x\nb$\")))";
        QTest::newRow("setext heading ending in a backslash") << "Foo\\\n----\n" << R"(h2("Foo\"))";
        // The last row has neither a closing bar nor a newline, so the backslash is the very last
        // character of the input and must survive as text.
        QTest::newRow("table row ending in a backslash")
            << "| a | b |\n|---|---|\n| c | d \\" << R"(table(thead(tr(th("a"),th("b"))),tbody(tr(td("c"),td("d \")))))";
        // Within a table an escaped bar is turned into a plain one before the formula is read, so
        // the content is |x| and not the TeX command with backslashes.
        QTest::newRow("escaped bar in a cell formula")
            << "| a |\n|---|\n| $\\|x\\|$ |" << R"(table(thead(tr(th("a"))),tbody(tr(td(latex[|x|,true]("$|x|$"))))))";
        QTest::newRow("bare address keeps its dollars")
            << "see http://e.com/?a=$x$ ok" << R"(p("see ",a[http://e.com/?a=$x$]("http://e.com/?a=$x$")," ok"))";
        // The definition line itself adds no block to the tree; only the paragraph that uses it
        // appears.
        QTest::newRow("reference address keeps its dollars")
            << "[link]: http://e.com/?a=$x$\n\n[link] $y$" << R"(p(a[http://e.com/?a=$x$]("link")," ",latex[y,true]("$y$")))";
        // One name can stand for two characters, as &ngE; does here with a combining stroke. An
        // unknown name stays as written.
        QTest::newRow("named references") << "&alpha; &le; &frac34; &ngE; &bogus;"
                                          << QStringLiteral("p(\"α ≤ ¾ ≧\u0338 &bogus;\")");
    }
    void latexRule()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, tree);
        QCOMPARE(dumpAll(qx_markdown::parseBlocks(markdown, latexRules())), tree);
    }

    void withoutRulesDollarsAreText()
    {
        // With an empty rule list the dollars join the surrounding text, while emphasis is still
        // parsed.
        QCOMPARE(dumpAll(qx_markdown::parseBlocks(QStringLiteral("$x$ *y*"), {})), QStringLiteral(R"(p("$x$ ",em("y")))"));
    }

    void malformedInputDoesNotCrash_data()
    {
        // There is no expected column: a row passes when all three calls in the test return.
        QTest::addColumn<QString>("markdown");
        QTest::newRow("unclosed fence") << "```\ncode $x$";
        QTest::newRow("deep quotes") << QString(500, QLatin1Char('>')) + " x";
        // Each "- " opens a list inside the previous one, so this single line nests 300 deep.
        QTest::newRow("deep lists") << QStringLiteral("- ").repeated(300) + "x";
        QTest::newRow("placeholder lookalike") << QString(QChar(0xE000)) + "12" + QChar(0xE001) + " $a$";
        // Built from a QChar, this is a string of one NUL character followed by the formula, not
        // an empty string.
        QTest::newRow("nul") << QString(QChar(0)) + "$x$";
        QTest::newRow("only dollars") << QString(200, QLatin1Char('$'));
        // The header has one column and the line under it two, and the formula is cut by a bar.
        QTest::newRow("broken table") << "|a|\n|-|-|\n|$x|y$|";
    }
    void malformedInputDoesNotCrash()
    {
        QFETCH(QString, markdown);
        qx_markdown::parseBlocks(markdown, latexRules());
        qx_markdown::markdownToHtml(markdown, latexRules());
        qx_markdown::chunkStarts(markdown);
    }

    // Cutting at the chunk starts and parsing each piece gives the same tree as parsing the whole.
    void chunksParseLikeTheWhole_data()
    {
        QTest::addColumn<QString>("markdown");
        // The number of pieces, which is one more than the number of starts returned, since the
        // beginning of the text is not among them.
        QTest::addColumn<int>("chunks");
        QTest::newRow("paragraphs") << "a $x$\n\nb\n\n# H\n\nc\n" << 4;
        // Blank lines between the items are no place to cut: each item parsed alone would become a
        // list of its own. Only "after" starts a new piece.
        QTest::newRow("loose list stays whole") << "1. a\n\n2. b\n\n3. c\n\nafter\n" << 2;
        QTest::newRow("fence with blank lines") << "```\na\n\nb\n\nc\n```\n\nd\n" << 2;
        QTest::newRow("list continuation") << "- a\n\n  more\n\nnext\n" << 2;
        QTest::newRow("quote") << "> a\n>\n> b\n\nc\n" << 2;
        // The last line has no newline yet, so text still to come could change what it is. It
        // stays with the piece before it.
        QTest::newRow("incomplete last line not a start") << "a\n\nb" << 1;
    }
    void chunksParseLikeTheWhole()
    {
        QFETCH(QString, markdown);
        QFETCH(int, chunks);
        QList<qsizetype> starts = qx_markdown::chunkStarts(markdown);
        // Checked before 0 is put in front, because the list then grows by one.
        QCOMPARE(starts.size() + 1, chunks);
        starts.prepend(0);
        QStringList pieces;
        for (int i = 0; i < starts.size(); ++i) {
            const qsizetype end = i + 1 < starts.size() ? starts[i + 1] : markdown.size();
            const QString d = dumpAll(qx_markdown::parseBlocks(markdown.mid(starts[i], end - starts[i]), latexRules()));
            // A piece without blocks would add an empty entry, and the join would then hold a
            // second space that the whole text's dump does not have.
            if (!d.isEmpty())
                pieces << d;
        }
        QCOMPARE(pieces.join(QLatin1Char(' ')), dumpAll(qx_markdown::parseBlocks(markdown, latexRules())));
    }

    void htmlForCopiesKeepsTex()
    {
        const QString html = qx_markdown::markdownToHtml(
            QStringLiteral("# T\n\n**bold** $a \\\\ b < c$ and `x<y`\n\n$$\\frac{1}{2}$$\n"), latexRules());
        QVERIFY(html.contains(QStringLiteral("<h1>T</h1>")));
        QVERIFY(html.contains(QStringLiteral("<strong>bold</strong>")));
        // TeX backslashes go out unchanged, but the less-than sign must be escaped like any other
        // text in HTML.
        QVERIFY2(html.contains(QStringLiteral("$a \\\\ b &lt; c$")), qPrintable(html));
        QVERIFY(html.contains(QStringLiteral("$$\\frac{1}{2}$$")));
        QVERIFY(html.contains(QStringLiteral("<code>x&lt;y</code>")));
        QVERIFY(!html.contains(QChar(0xE000)));
    }

    // Copies are written from the same tree as the view shows.
    void htmlForCopies_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("html");
        QTest::newRow("reference address") << "[link]: http://e.com/?a=$x$\n\n[link]"
                                           << "<p><a href=\"http://e.com/?a=$x$\">link</a></p>\n";
        QTest::newRow("bare address") << "http://e.com/?a=$x$"
                                      << "<p><a href=\"http://e.com/?a=$x$\">http://e.com/?a=$x$</a></p>\n";
        QTest::newRow("formula in a link") << "[$a<b$](http://e.com/$x$ \"t\")"
                                           << "<p><a href=\"http://e.com/$x$\" title=\"t\">$a&lt;b$</a></p>\n";
        QTest::newRow("quoted display formula") << "> $$\n> a+b\n> $$"
                                                << "<blockquote>\n<p>$$\na+b\n$$</p>\n</blockquote>\n";
        QTest::newRow("setext heading ending in a backslash") << "Foo\\\n----\n" << "<h2>Foo\\</h2>\n";
        // Tags written in the source pass through, while a bare ampersand or angle sign in the
        // text is escaped.
        QTest::newRow("raw HTML stays, text is escaped") << "a <b>x</b> & 1 < 2" << "<p>a <b>x</b> &amp; 1 &lt; 2</p>\n";
        QTest::newRow("entities") << "&frac34; &amp;" << "<p>¾ &amp;</p>\n";
        QTest::newRow("task list") << "- [x] done $y$" << "<ul>\n<li class=\"task-list-item\"><input type=\"checkbox\" "
                                                      "class=\"task-list-item-checkbox\" disabled checked>done $y$</li>\n</ul>\n";
    }
    void htmlForCopies()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, html);
        QCOMPARE(qx_markdown::markdownToHtml(markdown, latexRules()), html);
    }

    // ---- HTML in text runs ----

    void strongTakesTheRendererLookButBDoesNot()
    {
        const MdNodeVisitor visitor(MdConfig::light(), {latexGenerator()}, customTextRunMaker());
        MdElementNode root(MdConfig::light().paragraphStyle());
        root.addChild(visitor.textRun(QStringLiteral("<strong>word</strong> and more")));
        QCOMPARE(runs(root.build()), (QStringList{QStringLiteral("word|b"), QStringLiteral(" and more|n")}));

        // A fresh root is needed, since the first one still holds its child and would add its runs
        // to the comparison.
        MdElementNode root2(MdConfig::light().paragraphStyle());
        root2.addChild(visitor.textRun(QStringLiteral("<b>word</b> and more")));
        QCOMPARE(runs(root2.build()), (QStringList{QStringLiteral("word|n"), QStringLiteral(" and more|n")}));
    }

    void lineBreaksInTextRuns()
    {
        const MdNodeVisitor visitor(MdConfig::light(), {latexGenerator()}, customTextRunMaker());
        MdElementNode withTag;
        withTag.addChild(visitor.textRun(QStringLiteral("a\nb<br>c")));
        // Once a run contains a tag, its plain newline disappears and only <br> breaks the line,
        // as a line separator. The run without a tag below keeps its newline.
        QCOMPARE(withTag.build().plainText(), QStringLiteral("ab") + QChar(QChar::LineSeparator) + QStringLiteral("c"));

        MdElementNode withoutTag;
        withoutTag.addChild(visitor.textRun(QStringLiteral("a\nb")));
        QCOMPARE(withoutTag.build().plainText(), QStringLiteral("a\nb"));
    }

    void unknownTagsAddNothingAndBrokenHtmlStaysReadable_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("span") << "<span style='x'>hi</span> there" << "hi there";
        QTest::newRow("nested unknown") << "<font><i>x</i></font>y" << "xy";
        QTest::newRow("unclosed") << "<strong>open" << "open";
        QTest::newRow("stray close") << "a</em>b" << "ab";
        // The content of a script goes with its tags, unlike that of the other tags here.
        QTest::newRow("script dropped") << "<script>alert(1)</script>ok" << "ok";
        QTest::newRow("entities") << "<em>&lt;tag&gt; &amp;</em>" << "<tag> &";
        QTest::newRow("lone angle") << "1 < 2 <b>3</b>" << "1 < 2 3";
        // With 400 nested tags the run is shown as its source text instead of being read as HTML.
        QTest::newRow("too deep falls back") << QStringLiteral("<i>").repeated(400) + "x"
                                             << QStringLiteral("<i>").repeated(400) + "x";
    }
    void unknownTagsAddNothingAndBrokenHtmlStaysReadable()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        const MdNodeVisitor visitor(MdConfig::light(), {}, customTextRunMaker());
        MdElementNode root;
        root.addChild(visitor.textRun(text));
        QCOMPARE(root.build().plainText(), shown);
    }

    void audioElementSizes_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("src");
        QTest::newRow("default") << R"(<audio src="https://h/a.mp3"></audio>)" << QSize(160, 80) << "https://h/a.mp3";
        QTest::newRow("given") << R"(<audio src="https://h/b.mp3" width="300" height="90"></audio>)" << QSize(300, 90)
                               << "https://h/b.mp3";
        QTest::newRow("decimal") << R"(<audio src="c" width="120.6" height="40.2">)" << QSize(121, 40) << "c";
        // A width that is no number and a negative height both fall back to the defaults, 160 and
        // 80.
        QTest::newRow("not a number") << R"(<audio src="d" width="wide" height="-5">)" << QSize(160, 80) << "d";
    }
    void audioElementSizes()
    {
        QFETCH(QString, html);
        QFETCH(QSize, size);
        QFETCH(QString, src);
        const MdNodeVisitor visitor(MdConfig::light(), {audioTagBinding(), latexGenerator()}, customTextRunMaker());
        MdElementNode root;
        root.addChild(visitor.textRun(html));
        // the audio node sits in a wrapper element inside the holder of the fragment's top-level node
        std::function<const MdInlineSpan *(const MdInlineSpan &)> findEmbed = [&](const MdInlineSpan &s) -> const MdInlineSpan * {
            // Depth first, so the first embed in reading order is returned.
            if (s.embed)
                return &s;
            for (const auto &c : s.children)
                if (auto *f = findEmbed(c))
                    return f;
            return nullptr;
        };
        // The built tree must stay in a variable: the search returns a pointer into it, which
        // would dangle if a temporary were searched.
        const MdInlineSpan built = root.build();
        const MdInlineSpan *embed = findEmbed(built);
        QVERIFY(embed);
        QCOMPARE(embed->embed->size(1000).toSize(), size);
        QCOMPARE(embed->embed->text(), src);
    }
};

// Supplies main() for this test program. The moc file is included below because the Q_OBJECT class
// is defined in this source file.
QTEST_MAIN(TestMarkdownParse)
#include "tst_markdown_parse.moc"
