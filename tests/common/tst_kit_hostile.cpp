// The kit against hostile input and widgets that go away under the user: a context menu over an answer that is
// rebuilt, an overlay destroyed while awaited, pictures of other hosts in answers, very long service texts, links in
// the privacy terms.
#include "app/qx_privacy.h"
#include "client/app_globals.h"
#include "client/qx_api.h"
#include "common/qx_elided_label.h"
#include "common/qx_overlay.h"
#include "markdown_custom/qx_markdown_nodes.h"
#include "markdown_custom/qx_markdown_view.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QMenu>
#include <QTextBrowser>
#include <QtTest>

// Takes the addresses the program asks the system to open.
class LinkCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};

class TestKitHostile : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        TestEnv::init();
        fx = std::make_unique<StandinFixture>();
        fx->pointAppAtStandin();
    }

    // The menu of an answer's text has no loop of its own: when the streamed answer rebuilds (frees) the text
    // block while the menu is open, the menu goes with it and nothing returns into the freed block.
    void contextMenuSurvivesARebuild()
    {
        auto *view = new QX_MarkdownView;
        view->resize(400, 200);
        view->setMarkdown(QStringLiteral("An answer that is still streaming"));
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view));
        QVERIFY(!view->textBlocks().empty());
        QX_MdTextBlock *block = view->textBlocks().front();
        // the next piece of the answer rebuilds the text while the menu is open, freeing the block
        QPointer<QX_MdTextBlock> doomed(block);
        QTimer::singleShot(200, view, [doomed]() { delete doomed.data(); });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), block->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(block, &event);
        QPointer<QMenu> menu;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *m = qobject_cast<QMenu *>(w); m && m->isVisible())
                menu = m;
        QVERIFY(menu);
        QTest::qWait(400);
        QVERIFY(!menu); // went with the block
        delete view;
    }

    // An overlay destroyed instead of closed still ends the await, without a result.
    void destroyedOverlayEndsItsAwait()
    {
        QWidget window;
        window.resize(400, 300);
        window.show();
        auto *dialog = new QX_OverlayDialog(&window, true);
        dialog->open();
        bool done = false;
        QVariant got(42);
        [](QX_OverlayDialog *d, bool *done, QVariant *got) -> QCoro::Task<> {
            *got = co_await d->result();
            *done = true;
        }(dialog, &done, &got);
        delete dialog;
        QVERIFY(TestEnv::waitUntil([&]() { return done; }, 2000));
        QVERIFY(!got.isValid());
    }

    void picturesLoadOnlyFromTheService_data()
    {
        QTest::addColumn<QString>("src");
        QTest::addColumn<bool>("loads");
        QTest::newRow("the service host") << QStringLiteral("https://api.service.test/img/a.png") << true;
        QTest::newRow("a host of the service's domain") << QStringLiteral("https://cdn.lumora.example.com/a.png")
                                                        << true;
        QTest::newRow("a look-alike domain") << QStringLiteral("https://evillumora.example.com/a.png") << false;
        QTest::newRow("another host") << QStringLiteral("https://collector.example.net/p.png?chat=secret") << false;
        QTest::newRow("the service host on another port") << QStringLiteral("https://api.service.test:9/a.png")
                                                          << false;
        QTest::newRow("a data address") << QStringLiteral("data:image/png;base64,iVBORw0KGgo=") << true;
        QTest::newRow("a local file") << QStringLiteral("file:///etc/passwd") << false;
    }
    void picturesLoadOnlyFromTheService()
    {
        QFETCH(QString, src);
        QFETCH(bool, loads);
        TestEnv::ScopedSetting domain("PRODUCTION_DOMAIN", "lumora.example.com");
        TestEnv::ScopedSetting production("PRODUCTION_HOST", "api.lumora.example.com");
        TestEnv::ScopedSetting debug("DEBUG_HOST", "debug.lumora.example.com");
        const QString before = serverHost;
        serverHost = QStringLiteral("api.service.test");
        QCOMPARE(markdownPictureLoadsItself(src), loads);
        serverHost = before;
    }

    // A picture of another host in an answer makes no request: it shows as a link with its address.
    void foreignPictureShowsAsALink()
    {
        // the stand-in is the production host of the tests: here the service is elsewhere
        TestEnv::ScopedSetting domain("PRODUCTION_DOMAIN", "lumora.example.com");
        TestEnv::ScopedSetting production("PRODUCTION_HOST", "api.lumora.example.com");
        TestEnv::ScopedSetting debug("DEBUG_HOST", "debug.lumora.example.com");
        const QString before = serverHost;
        serverHost = QStringLiteral("api.service.test");
        fx->standin().clearLog();
        const QString src = fx->scheme() + QStringLiteral("://") + fx->host() + QStringLiteral("/img/leak.png?c=1");
        QX_MarkdownView view;
        view.resize(500, 200);
        view.setMarkdown(QStringLiteral("Look: ![cat](%1)").arg(src));
        view.show();
        QTest::qWait(300);
        serverHost = before;
        QVERIFY(fx->standin().requestsTo(QStringLiteral("/img/leak.png")).isEmpty());
        QString shown;
        for (QX_MdTextBlock *block : view.textBlocks())
            shown += block->plainText();
        QVERIFY2(shown.contains(src), qPrintable(shown));
    }

    // The picture cache keeps a bounded number of pictures however many answers show.
    void pictureCacheIsBounded()
    {
        const QByteArray png = TestEnv::solidPng(2, 2, Qt::red).toBase64();
        QX_MarkdownView view;
        view.resize(500, 200);
        QString markdown;
        for (int i = 0; i < 400; ++i)
            markdown += QStringLiteral("![p](data:image/png;base64,%1#%2) ").arg(QString::fromLatin1(png)).arg(i);
        view.setMarkdown(markdown);
        view.show();
        QTest::qWait(100);
        QVERIFY2(markdownPictureCacheCount() <= 256, qPrintable(QString::number(markdownPictureCacheCount())));
    }

    // A service text of a megabyte in a label never widens the window.
    void longServiceTextKeepsTheWindow()
    {
        QWidget window;
        auto *row = new QHBoxLayout(&window);
        auto *label = new QX_ElidedLabel(QString(1 << 20, QLatin1Char('W')), &window);
        row->addWidget(label);
        window.resize(400, 60);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
        QVERIFY2(window.width() <= 500, qPrintable(QString::number(window.width())));
        QVERIFY(label->sizeHint().width() <= 500);
        QVERIFY(label->text().endsWith(QChar(0x2026)));
        QCOMPARE(label->fullText().size(), 1 << 20);
        // a short text shows whole
        label->setFullText(QStringLiteral("演示用户"));
        QCOMPARE(label->text(), QStringLiteral("演示用户"));
    }

    // A link in the privacy terms opens outside; the terms stay in the view.
    void privacyLinksDoNotReplaceTheTerms()
    {
        Tovik_API api(fx->host());
        runTask(api.initialized());
        api.privacyText = QStringLiteral("# Terms\n\nRead [the details](https://other.example/terms) here.");
        QX_ChatPrivacy page(&api);
        page.resize(500, 400);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTextBrowser *view = page.textView();
        const QString before = view->toPlainText();
        // click in the middle of the link's text
        QTextCursor cursor = view->document()->find(QStringLiteral("the details"));
        QVERIFY(!cursor.isNull());
        cursor.setPosition(cursor.selectionStart() + 3);
        const QPoint at = view->cursorRect(cursor).center();
        LinkCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        QTest::qWait(100);
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QCOMPARE(catcher.opened, QList<QUrl>{QUrl(QStringLiteral("https://other.example/terms"))});
        QCOMPARE(view->toPlainText(), before);
        QVERIFY(view->source().isEmpty());
    }

private:
    std::unique_ptr<StandinFixture> fx;
};

QTEST_MAIN(TestKitHostile)
#include "tst_kit_hostile.moc"
