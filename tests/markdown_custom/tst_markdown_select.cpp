// The answer view across its blocks: a selection dragged from one paragraph over list items and table cells copies
// as text; in a view that reads HTML in its text runs (the bot panel's), markdown lines after an HTML line (an
// attachment's picture or link after an audio element) are still markdown; a player outlives its box when the
// view is built again.
#include "markdown_custom/latex.h"
#include "markdown_custom/mathjax_engine.h"
#include "markdown_custom/qx_custom_node.h"
#include "markdown_custom/qx_markdown_view.h"
#include "state/root_state.h"
#include "support/test_env.h"

#include <QClipboard>
#include <QTextDocument>
#include <QtTest>

namespace {

void botPanelSetUp(QX_MarkdownView &view)
{
    view.setTagBindings({audioTagBinding(), latexGenerator()});
    view.setTextRunHook(customTextRunMaker());
}

// Drags with the left button from a point of one block to a point of another (global positions go through the
// pressed block, which holds the mouse as it would on screen).
void drag(QX_MdTextBlock *from, QPoint start, QX_MdTextBlock *to, QPoint end)
{
    QTest::mousePress(from, Qt::LeftButton, {}, start);
    const QPoint global = to->mapToGlobal(end);
    QMouseEvent move(QEvent::MouseMove, from->mapFromGlobal(global), global, Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(from, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, from->mapFromGlobal(global), global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(from, &release);
}

} // namespace

class TestMarkdownSelect : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        TestEnv::init();
        rootStore().reset();
    }
    void cleanup()
    {
        AudioNode::setWidgetFactory(AudioNode::WidgetFactory{});
        rootStore().reset();
    }

