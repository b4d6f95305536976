// The answer view with real typesetting (MathJax in its worker), real widgets and the real clipboard, offscreen.
#include "markdown_custom/latex.h"
#include "markdown_custom/mathjax_engine.h"
#include "markdown_custom/qx_code_wrapper.h"
#include "markdown_custom/qx_custom_node.h"
#include "markdown_custom/qx_markdown_view.h"
#include "state/root_state.h"
#include "support/test_env.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QMap>
#include <QPointer>
#include <QRandomGenerator>
#include <QSet>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QtTest>
#include <algorithm>

namespace {

// Shows a view of the markdown, 600 wide, and waits for its formulas.
struct Shown
{
    explicit Shown(const QString &markdown, std::function<void(QX_MarkdownView &)> setUp = {})
    {
        view.resize(600, 400);
        if (setUp)
            setUp(view);
        view.setMarkdown(markdown);
        view.show();
        settle();
    }
    void settle()
    {
        QVERIFY(TestEnv::waitUntil(
            [&] { return MathJaxEngine::instance().queued() == 0 && !view.hasPendingResources(); }, 60000));
        QCoreApplication::processEvents();
    }
    QX_MdTextBlock *first() const
    {
        const auto blocks = view.textBlocks();
        return blocks.isEmpty() ? nullptr : blocks.first();
    }
    QX_MarkdownView view;
};

// The colour of the document's text at a character position.
QColor colorAt(QTextDocument *doc, int position)
{
    QTextCursor c(doc);
    c.setPosition(position + 1);
    return c.charFormat().foreground().color();
}

// Each code block of a view: the code its copy button copies, and the text its view shows.
QStringList codesOf(const QX_MarkdownView &view)
{
    QStringList out;
    for (const CodeWrapperWidget *w : view.findChildren<CodeWrapperWidget *>()) {
        out << w->code();
        if (auto *edit = qobject_cast<QTextEdit *>(w->codeView()))
            out << edit->toPlainText();
    }
    return out;
}

// Streams the answer in pieces of `piece` characters; after each piece, `compare` gets the streamed view and a view
// of the same text set whole. `sameLast` counts the pieces after which the last block was the widget it was before.
void streamComparing(const QString &answer, int piece,
                     const std::function<void(QX_MarkdownView &, QX_MarkdownView &)> &compare, int *sameLast)
{
    QX_MarkdownView streamed;
    streamed.resize(600, 400);
    const QWidget *previous = nullptr;
    *sameLast = 0;
    for (qsizetype pos = 0; pos < answer.size() && !QTest::currentTestFailed(); pos += piece) {
        streamed.appendMarkdown(answer.mid(pos, piece));
        QX_MarkdownView whole;
        whole.resize(600, 400);
        whole.setMarkdown(streamed.markdown());
        QCOMPARE(streamed.blockCount(), whole.blockCount());
        compare(streamed, whole);
        const QWidget *last = streamed.blockAt(streamed.blockCount() - 1);
        if (last && last == previous)
            ++*sameLast;
        previous = last;
    }
    QCOMPARE(streamed.markdown(), answer);
}

// The text blocks of a streamed view and of the whole text: the same texts, laid out to the same heights.
void sameTextBlocks(QX_MarkdownView &streamed, QX_MarkdownView &whole)
{
    const auto a = streamed.textBlocks();
    const auto b = whole.textBlocks();
    QCOMPARE(a.size(), b.size());
    for (int i = 0; i < a.size(); ++i) {
        QCOMPARE(a[i]->plainText(), b[i]->plainText());
        QCOMPARE(a[i]->heightForWidth(a[i]->width()), b[i]->heightForWidth(a[i]->width()));
    }
    QCOMPARE(streamed.heightForWidth(600), whole.heightForWidth(600));
}

void botPanelSetUp(QX_MarkdownView &view)
{
    view.setTagBindings({audioTagBinding(), latexGenerator()});
    view.setTextRunHook(customTextRunMaker());
}

// The cells of the view's tables as drawn: each table's size, then each cell's text and where its text stands in the
// table (in reading order).
QStringList tableCellsOf(const QX_MarkdownView &view)
{
    QStringList out;
    for (int i = 0; i < view.blockCount(); ++i) {
        QWidget *table = view.blockAt(i);
        const auto cells = table->findChildren<QX_MdTextBlock *>();
        if (qobject_cast<QX_MdTextBlock *>(table) || cells.isEmpty())
            continue;
        out << QStringLiteral("table %1 at %2: %3x%4").arg(i).arg(table->y()).arg(table->width()).arg(table->height());
        for (const QX_MdTextBlock *b : cells) {
            const QRect r(b->mapTo(table, QPoint(0, 0)), b->size());
            out << QStringLiteral("%1 @%2,%3 %4x%5 (%6 high)")
                       .arg(b->plainText())
                       .arg(r.x())
                       .arg(r.y())
                       .arg(r.width())
                       .arg(r.height())
                       .arg(b->heightForWidth(b->width()));
        }
    }
    return out;
}

// A table of `rows` body rows whose cells say which row they are in; every fifth row has a cell long enough to wrap.
QString numberedTable(int rows)
{
    QString md = QStringLiteral("| name | value | note |\n|:---|---:|:-:|\n");
    for (int r = 0; r < rows; ++r)
        md += QStringLiteral("| row %1 | %2 | %3 |\n")
                  .arg(r)
                  .arg(r * 7)
                  .arg(r % 5 == 2 ? QStringLiteral("a note long enough to wrap over more than one line of its column")
                                  : QStringLiteral("*short*"));
    return md;
}

// Every shown widget of a view in reading order: its class, its place in the view and, for text blocks, its text.
QStringList layoutOf(const QWidget &view)
{
    QStringList out;
    std::function<void(const QWidget *)> walk = [&](const QWidget *w) {
        QList<const QWidget *> children;
        for (const QObject *o : w->children())
            if (const auto *c = qobject_cast<const QWidget *>(o); c && !c->isHidden())
                children << c;
        std::stable_sort(children.begin(), children.end(), [](const QWidget *a, const QWidget *b) {
            return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x());
        });
        for (const QWidget *c : children) {
            const auto *text = qobject_cast<const QX_MdTextBlock *>(c);
            out << QStringLiteral("%1 %2,%3 %4x%5 %6")
                       .arg(QString::fromLatin1(c->metaObject()->className()))
                       .arg(c->mapTo(&view, QPoint()).x())
                       .arg(c->mapTo(&view, QPoint()).y())
                       .arg(c->width())
                       .arg(c->height())
                       .arg(text ? text->plainText() : QString());
            walk(c);
        }
    };
    walk(&view);
    return out;
}

