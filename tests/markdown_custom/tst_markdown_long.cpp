// The answer view with a text far longer than a screen (a summary a service streams without end): built a slice per
// frame, and the paragraphs far from the screen give their laid-out text up and lay it out again when seen. Real
// widgets and the real clipboard, offscreen.
#include "markdown_custom/qx_markdown_view.h"
#include "state/root_state.h"
#include "support/test_env.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

namespace {

constexpr qsizetype kSlice = 4 * 1024;

// `count` paragraphs of about 600 characters, each one its own words.
QString paragraphs(int count)
{
    QString text;
    for (int i = 0; i < count; ++i) {
        text += QStringLiteral("Paragraph %1:").arg(i);
        for (int w = 0; w < 60; ++w)
            text += QStringLiteral(" w%1x%2").arg(i).arg(w);
        text += QStringLiteral("\n\n");
    }
    return text;
}

// The view a page shows a long text in: shrink-wrapped in a scroll area, with slices.
struct Scrolled
{
    Scrolled(int width, int height)
    {
        scroll.setWidgetResizable(true);
        scroll.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        auto *holder = new QWidget;
        auto *layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new QX_MarkdownView(holder);
        view->setBuildSlice(kSlice);
        layout->addWidget(view);
        layout->addStretch(1);
        scroll.setWidget(holder);
        scroll.resize(width, height);
        scroll.show();
    }
    QScrollArea scroll;
    QX_MarkdownView *view = nullptr;
};

// A view of the same text built at once, at the width of `like`.
struct Whole
{
    Whole(const QString &text, int width)
    {
        view.resize(width, 400);
        view.setMarkdown(text);
        QCoreApplication::processEvents();
    }
    QX_MarkdownView view;
};

// The views show the same blocks: the same texts at the same heights, and the same height in all.
void sameBlocks(QX_MarkdownView &a, QX_MarkdownView &b)
{
    QCOMPARE(a.blockCount(), b.blockCount());
    const auto ta = a.textBlocks();
    const auto tb = b.textBlocks();
    QCOMPARE(ta.size(), tb.size());
    for (int i = 0; i < ta.size(); ++i) {
        QCOMPARE(ta[i]->plainText(), tb[i]->plainText());
        QCOMPARE(ta[i]->height(), tb[i]->height());
    }
    QCOMPARE(a.heightForWidth(a.width()), b.heightForWidth(a.width()));
}

QList<QX_MdTextBlock *> releasedBlocks(const QX_MarkdownView &view)
{
    QList<QX_MdTextBlock *> out;
    for (QX_MdTextBlock *t : view.textBlocks())
        if (t->textReleased())
            out << t;
    return out;
}

} // namespace