    void selectionRunsAcrossBlocks()
    {
        QX_MarkdownView view;
        view.resize(600, 500);
        view.setMarkdown(QStringLiteral("First paragraph.\n\n- item one\n- item two\n\n| key | value |\n|---|---|\n"
                                        "| a | b |\n\nLast paragraph."));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QList<QX_MdTextBlock *> blocks = view.textBlocks();
        QVERIFY(blocks.size() >= 7);
        QX_MdTextBlock *first = blocks.first();
        QX_MdTextBlock *last = blocks.last();
        QCOMPARE(last->plainText(), QStringLiteral("Last paragraph."));
        // from the middle of the first paragraph to the middle of the last one
        drag(first, QPoint(2, first->height() / 2), last, QPoint(last->width() - 2, last->height() / 2));
        for (QX_MdTextBlock *b : blocks)
            QVERIFY2(!b->selectedText().isEmpty(), qPrintable(b->plainText()));
        QGuiApplication::clipboard()->clear();
        first->setFocus();
        QTest::keySequence(first, QKeySequence::Copy);
        const QString copied = QGuiApplication::clipboard()->text();
        QVERIFY2(copied.startsWith(QStringLiteral("First paragraph.")), qPrintable(copied));
        for (const char *part : {"item one", "item two", "key", "value", "a", "b", "Last paragraph."})
            QVERIFY2(copied.contains(QLatin1String(part)), qPrintable(copied));
        QVERIFY(copied.indexOf(QStringLiteral("item two")) < copied.indexOf(QStringLiteral("Last")));

        // upwards: from the last paragraph back into the list
        QX_MdTextBlock *itemTwo = nullptr;
        for (QX_MdTextBlock *b : blocks)
            if (b->plainText() == QLatin1String("item two"))
                itemTwo = b;
        QVERIFY(itemTwo);
        drag(last, QPoint(1, last->height() / 2), itemTwo, QPoint(1, itemTwo->height() / 2));
        QVERIFY(first->selectedText().isEmpty()); // a new selection: the old one is gone
        QVERIFY(!itemTwo->selectedText().isEmpty());
        QVERIFY(last->selectedText().isEmpty() || last->selectedText().size() <= 1);
        QGuiApplication::clipboard()->clear();
        last->setFocus();
        QTest::keySequence(last, QKeySequence::Copy);
        QVERIFY(QGuiApplication::clipboard()->text().contains(QStringLiteral("item two")));
        QVERIFY(!QGuiApplication::clipboard()->text().contains(QStringLiteral("item one")));

        // a click without a drag clears it
        QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(2, 2));
        for (QX_MdTextBlock *b : blocks)
            QVERIFY(b->selectedText().isEmpty());
    }

    void attachmentLinesAfterAnHtmlLine_data()
    {
        QTest::addColumn<QString>("lines");
        QTest::newRow("audio, image, link")
            << QStringLiteral("<audio src=\"a.mp3\">\n![a.png](p.png)\n[doc.pdf](d.pdf)\n");
        QTest::newRow("audio, link, image")
            << QStringLiteral("<audio src=\"a.mp3\">\n[doc.pdf](d.pdf)\n![a.png](p.png)\n");
        QTest::newRow("image, audio, link")
            << QStringLiteral("![a.png](p.png)\n<audio src=\"a.mp3\">\n[doc.pdf](d.pdf)\n");
        QTest::newRow("link, audio, image")
            << QStringLiteral("[doc.pdf](d.pdf)\n<audio src=\"a.mp3\">\n![a.png](p.png)\n");
    }
    void attachmentLinesAfterAnHtmlLine()
    {
        QFETCH(QString, lines);
        // answers show pictures of the service or data addresses only: the picture is inline here
        lines.replace(QStringLiteral("(p.png)"), QStringLiteral("(data:image/png;base64,%1)")
                                                     .arg(QString::fromLatin1(
                                                         TestEnv::solidPng(2, 2, Qt::red).toBase64())));
        QStringList made;
        AudioNode::setWidgetFactory([&](const QString &url, int w, int h) -> QWidget * {
            made << QStringLiteral("%1 %2x%3").arg(url).arg(w).arg(h);
            return new QWidget;
        });
        QX_MarkdownView view;
        view.resize(600, 400);
        botPanelSetUp(view);
        view.setMarkdown(QStringLiteral("hello\n\n") + lines);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QStringList shown;
        int embeds = 0;
        bool linked = false;
        for (QX_MdTextBlock *b : view.textBlocks()) {
            shown << b->plainText();
            embeds += int(b->embeds().size());
            linked = linked || b->document()->toHtml().contains(QStringLiteral("d.pdf"));
        }
        const QString text = shown.join(QLatin1Char('|'));
        QVERIFY2(!text.contains(QStringLiteral("![")) && !text.contains(QStringLiteral("](")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("doc.pdf")), qPrintable(text));
        QVERIFY(linked);
        QCOMPARE(embeds, 2); // the player and the picture
        QTRY_COMPARE(made, QStringList{QStringLiteral("a.mp3 160x80")});
    }

    void playerOutlivesItsBox()
    {
        int made = 0;
        AudioNode::setWidgetFactory([&](const QString &, int, int) -> QWidget * {
            ++made;
            return new QWidget;
        });
        QWidget scope;
        scope.setProperty(AudioNode::kScopeProperty, true);
        scope.resize(600, 400);
        auto *view = new QX_MarkdownView(&scope);
        botPanelSetUp(*view);
        view->resize(600, 400);
        view->setMarkdown(QStringLiteral("Listen <audio src=\"a.mp3\"> and see $x^2$.\n"));
        scope.show();
        QVERIFY(QTest::qWaitForWindowExposed(&scope));
        QTRY_COMPARE(made, 1);
        auto *box = view->findChild<QWidget *>(QStringLiteral("audioBox"));
        QVERIFY(box);
        QPointer<QWidget> player = box->findChild<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(player);
        // its text block built again (a formula or a picture beside it arrived)
        view->textBlocks().first()->rebuild();
        QTRY_VERIFY(player && player->parentWidget() &&
                    player->parentWidget()->objectName() == QLatin1String("audioBox"));
        // the other look builds the view again
        rootStore().dispatch(ChangeThemeEvent());
        QTRY_VERIFY(player && player->parentWidget() && player->isVisible());
        QCOMPARE(made, 1);
        QCOMPARE(AudioNode::keptPlayerCount(&scope), 0);
        // gone from the text: it waits in its scope until the scope releases it
        view->setMarkdown(QStringLiteral("no player"));
        QTRY_COMPARE(AudioNode::keptPlayerCount(&scope), 1);
        QVERIFY(player && !player->isVisible());
        AudioNode::releaseKeptPlayers(&scope);
        QVERIFY(player.isNull());
    }
};

QTEST_MAIN(TestMarkdownSelect)
#include "tst_markdown_select.moc"