// The text blocks of a list item (a row of the list widget): its marker and those in its column.
QList<QX_MdTextBlock *> listRowBlocks(QWidget *list, int row)
{
    QList<QX_MdTextBlock *> out;
    auto *grid = qobject_cast<QGridLayout *>(list ? list->layout() : nullptr);
    if (!grid)
        return out;
    for (int c = 0; c < 2; ++c)
        if (QLayoutItem *item = grid->itemAtPosition(row, c)) {
            if (auto *t = qobject_cast<QX_MdTextBlock *>(item->widget()))
                out << t;
            out << item->widget()->findChildren<QX_MdTextBlock *>();
        }
    return out;
}

// The pieces a chat answer streams: after the first item the answer is one loose list whose items go on in lazy
// lines and hold formulas.
QString loopingListAnswer(int pieces)
{
    const QStringList parts = {
        QStringLiteral("Streaming a line of the answer with $x^2$ inside.\n"),
        QStringLiteral("\n"),
        QStringLiteral("- a point with **bold** text\n"),
        QStringLiteral("| 1 | 2 |\n"),
        QStringLiteral("more text "),
    };
    QString answer;
    for (int i = 0; i < pieces; ++i)
        answer += parts.at(i % parts.size());
    return answer;
}

} // namespace

class TestMarkdownView : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        TestEnv::init();
        rootStore().reset();
        MathJaxEngine::instance().warmUp();
    }
    void cleanup() { rootStore().reset(); }

    void inlineFormulaFlowsInText()
    {
        Shown s(QStringLiteral("Energy $E=mc^2$ here"));
        QX_MdTextBlock *block = s.first();
        QVERIFY(block);
        QCOMPARE(block->embeds().size(), size_t(1));
        QCOMPARE(block->plainText(), QStringLiteral("Energy $E=mc^2$ here"));
        const QRectF r = block->embedRect(0);
        QVERIFY(r.width() > 20 && r.height() > 8);
        // on the text line: the formula stands on the baseline, well inside a single line's height
        QVERIFY2(block->height() < 40, qPrintable(QString::number(block->height())));
        QCOMPARE(block->embeds()[0]->descent() > 0, true);
    }

    void displayFormulaCentredWithSpacing()
    {
        Shown s(QStringLiteral("$$\\sum_{i=1}^{n} i = \\frac{n(n+1)}{2}$$"));
        QX_MdTextBlock *block = s.first();
        QVERIFY(block);
        QCOMPARE(block->embeds().size(), size_t(1));
        const QRectF r = block->embedRect(0);
        QCOMPARE(qRound(r.width()), block->width());
        QImage img(block->size(), QImage::Format_ARGB32);
        img.fill(Qt::white);
        block->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
        // the ink's bounding box
        int top = img.height(), bottom = -1, left = img.width(), right = -1;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (qGray(img.pixel(x, y)) < 200) {
                    top = qMin(top, y);
                    bottom = qMax(bottom, y);
                    left = qMin(left, x);
                    right = qMax(right, x);
                }
        QVERIFY(bottom > top);
        QVERIFY2(top >= 16 && img.height() - 1 - bottom >= 16,
                 qPrintable(QStringLiteral("top %1 bottom gap %2").arg(top).arg(img.height() - 1 - bottom)));
        QVERIFY2(qAbs(left - (img.width() - 1 - right)) <= 3,
                 qPrintable(QStringLiteral("left %1 right gap %2").arg(left).arg(img.width() - 1 - right)));
        QVERIFY(top <= 20 && img.height() - 1 - bottom <= 22);
    }

    void dollarEdgeCases_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<int>("formulas");
        QTest::addColumn<QString>("text");
        QTest::newRow("blank formula is text") << "$ $" << 0 << "$ $";
        QTest::newRow("two prices") << "$5 or $10" << 1 << "$5 or $10";
        QTest::newRow("double with inner dollar") << "$$a$b$$" << 1 << "$$a$b$$";
    }
    void dollarEdgeCases()
    {
        QFETCH(QString, markdown);
        QFETCH(int, formulas);
        QFETCH(QString, text);
        Shown s(markdown);
        QX_MdTextBlock *block = s.first();
        QVERIFY(block);
        QCOMPARE(int(block->embeds().size()), formulas);
        QCOMPARE(block->plainText(), text);
        // the document shows the source outside the formula as text
        const QString shown = block->document()->toPlainText();
        if (formulas == 0)
            QCOMPARE(shown, text);
        if (markdown == QLatin1String("$5 or $10")) {
            QCOMPARE(shown, QString(QChar::ObjectReplacementCharacter) + QStringLiteral("10"));
            QCOMPARE(block->embeds()[0]->text(), QStringLiteral("$5 or $"));
        }
        if (markdown == QLatin1String("$$a$b$$")) {
            QCOMPARE(shown, QStringLiteral("$") + QChar(QChar::ObjectReplacementCharacter) + QStringLiteral("b$$"));
            QCOMPARE(block->embeds()[0]->text(), QStringLiteral("$a$"));
        }
    }

    void rejectedFormulaShowsSourceInRed_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("source");
        QTest::newRow("unclosed brace inline") << "x $\\frac{a$ y"
                                               << "$\\frac{a$";
        QTest::newRow("unknown command inline") << "$\\notacommand{x}$"
                                                << "$\\notacommand{x}$";
    }
    void rejectedFormulaShowsSourceInRed()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, source);
        Shown s(markdown);
        QX_MdTextBlock *block = s.first();
        QVERIFY(block);
        QCOMPARE(block->embeds().size(), size_t(0));
        const QString shown = block->document()->toPlainText();
        const int at = int(shown.indexOf(source));
        QVERIFY2(at >= 0, qPrintable(shown));
        QCOMPARE(colorAt(block->document(), at), QColor(Qt::red));
        QCOMPARE(colorAt(block->document(), at + int(source.size()) - 1), QColor(Qt::red));
        if (at > 0)
            QVERIFY(colorAt(block->document(), 0) != QColor(Qt::red));
    }

    void rejectedDisplayFormulaIsCentredRedSource()
    {
        Shown s(QStringLiteral("$$\\frac{a$$"));
        QX_MdTextBlock *block = s.first();
        QCOMPARE(block->embeds().size(), size_t(1));
        QCOMPARE(block->embeds()[0]->text(), QStringLiteral("$$\\frac{a$$"));
        QImage img(block->size(), QImage::Format_ARGB32);
        img.fill(Qt::white);
        block->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
        bool red = false;
        for (int y = 0; y < img.height() && !red; ++y)
            for (int x = 0; x < img.width() && !red; ++x) {
                const QColor c = img.pixelColor(x, y);
                red = c.red() > 200 && c.green() < 120 && c.blue() < 120;
            }
        QVERIFY(red);
    }

    void formulaColourFollowsTheStore()
    {
        auto inkOf = [](QX_MdTextBlock *block) {
            QImage img(block->size(), QImage::Format_ARGB32);
            img.fill(Qt::gray);
            block->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
            int light = 0, dark = 0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x) {
                    const int g = qGray(img.pixel(x, y));
                    light += g > 225;
                    dark += g < 70;
                }
            return std::make_pair(light, dark);
        };
        Shown s(QStringLiteral("$$x^2+y^2$$"));
        const auto lightInk = inkOf(s.first());
        QVERIFY2(lightInk.second > 10 && lightInk.first == 0,
                 qPrintable(QStringLiteral("%1 %2").arg(lightInk.first).arg(lightInk.second)));
        rootStore().dispatch(ChangeThemeEvent());
        QVERIFY(isDark());
        s.settle();
        QVERIFY(s.view.config().dark);
        const auto darkInk = inkOf(s.first());
        QVERIFY(darkInk.first > 10 && darkInk.second == 0);
    }

    void copyButtonCopiesTheCodeAndReturnsTwoSecondsAfterTheFirstTap()
    {
        const QString code = QStringLiteral("def f(x):\n    return x * 2  # $not a formula$");
        Shown s(QStringLiteral("Text\n\n```python\n") + code + QStringLiteral("\n```\n"));
        auto *wrapper = s.view.findChild<CodeWrapperWidget *>();
        QVERIFY(wrapper);
        QCOMPARE(wrapper->code(), code);
        QVERIFY(!wrapper->showsCheckMark());
        // over the top right corner, inside the code view
        const QRect button = wrapper->copyButton()->geometry();
        QVERIFY(button.right() < wrapper->width() && button.right() > wrapper->width() - 40);
        QVERIFY(button.top() < 20);

        QGuiApplication::clipboard()->clear();
        // started before the tap: the button's two seconds start inside it
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(wrapper->copyButton(), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), code);
        QVERIFY(wrapper->showsCheckMark());
        QTest::qWait(1000);
        QVERIFY(wrapper->showsCheckMark());
        QTest::mouseClick(wrapper->copyButton(), Qt::LeftButton);
        const qint64 secondTap = clock.elapsed();
        QVERIFY(wrapper->showsCheckMark());
        QVERIFY(TestEnv::waitUntil([&] { return !wrapper->showsCheckMark(); }, 10000));
        const qint64 back = clock.elapsed();
        QVERIFY2(back >= 2000, qPrintable(QString::number(back)));
        // the second tap's own return would come 2 s after it
        QVERIFY2(back - secondTap < 2000, qPrintable(QStringLiteral("%1 %2").arg(back).arg(secondTap)));
    }

    void codeIsHighlighted()
    {
        Shown s(QStringLiteral("```cpp\nint main() { return 0; } // done\n```\n"));
        auto *wrapper = s.view.findChild<CodeWrapperWidget *>();
        QVERIFY(wrapper);
        auto *edit = qobject_cast<QTextEdit *>(wrapper->codeView());
        QVERIFY(edit);
        QTextCursor c(edit->document());
        c.setPosition(1); // inside "int"
        const QColor keyword = c.charFormat().foreground().color();
        c.setPosition(6); // inside "main"
        QVERIFY(keyword != c.charFormat().foreground().color() || c.charFormat().fontItalic());
        c.setPosition(int(edit->toPlainText().indexOf(QStringLiteral("done"))) + 1);
        QVERIFY(c.charFormat().fontItalic());
    }

    void botPanelHtmlAndAudio()
    {
        Shown s(
            QStringLiteral("<strong>word</strong> and more\n\n<audio src=\"https://example.invalid/a.mp3\"></audio>\n\n"
                           "<audio src=\"https://example.invalid/b.mp3\" width=\"300\" height=\"90\"></audio>\n"),
            botPanelSetUp);
        const auto blocks = s.view.textBlocks();
        QCOMPARE(blocks.size(), 3);
        QTextCursor c(blocks[0]->document());
        c.setPosition(2);
        QVERIFY(c.charFormat().fontWeight() >= QFont::Bold);
        c.setPosition(8);
        QVERIFY(c.charFormat().fontWeight() < QFont::Bold);
        QCOMPARE(blocks[1]->controls().size(), 1);
        QCOMPARE(blocks[1]->controls()[0]->size(), QSize(160, 80));
        QCOMPARE(blocks[2]->controls()[0]->size(), QSize(300, 90));
        QVERIFY(blocks[2]->height() >= 90);
    }

    void audioPlayerFactoryIsUsed()
    {
        QStringList made;
        QX_MarkdownView::setAudioWidgetFactory([&](const QString &url, int w, int h) -> QWidget * {
            made << QStringLiteral("%1 %2x%3").arg(url).arg(w).arg(h);
            return new QWidget;
        });
        {
            Shown s(QStringLiteral("<audio src=\"x.mp3\" width=\"200\"></audio>\n"), botPanelSetUp);
        }
        QX_MarkdownView::setAudioWidgetFactory(AudioNode::WidgetFactory{});
        QCOMPARE(made, QStringList{QStringLiteral("x.mp3 200x80")});
    }

    // A paragraph of many formulas with players among them: each player stands where its element was laid out, in
    // reading order, and moves with the text when the width changes.
    void controlsStandOnTheirElements()
    {
        QX_MarkdownView::setAudioWidgetFactory([](const QString &, int, int) -> QWidget * { return new QWidget; });
        QString md = QStringLiteral("Players:");
        for (int i = 0; i < 40; ++i)
            md += QStringLiteral(" step $x_{%1}^2$ then <audio src=\"a%1.mp3\" width=\"%2\" height=\"12\"></audio>")
                      .arg(i)
                      .arg(20 + i % 3);
        Shown s(md + QLatin1Char('\n'), botPanelSetUp);
        QX_MarkdownView::setAudioWidgetFactory(AudioNode::WidgetFactory{});
        QX_MdTextBlock *block = s.first();
        QVERIFY(block);
        QCOMPARE(block->embeds().size(), size_t(80));
        QCOMPARE(block->controls().size(), 40);
        for (const int width : {600, 330, 470}) {
            s.view.resize(width, 400);
            QCoreApplication::processEvents();
            QCOMPARE(block->width(), width - 8);
            QRect previous;
            int lines = 1;
            for (QWidget *control : block->controls()) {
                const int index = control->property("mdEmbedIndex").toInt();
                const QRect r = control->geometry();
                QCOMPARE(r, block->embedRect(index).toRect());
                QCOMPARE(r.size(), QSize(20 + (index / 2) % 3, 12));
                QVERIFY(block->rect().contains(r));
                // in reading order: further right on the same line, or on a line below
                if (previous.isValid()) {
                    QVERIFY2(r.left() >= previous.right() || r.top() > previous.bottom(),
                             qPrintable(QString::number(index)));
                    if (r.top() > previous.bottom())
                        ++lines;
                }
                previous = r;
            }
            QVERIFY2(lines > 3, qPrintable(QString::number(lines))); // the players wrap over several lines
        }
    }

    // A new block lays its text out at the first width it is asked for or given, not at a new widget's default
    // width; its size hint is its height at the width it has (given, else last asked).
    void aNewBlockWaitsForItsWidth()
    {
        const QString text =
            QStringLiteral("A paragraph long enough to wrap over several lines when the block is narrow. ").repeated(4);
        const auto builder = [text] {
            MdInlineSpan s;
            s.text = text;
            return s;
        };
        QX_MdTextBlock wide(builder);
        QCOMPARE(wide.document()->textWidth(), 0.0); // not laid out yet
        const int at600 = wide.heightForWidth(600);

        QWidget parent;
        auto *block = new QX_MdTextBlock(builder, Qt::AlignLeft, &parent);
        QSignalSpy laidOut(block->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged);
        QCOMPARE(block->document()->textWidth(), 0.0);
        QCOMPARE(block->sizeHint(), QSize(400, block->heightForWidth(400))); // nothing known: a width of its own
        const int at300 = block->heightForWidth(300);
        QVERIFY2(at300 > at600, qPrintable(QStringLiteral("%1 %2").arg(at300).arg(at600)));
        laidOut.clear();
        QCOMPARE(block->sizeHint(), QSize(300, at300)); // the width asked last, not laid out again
        QCOMPARE(block->document()->textWidth(), 300.0);
        QCOMPARE(laidOut.count(), 0);
        block->setGeometry(0, 0, 600, at600);
        QCOMPARE(block->sizeHint(), QSize(600, at600));
        QCOMPARE(block->heightForWidth(600), at600);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        QCOMPARE(block->size(), QSize(600, at600));
        QCOMPARE(block->document()->textWidth(), 600.0);
    }

    void withoutTheHookHtmlIsShownAsWritten()
    {
        Shown s(QStringLiteral("a <b>x</b> $y$"));
        QCOMPARE(s.first()->plainText(), QStringLiteral("a <b>x</b> $y$"));
    }

    void blocksOfAnAnswer()
    {
        Shown s(
            QStringLiteral("# Title\n\n- one\n- two $x$\n\n1. first\n2. second\n\n> quoted\n\n| a | b |\n|---|:-:|\n"
                           "| 1 | 2 |\n\n---\n\n![pic](data:image/png;base64,%1)\n")
                .arg(QString::fromLatin1(TestEnv::solidPng(10, 6, Qt::red).toBase64())));
        QCOMPARE(s.view.blockCount(), 7);
        QStringList texts;
        for (auto *b : s.view.textBlocks())
            texts << b->plainText();
        QVERIFY(texts.contains(QStringLiteral("Title")));
        QVERIFY(texts.contains(QStringLiteral("two $x$")));
        QVERIFY(texts.contains(QStringLiteral("2.")));
        QVERIFY(texts.contains(QStringLiteral("quoted")));
        QVERIFY(texts.contains(QStringLiteral("pic")));
        // the picture arrived and has its size
        for (auto *b : s.view.textBlocks())
            if (b->plainText() == QLatin1String("pic"))
                QCOMPARE(b->embedRect(0).size().toSize(), QSize(10, 6));
        // stacked without overlap, 4 px margins
        int y = 0;
        for (int i = 0; i < s.view.blockCount(); ++i) {
            const QRect g = s.view.blockAt(i)->geometry();
            QCOMPARE(g.left(), 4);
            QVERIFY(g.top() >= y + 4);
            y = g.bottom() + 1 + 4;
        }
        QCOMPARE(s.view.heightForWidth(s.view.width()), y);
    }

    void selectionCopiesFormulaSource()
    {
        Shown s(QStringLiteral("Energy $E=mc^2$ here"));
        QX_MdTextBlock *block = s.first();
        block->selectAll();
        QCOMPARE(block->selectedText(), QStringLiteral("Energy $E=mc^2$ here"));
    }

    // Streaming: appending in pieces gives the same blocks as setting the whole text, and earlier blocks stay.
    void streamingMatchesWholeText_data()
    {
        QTest::addColumn<int>("seed");
        for (int seed = 1; seed <= 4; ++seed)
            QTest::newRow(qPrintable(QString::number(seed))) << seed;
    }
    void streamingMatchesWholeText()
    {
        QFETCH(int, seed);
        const QString answer = QStringLiteral(
            "# 标题 Title\n\n第一段 with $a^2$ and **bold** text.\n\n- item one\n- item $b$\n\n1. x\n\n2. y\n\n"
            "```js\nlet a = 1;\n\nlet b = '$c$';\n```\n\n> quote\n> more\n\n$$\\int_0^1 x\\,dx$$\n\n| h | i "
            "|\n|---|---|\n"
            "| 1 | $2$ |\n\nlast line $5 or $10\n");
        QX_MarkdownView whole;
        whole.resize(600, 400);
        whole.setMarkdown(answer);
        QX_MarkdownView streamed;
        streamed.resize(600, 400);
        QRandomGenerator rng(seed);
        QWidget *firstBlock = nullptr;
        for (qsizetype pos = 0; pos < answer.size();) {
            const qsizetype n = qMin<qsizetype>(answer.size() - pos, 1 + rng.bounded(seed == 1 ? 2 : 30));
            streamed.appendMarkdown(answer.mid(pos, n));
            pos += n;
            // the heading's piece is closed once the next paragraph's first line is complete
            if (!firstBlock && pos > answer.indexOf(QStringLiteral("text.\n")) + 5)
                firstBlock = streamed.blockAt(0);
        }
        QCOMPARE(streamed.markdown(), answer);
        QCOMPARE(streamed.blockAt(0), firstBlock); // never rebuilt once a later piece began
        QCOMPARE(streamed.blockCount(), whole.blockCount());
        const auto a = streamed.textBlocks();
        const auto b = whole.textBlocks();
        QCOMPARE(a.size(), b.size());
        for (int i = 0; i < a.size(); ++i)
            QCOMPARE(a[i]->plainText(), b[i]->plainText());
        QCOMPARE(codesOf(streamed), codesOf(whole));
    }

    // An open code block at the end of a streaming answer gains lines in the same widget; it shows and copies what
    // the whole text shows at every step, and a closing fence (even one cut between pieces) ends it as parsed.
    void openCodeBlockGrowsInPlace_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("piece");
        const QString code = QStringLiteral("Intro line.\n\n```python\n# comment $x$ and `tick`\ndef f(a):\n"
                                            "    return a * 2\n\n\n  ``not a fence\nprint(f(3))\n```\n\nAfter **the** "
                                            "block.\n");
        QTest::newRow("one char") << code << 1;
        QTest::newRow("seven chars") << code << 7;
        QTest::newRow("tilde fence") << QStringLiteral("~~~\nx = 1\ny = 2\nz = 3\n~~~~\ny\n") << 3;
        QTest::newRow("after a paragraph line") << QStringLiteral("Text\n```js\nlet a;\nlet b;\n```\n") << 4;
        QTest::newRow("left open") << QStringLiteral("```\nline 1\nline 2\n\n") << 2;
        QTest::newRow("in a list") << QStringLiteral("- item\n  ```\n  code\n  more\n  ```\n") << 3;
    }
    void openCodeBlockGrowsInPlace()
    {
        QFETCH(QString, answer);
        QFETCH(int, piece);
        int sameItem = 0;
        streamComparing(
            answer, piece,
            [](QX_MarkdownView &streamed, QX_MarkdownView &whole) { QCOMPARE(codesOf(streamed), codesOf(whole)); },
            &sameItem);
        if (QByteArray(QTest::currentDataTag()) != "in a list")
            QVERIFY2(sameItem > 1, "the open code block was built anew for every piece");
    }

    // A table at the end of a streaming answer gains rows in the same widget, and shows the cells the whole text
    // shows at every step; a blank line or a line of another kind ends it as parsed.
    void openTableGrowsInPlace_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("piece");
        const QString table = QStringLiteral("Numbers:\n\n| name | value | note |\n|:---|---:|:-:|\n| a | 1 | *x* |\n"
                                             "| b `|` c | 2 | $y$ |\n| only one |\n| d | 4 | 5 | 6 | 7 |\n| e \\| f | "
                                             "**g** |\n");
        QTest::newRow("one char") << table << 1;
        QTest::newRow("five chars") << table << 5;
        QTest::newRow("then a paragraph") << table + QStringLiteral("\nAfter the table.\n") << 6;
        QTest::newRow("then a line without bars") << table + QStringLiteral("no bars here\n") << 4;
    }
    void openTableGrowsInPlace()
    {
        QFETCH(QString, answer);
        QFETCH(int, piece);
        int sameItem = 0;
        streamComparing(answer, piece, sameTextBlocks, &sameItem);
        QVERIFY2(sameItem > 5, "the open table was built anew for every piece");
    }

    // A formula in a table cell shows as a formula as soon as its closing dollar has arrived while the answer
    // streams, as one in a paragraph does: after every piece, each cell holds the formulas the whole text gives it,
    // drawn the same, also while its row is still being written.
    void formulaInTableCellShowsWhileStreaming_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("piece");
        const QString table = QStringLiteral("Values:\n\n| x | square | note |\n|---|:---:|---|\n| $a$ | $a^2$ | "
                                             "first $\\frac{1}{2}$ |\n| $b_1$ | $\\sqrt{b}$ | $5 and $6 |\n");
        QTest::newRow("one char") << table << 1;
        QTest::newRow("four chars") << table << 4;
        QTest::newRow("eleven chars") << table + QStringLiteral("\nAfter $c$.\n") << 11;
        QTest::newRow("in the chat answer") << QStringLiteral("| a | b |\n|---|---|\n| $x$ | $y^2$ |\n") << 2;
    }
    void formulaInTableCellShowsWhileStreaming()
    {
        QFETCH(QString, answer);
        QFETCH(int, piece);
        QX_MarkdownView streamed;
        streamed.resize(600, 400);
        streamed.show();
        QVERIFY(QTest::qWaitForWindowExposed(&streamed));
        int formulasSeen = 0;
        for (qsizetype pos = 0; pos < answer.size() && !QTest::currentTestFailed(); pos += piece) {
            streamed.appendMarkdown(answer.mid(pos, piece));
            QCoreApplication::processEvents();
            // the streamed view typesets a formula that has just closed by itself: the whole text is set afterwards
            QVERIFY(TestEnv::waitUntil(
                [&] { return MathJaxEngine::instance().queued() == 0 && !streamed.hasPendingResources(); }, 60000));
            QCoreApplication::processEvents();
            Shown whole(streamed.markdown());
            const auto a = streamed.textBlocks();
            const auto b = whole.view.textBlocks();
            QCOMPARE(a.size(), b.size());
            for (int i = 0; i < a.size(); ++i) {
                QCOMPARE(a[i]->plainText(), b[i]->plainText());
                QVERIFY2(a[i]->embeds().size() == b[i]->embeds().size(),
                         qPrintable(QStringLiteral("after \"%1\": %2 formulas shown in \"%3\", %4 in the whole text")
                                        .arg(streamed.markdown().right(20))
                                        .arg(a[i]->embeds().size())
                                        .arg(a[i]->plainText())
                                        .arg(b[i]->embeds().size())));
                for (size_t e = 0; e < a[i]->embeds().size(); ++e)
                    QCOMPARE(a[i]->embedRect(int(e)).size(), b[i]->embedRect(int(e)).size());
                formulasSeen += int(a[i]->embeds().size());
            }
        }
        QVERIFY(formulasSeen > 0);
    }

    // A table streamed into a shown view, row after row with the events of each piece handled, ends drawn as the same
    // table set at once: the same cells with the same texts, in the same places and sizes, the same table size.
    void streamedTableEndsAsSetAtOnce_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("piece");
        QTest::addColumn<int>("width");
        QTest::newRow("rows of one line")
            << QStringLiteral("Numbers:\n\n") + numberedTable(4).remove(QStringLiteral(
                                                    "a note long enough to wrap over more than one line of its column"))
            << 5 << 600;
        QTest::newRow("cells that wrap") << QStringLiteral("Numbers:\n\n") + numberedTable(12) << 9 << 600;
        QTest::newRow("one char at a time") << numberedTable(6) << 1 << 600;
        QTest::newRow("narrow view") << numberedTable(12) << 13 << 260;
        QTest::newRow("many rows") << numberedTable(70) << 17 << 600;
        QTest::newRow("tall formulas")
            << QStringLiteral(
                   "| a | b |\n|---|---|\n| $\\frac{1}{2}$ | x |\n| y | $\\sum_{i=1}^{n} \\frac{i}{n+1}$ |\n| z | w "
                   "|\n| $\\sqrt{\\frac{a}{b}}$ | v |\n")
            << 6 << 600;
        QTest::newRow("then a paragraph") << numberedTable(5) + QStringLiteral("\nAfter the table.\n") << 11 << 600;
        QTest::newRow("ragged rows") << QStringLiteral(
                                            "| a | b | c |\n|---|---|---|\n| one |\n| 1 | 2 | 3 | 4 | 5 |\n| x | y |\n")
                                     << 3 << 600;
    }
    void streamedTableEndsAsSetAtOnce()
    {
        QFETCH(QString, answer);
        QFETCH(int, piece);
        QFETCH(int, width);
        QX_MarkdownView streamed;
        streamed.resize(width, 400);
        streamed.show();
        QVERIFY(QTest::qWaitForWindowExposed(&streamed));
        for (qsizetype pos = 0; pos < answer.size(); pos += piece) {
            streamed.appendMarkdown(answer.mid(pos, piece));
            QCoreApplication::processEvents();
        }
        QVERIFY(TestEnv::waitUntil(
            [&] { return MathJaxEngine::instance().queued() == 0 && !streamed.hasPendingResources(); }, 60000));
        QCoreApplication::processEvents();
        Shown whole(answer);
        // and again once both are shown at another width, and back
        for (const int w : {width, width * 3 / 2, width}) {
            streamed.resize(w, 400);
            whole.view.resize(w, 400);
            QCoreApplication::processEvents();
            const QStringList cells = tableCellsOf(streamed);
            QVERIFY(cells.size() > 4);
            QCOMPARE(cells, tableCellsOf(whole.view));
            QCOMPARE(streamed.heightForWidth(w), whole.view.heightForWidth(w));
        }
    }

    // A table's columns share its width evenly whatever their texts; the cells of a row start at one height and a
    // row is as high as its highest cell needs; the view gives the table the height it asks for.
    void tableColumnsShareTheWidthAndRowsTheirHighestCell()
    {
        Shown shown(numberedTable(6));
        QWidget *table = shown.view.blockAt(0);
        const auto cells = table->findChildren<QX_MdTextBlock *>();
        QCOMPARE(cells.size(), 7 * 3);
        QMap<int, QList<QX_MdTextBlock *>> rows; // by top
        QSet<int> widths;
        for (QX_MdTextBlock *b : cells) {
            rows[b->mapTo(table, QPoint(0, 0)).y()] << b;
            widths << b->width();
        }
        QCOMPARE(rows.size(), 7);
        QVERIFY2(widths.size() <= 2 && *std::max_element(widths.begin(), widths.end()) -
                                               *std::min_element(widths.begin(), widths.end()) <=
                                           1,
                 "the columns are not shared evenly");
        int tallest = 0;
        for (const auto &row : rows) {
            QCOMPARE(row.size(), 3);
            int need = 0;
            for (QX_MdTextBlock *b : row) {
                need = qMax(need, b->heightForWidth(b->width()));
                QCOMPARE(b->height(), row.first()->height());
            }
            QCOMPARE(row.first()->height(), need);
            tallest = qMax(tallest, need);
        }
        QVERIFY2(tallest > rows.first().first()->height(), "no cell wraps");
        // the last row's bottom padding and the border close the table
        const QX_MdTextBlock *last = rows.last().last();
        QCOMPARE(last->mapTo(table, QPoint(0, last->height())).y() + 6 + 1, table->height());
        QCOMPARE(table->height(), table->heightForWidth(table->width()));
    }
    // A long paragraph at the end of a streaming answer grows in the same widget: at every step it shows the text,
    // the line breaks and the height the whole text shows (its settled part is not parsed again, and the marks it
    // leaves open are closed by later text as in the whole), and it copies without the breaks its layout puts in.
    void openParagraphGrowsInPlace_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("piece");
        QString plain = QStringLiteral("Intro.\n\nThe answer: ");
        QString marks = plain;
        for (int i = 0; i < 60; ++i) {
            plain += QStringLiteral("sentence %1 of one long paragraph with **bold** and `code` words. ").arg(i);
            marks += QStringLiteral("part %1 has $x_%1$ then *open emphasis and a `tick, ").arg(i);
            if (i % 9 == 4)
                marks += QStringLiteral("closed* here` and [a link](https://e.org/%1) with $5 or $10 ").arg(i);
            if (i % 13 == 7)
                marks += QStringLiteral("a line\nbreak, ");
        }
        QTest::newRow("plain, 40 chars") << plain << 40;
        QTest::newRow("plain, 7 chars") << plain << 7;
        QTest::newRow("open marks, 40 chars") << marks << 40;
        QTest::newRow("then a list") << plain + QStringLiteral("end.\n\n- item one\n- item two\n") << 33;
        QTest::newRow("chinese")
            << QStringLiteral("回答：") +
                   QString(QStringLiteral("这是一段很长的中文段落，包含**加粗**文字。")).repeated(80)
            << 11;
    }
    void openParagraphGrowsInPlace()
    {
        QFETCH(QString, answer);
        QFETCH(int, piece);
        int sameItem = 0;
        streamComparing(answer, piece, sameTextBlocks, &sameItem);
        QVERIFY2(sameItem > 10, "the open paragraph was built anew for every piece");
    }

    // A list at the end of a streaming answer: at every step it shows the texts and heights of the whole text, and
    // once shown it is laid out as the whole text is (markers, numbers, spacing, nested blocks).
    void streamedListLooksAsWhole_data()
    {
        QTest::addColumn<QStringList>("pieces");
        auto cut = [](const QString &answer, int n) {
            QStringList pieces;
            for (qsizetype pos = 0; pos < answer.size(); pos += n)
                pieces << answer.mid(pos, n);
            return pieces;
        };
        QTest::newRow("loose list") << cut(QStringLiteral("Intro $a$.\n\n- one with **bold**\n\n- two $x^2$\n  lazy\n"
                                                          "line\n\n- three\n\n- four `code`\n"),
                                           5);
        QTest::newRow("tight turning loose") << cut(QStringLiteral("- a\n- b $y$\n- c\n\n- d\n- e\n- f\n"), 3);
        QTest::newRow("nested") << cut(QStringLiteral("- outer one\n  - inner a\n  - inner $b$\n\n  - inner c\n"
                                                      "- outer two\n  1. x\n  2. y\n     > quoted\n     > more\n"),
                                       4);
        QTest::newRow("ordered from 7") << cut(
            QStringLiteral("7. seven\n8. eight\n\n9. nine $n$\n10. ten\n11. eleven\n"), 2);
        QTest::newRow("then a paragraph")
            << cut(QStringLiteral("- a\n- b\n\nParagraph after, with $p$.\n\n- c\n- d\n\nEnd.\n"), 4);
        QTest::newRow("code and formula in an item")
            << cut(QStringLiteral("1. compute $x^2$:\n\n   ```cpp\n   int x = 2;\n   int y = x * x;\n   ```\n\n"
                                  "   $$x^2 + y^2$$\n2. done\n\n   - [x] checked\n   - [ ] open\n3. last\n"),
                   6);
        QTest::newRow("shrinking to a rule") << cut(QStringLiteral("- a\n- b\n-\n---\n\nafter\n"), 1);
        QTest::newRow("a later item defines a link") << cut(
            QStringLiteral("- see [x] and [y]\n- b\n- [x]: https://e.org/x\n- [y]\n\n  [y]: https://e.org/y\n"), 3);
        QTest::newRow("numbered all alike") << cut(QStringLiteral("1. a\n1. b $b$\n1. c\n\n1. d\n"), 2);
        QTest::newRow("another bullet starts a list") << cut(QStringLiteral("* a\n* b\n- c\n- d\n+ e\n"), 2);
        QTest::newRow("a rule of bullets") << cut(QStringLiteral("- a\n- b\n- - -\n- c\n* * *\n"), 3);
        QTest::newRow("items indented apart") << cut(QStringLiteral("- a\n - b\n  - c\n   - d\n- e\n\n - f\n"), 2);
        QTest::newRow("a number in a paragraph")
            << cut(QStringLiteral("Text\n2. not an item\n\n1. a\n2. b\nlazy\n3) other\n"), 3);
        QStringList chat;
        for (int i = 0; i < 60; ++i)
            chat << loopingListAnswer(i + 1).mid(loopingListAnswer(i).size());
        QTest::newRow("chat answer") << chat;
    }
    void streamedListLooksAsWhole()
    {
        QFETCH(QStringList, pieces);
        QX_MarkdownView streamed;
        streamed.resize(600, 400);
        streamed.show();
        for (const QString &piece : pieces) {
            streamed.appendMarkdown(piece);
            QX_MarkdownView whole;
            whole.resize(600, 400);
            whole.setMarkdown(streamed.markdown());
            QCOMPARE(streamed.blockCount(), whole.blockCount());
            sameTextBlocks(streamed, whole);
            if (QTest::currentTestFailed())
                return;
        }
        const QString answer = pieces.join(QString());
        QCOMPARE(streamed.markdown(), answer);
        Shown whole(answer);
        QVERIFY(TestEnv::waitUntil(
            [&] { return MathJaxEngine::instance().queued() == 0 && !streamed.hasPendingResources(); }, 60000));
        QCoreApplication::processEvents();
        QCOMPARE(streamed.heightForWidth(600), whole.view.heightForWidth(600));
        QCOMPARE(layoutOf(streamed), layoutOf(whole.view));
    }

    // The items of a list before the one that grows keep their widgets while an answer streams: a piece builds only
    // the item it changes and those it adds.
    void leadingListItemsAreKept()
    {
        QX_MarkdownView view;
        view.resize(600, 400);
        view.show();
        QString answer;
        int checked = 0;
        for (int i = 0; i < 80; ++i) {
            QList<QPointer<QX_MdTextBlock>> settled;
            QWidget *list = view.blockCount() > 1 ? view.blockAt(view.blockCount() - 1) : nullptr;
            auto *grid = qobject_cast<QGridLayout *>(list ? list->layout() : nullptr);
            if (grid && grid->rowCount() >= 3) {
                const QList<QX_MdTextBlock *> last = listRowBlocks(list, grid->rowCount() - 1);
                for (QX_MdTextBlock *t : view.textBlocks())
                    if (!last.contains(t))
                        settled << t;
            }
            const QString next = loopingListAnswer(i + 1);
            view.appendMarkdown(next.mid(answer.size()));
            answer = next;
            if (settled.isEmpty())
                continue;
            ++checked;
            const QList<QX_MdTextBlock *> now = view.textBlocks();
            QVERIFY(now.size() >= settled.size());
            for (int k = 0; k < settled.size(); ++k) {
                QVERIFY2(settled[k],
                         qPrintable(QStringLiteral("piece %1: text block %2 was built again").arg(i).arg(k)));
                QCOMPARE(now[k], settled[k].data());
            }
        }
        QVERIFY(checked > 60);
        // and the list it ends with is the one the whole text makes
        Shown whole(answer);
        QVERIFY(TestEnv::waitUntil(
            [&] { return MathJaxEngine::instance().queued() == 0 && !view.hasPendingResources(); }, 60000));
        QCoreApplication::processEvents();
        QCOMPARE(layoutOf(view), layoutOf(whole.view));
    }

    // A paragraph streamed at one width and then shown at another wraps as the whole text does there, and copies
    // and selects as it.
    void grownParagraphAtAnotherWidth()
    {
        QString answer = QStringLiteral("Start: ");
        for (int i = 0; i < 80; ++i)
            answer += QStringLiteral("word%1 and **more** text, ").arg(i);
        QX_MarkdownView streamed;
        streamed.resize(600, 400);
        for (qsizetype pos = 0; pos < answer.size(); pos += 25)
            streamed.appendMarkdown(answer.mid(pos, 25));
        QX_MarkdownView whole;
        whole.resize(600, 400);
        whole.setMarkdown(answer);
        for (int width : {600, 350, 900}) {
            streamed.resize(width, 400);
            whole.resize(width, 400);
            QCoreApplication::processEvents();
            QCOMPARE(streamed.heightForWidth(width), whole.heightForWidth(width));
            QCOMPARE(streamed.textBlocks().size(), 1);
            QX_MdTextBlock *block = streamed.textBlocks().first();
            QCOMPARE(block->plainText(), whole.textBlocks().first()->plainText());
            block->selectAll();
            QCOMPARE(block->selectedText(), whole.textBlocks().first()->plainText());
        }
    }
};

QTEST_MAIN(TestMarkdownView)
#include "tst_markdown_view.moc"