class TestMarkdownLong : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestEnv::init(); }
    void cleanup() { rootStore().reset(); }

    // A long text is built a slice at a time (the first one at once), whatever its shape; text appended meanwhile
    // follows it; in the end the view shows what the text built at once shows.
    void longTextIsBuiltInSlices_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("paragraphs") << paragraphs(40);
        // one line without line ends, cut inside; a character of two halves stands across the slice's end
        QTest::newRow("one long line") << QStringLiteral("abcdefg") + QStringLiteral("😀 word ").repeated(3000);
        QTest::newRow("code block across slices")
            << QStringLiteral("Intro.\n\n```\n") + QStringLiteral("let x = 1; // a line of code\n").repeated(400) +
                   QStringLiteral("```\n\nAfter the code.\n");
        QTest::newRow("list across slices") << QStringLiteral("- item with some words in it\n").repeated(600);
    }
    void longTextIsBuiltInSlices()
    {
        QFETCH(QString, text);
        QX_MarkdownView view;
        view.resize(600, 400);
        view.setBuildSlice(kSlice);
        int slices = 0;
        connect(&view, &QX_MarkdownView::grew, &view, [&]() { ++slices; });
        const qsizetype half = text.size() / 2;
        view.setMarkdown(text.left(half));
        QVERIFY(view.building());
        QVERIFY(view.blockCount() >= 1);
        QCOMPARE(slices, 1);
        view.appendMarkdown(text.mid(half));
        QCOMPARE(view.markdown(), text); // the whole text at once, built or not
        QVERIFY(TestEnv::waitUntil([&]() { return !view.building(); }));
        QVERIFY2(slices >= text.size() / kSlice, qPrintable(QString::number(slices)));
        QCOMPARE(view.markdown(), text);
        Whole whole(text, 600);
        sameBlocks(view, whole.view);
    }

    // Setting a text while the last one is still being built replaces it and what waited of it.
    void settingReplacesWhatWaits()
    {
        QX_MarkdownView view;
        view.resize(600, 400);
        view.setBuildSlice(kSlice);
        view.setMarkdown(paragraphs(60));
        QVERIFY(view.building());
        view.setMarkdown(QStringLiteral("Short."));
        QVERIFY(!view.building());
        QCOMPARE(view.markdown(), QStringLiteral("Short."));
        QCOMPARE(view.blockCount(), 1);
        QTest::qWait(100); // frames come and go: nothing of the old text is built
        QCOMPARE(view.blockCount(), 1);
    }

    // Paragraphs far from the screen give their laid-out text up; the scroll range stays; seen again, a paragraph
    // looks as the one of a view built at once; selecting across given-up paragraphs copies their text.
    void farParagraphsAreLaidOutWhenSeen()
    {
        const QString text = paragraphs(60);
        Scrolled shown(500, 300);
        shown.view->setMarkdown(text);
        QVERIFY(TestEnv::waitUntil([&]() { return !shown.view->building(); }));
        QVERIFY(TestEnv::waitUntil([&]() { return releasedBlocks(*shown.view).size() > 40; }));
        const int width = shown.view->width();
        Whole whole(text, width);
        QCOMPARE(shown.view->heightForWidth(width), whole.view.heightForWidth(width));
        QCOMPARE(shown.view->height(), whole.view.heightForWidth(width));
        // what is seen is laid out; what is given up is far from it
        const int seenTop = shown.scroll.verticalScrollBar()->value();
        for (QX_MdTextBlock *t : releasedBlocks(*shown.view))
            QVERIFY(t->y() + t->height() <= seenTop - 300 || t->y() >= seenTop + 600);
        QVERIFY(!shown.view->textBlocks().first()->textReleased());

        // scrolled to the end: the last paragraph was given up and is laid out again as it is painted
        QX_MdTextBlock *last = shown.view->textBlocks().last();
        QVERIFY(last->textReleased());
        shown.scroll.verticalScrollBar()->setValue(shown.scroll.verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        const QImage seen = last->grab().toImage();
        QVERIFY(!last->textReleased());
        QCOMPARE(seen, whole.view.textBlocks().last()->grab().toImage());
        // the first ones are given up in turn
        QVERIFY(TestEnv::waitUntil([&]() { return shown.view->textBlocks().first()->textReleased(); }));
        QCOMPARE(shown.view->heightForWidth(width), whole.view.heightForWidth(width));

        // a drag from the last paragraph up to the 50th selects the ones between (given up or not) whole
        QX_MdTextBlock *from = shown.view->textBlocks().at(50);
        QVERIFY(from->textReleased());
        QTest::mousePress(last, Qt::LeftButton, {}, QPoint(last->width() - 2, last->height() - 2));
        const QPointF target = from->mapToGlobal(QPointF(1, 1));
        QMouseEvent move(QEvent::MouseMove, last->mapFromGlobal(target), target, Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(last, &move);
        QTest::mouseRelease(last, Qt::LeftButton, {}, QPoint(last->width() - 2, last->height() - 2));
        QTest::keySequence(last, QKeySequence::Copy);
        QStringList expected;
        for (int i = 50; i < 60; ++i)
            expected << whole.view.textBlocks().at(i)->plainText();
        QCOMPARE(QGuiApplication::clipboard()->text(), expected.join(QLatin1Char('\n')));
    }

    // A view without a build slice (the chat's) builds at once and keeps every paragraph laid out.
    void withoutSlicesNothingChanges()
    {
        Scrolled shown(500, 300);
        shown.view->setBuildSlice(0);
        shown.view->setMarkdown(paragraphs(60));
        QVERIFY(!shown.view->building());
        QCOMPARE(shown.view->blockCount(), 60);
        QTest::qWait(400);
        QVERIFY(releasedBlocks(*shown.view).isEmpty());
    }
};

QTEST_MAIN(TestMarkdownLong)
#include "tst_markdown_long.moc"
