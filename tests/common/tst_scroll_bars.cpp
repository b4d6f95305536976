// Every view that scrolls does so by the kit's thin bar in both looks, never by the platform's bevelled bar with
// arrows (light in the dark look): a row per view, built long enough to scroll, checked in light and dark and again
// after the look changes back and forth.
#include "app/qx_chat_messages.h"
#include "app/qx_kvd_audio.h"
#include "app/qx_privacy.h"
#include "app/transcript_blocks.h"
#include "common/qx_message_sendbar.h"
#include "common/qx_placeholder_page.h"
#include "common/qx_theme_style.h"
#include "support/screenshots.h"
#include "support/scroll_bar_look.h"
#include "support/test_env.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>

#include <functional>
#include <map>
#include <memory>

namespace {

// Checks one kind of scroll bar across many views, with a table that pairs each row name with a
// function building that view with more content than fits. The data step turns the table's keys
// into test rows, and the test looks the builder up again by the same key. A view is made only
// when its row runs, is shown, and then hands over its vertical bar. The look is switched on that
// one living widget, so a bar that keeps colours from an earlier look is found as well as one
// built wrong.
QString longText(int lines)
{
    QStringList out;
    for (int i = 0; i < lines; ++i)
        out << QStringLiteral("line %1 of a text longer than its view").arg(i);
    return out.join(QLatin1Char('\n'));
}

// A view built for a row: the window to show, and a function that finds its bar once the window is shown.
struct Built
{
    // Owns the whole view. The function below holds a plain pointer into it, so it may be called
    // only while this window lives.
    std::unique_ptr<QWidget> window;
    std::function<QScrollBar *()> bar;
};

using Builder = std::function<Built()>;

// Handed out by non-const reference because the pane is given the list's address. Static storage
// keeps that address good for longer than any pane built here.
QList<transcript::TranscriptBlock> &transcriptBlocks()
{
    static QList<transcript::TranscriptBlock> blocks = [] {
        QList<transcript::TranscriptBlock> list;
        for (int i = 0; i < 80; ++i) {
            transcript::TranscriptBlock block;
            block.spk = i % 2;
            transcript::BlockSentence sentence;
            sentence.text = QStringLiteral("Sentence %1 of a recording's transcript, long enough to wrap.").arg(i);
            // Block 2 runs from 2000 to 2900, so a gap of 100 stays before block 3 and no two
            // blocks overlap.
            sentence.begin_time = i * 1000;
            sentence.end_time = i * 1000 + 900;
            sentence.charStart = transcript::kBlockIndent;
            block.sentences << sentence;
            // The block holds a single sentence, so its span is that sentence's span.
            block.begin_time = sentence.begin_time;
            block.end_time = sentence.end_time;
            list << block;
        }
        return list;
    }();
    return blocks;
}

// The map is sorted by key, so rows run in alphabetical order and not as written here. Each call
// of a builder makes a new widget, so rows share none.
const std::map<QString, Builder> &builders()
{
    static const std::map<QString, Builder> rows = {
        {QStringLiteral("chat conversation"),
         [] {
             // The last callback gives 48 for each row, the same as the label's fixed height.
             // Sixty rows come to 2880 pixels against a view 300 high.
             auto *list = new ChatMessageList([] { return 60; },
                                              [](QWidget *context, int row) -> QWidget * {
                                                  auto *label = new QLabel(QStringLiteral("row %1").arg(row), context);
                                                  label->setFixedHeight(48);
                                                  return label;
                                              },
                                              [](int, int) { return 48; });
             list->resize(400, 300);
             list->reset();
             return Built{std::unique_ptr<QWidget>(list), [list] { return list->verticalScrollBar(); }};
         }},
        {QStringLiteral("recording transcript"),
         [] {
             auto *pane = new KVD_TranscriptPane;
             pane->resize(400, 300);
             pane->setBlocks(&transcriptBlocks(), QStringLiteral("00:00:00"));
             return Built{std::unique_ptr<QWidget>(pane), [pane] { return pane->verticalScrollBar(); }};
         }},
        {QStringLiteral("privacy terms"),
         [] {
             auto *page = new QX_ChatPrivacy(nullptr);
             // Found by object name, so the name here and the one the page sets must stay the
             // same.
             auto *view = page->findChild<QTextBrowser *>(QStringLiteral("privacyText"));
             // Replaces whatever text the page had, so that the row scrolls however short the real
             // terms are.
             view->setPlainText(longText(200));
             page->resize(400, 400);
             return Built{std::unique_ptr<QWidget>(page), [view] { return view->verticalScrollBar(); }};
         }},
        {QStringLiteral("message bar field"),
         [] {
             auto *bar = new QX_MessageBar({}, QStringLiteral("hint"), [](QString) {});
             bar->resize(400, 200);
             bar->textField()->setPlainText(longText(40));
             QPlainTextEdit *field = bar->textField();
             return Built{std::unique_ptr<QWidget>(bar), [field] { return field->verticalScrollBar(); }};
         }},
        {QStringLiteral("kit text field"),
         [] {
             auto *field = new QPlainTextEdit(longText(60));
             qx_style::applyField(field);
             field->resize(300, 120);
             return Built{std::unique_ptr<QWidget>(field), [field] { return field->verticalScrollBar(); }};
         }},
        {QStringLiteral("page menu"),
         [] {
             auto *frame = new QX_StubMenuFrame;
             for (int i = 0; i < 40; ++i)
                 frame->addEntry(i, QStringLiteral("entry %1").arg(i), {});
             frame->resize(600, 300);
             auto *scroll = frame->findChild<QScrollArea *>();
             return Built{std::unique_ptr<QWidget>(frame), [scroll] { return scroll->verticalScrollBar(); }};
         }},
        {QStringLiteral("kit scroll area"),
         [] {
             auto *area = new QScrollArea;
             auto *content = new QLabel(longText(120));
             // The area is not set to resize its widget, so the label keeps the height of its 120
             // lines and runs past the 200 pixels of the area.
             area->setWidget(content);
             qx_style::applyScrollArea(area);
             area->resize(300, 200);
             return Built{std::unique_ptr<QWidget>(area), [area] { return area->verticalScrollBar(); }};
         }},
    };
    return rows;
}

} // namespace

class TestScrollBars : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestEnv::init(); }

    void kitBarInBothLooks_data()
    {
        QTest::addColumn<QString>("view");
        for (const auto &row : builders())
            QTest::newRow(qPrintable(row.first)) << row.first;
    }

    void kitBarInBothLooks()
    {
        QFETCH(QString, view);
        // A failed check returns from the slot early, and this still puts the light look back for
        // the next row. Declared before the view, it runs after the view is destroyed.
        const auto back = qScopeGuard([] { Screenshots::setTheme(false); });
        // Set before the view is built, so the first check sees a bar made in the dark look and
        // not one switched to it.
        Screenshots::setTheme(true);
        Built built = builders().at(view)();
        built.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(built.window.get()));
        QScrollBar *bar = built.bar();
        QVERIFY(bar);
        QTRY_VERIFY2(bar->isVisible(), "the view does not scroll");
        // A bar set to show at all times would be visible even with nothing to scroll. A range
        // above zero proves that the content overflows.
        QVERIFY(bar->maximum() > 0);
        // The first value repeats the look the view was built in, and the other three are real
        // changes, covering both directions.
        for (const bool dark : {true, false, true, false}) {
            Screenshots::setTheme(dark);
            QTest::qWait(20);
            // An empty text means that the bar is right. Otherwise it says what is wrong and goes
            // into the failure message after the look's name.
            const QString fault = kitBarFault(bar, dark);
            QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("%1 look: ").arg(dark ? "dark" : "light") + fault));
        }
    }
};

QTEST_MAIN(TestScrollBars)
#include "tst_scroll_bars.moc"
