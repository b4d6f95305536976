// Outside text on labels and tool tips shows as written: markup stays literal and an <img src=file:...> reads no
// file, through the kit's helpers and, for a label or tool tip that went around them, through the guard the
// application puts in place by itself; a rich text document for outside HTML reads no local file. A FIFO stands for the
// file: opening it for reading blocks until a writer comes, so a watcher thread that finds a reader on it tells that
// the GUI thread tried to read the picture (and lets it go on).
#include "common/qx_elided_label.h"
#include "common/qx_plain_text.h"
#include "common/qx_safe_text_document.h"
#include "support/test_env.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QToolTip>
#include <QtTest>
#include <atomic>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// A FIFO and a thread that watches for a reader on it until stopped.
class FifoWatch
{
public:
    explicit FifoWatch(const QString &path) : m_path(path.toLocal8Bit())
    {
        m_ok = ::mkfifo(m_path.constData(), 0600) == 0;
        m_thread = std::thread([this] {
            while (!m_stop) {
                // a non-blocking open for writing succeeds only while someone has the FIFO open for reading
                const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    m_opened = true;
                    ::close(fd); // the reader sees the end of the file and goes on
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    ~FifoWatch()
    {
        m_stop = true;
        m_thread.join();
    }
    bool ok() const { return m_ok; }
    bool opened() const { return m_opened; }

private:
    QByteArray m_path;
    bool m_ok = false;
    std::atomic_bool m_stop{false};
    std::atomic_bool m_opened{false};
    std::thread m_thread;
};

// What a rich-text tool tip shows, as text.
QString shownText(const QString &tip)
{
    return Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
}

// Hovers a widget and returns the text of the tool tip that comes up.
QString hoverToolTip(QWidget *w)
{
    QToolTip::hideText();
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), w->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(w, &help);
    QCoreApplication::processEvents();
    return QToolTip::text();
}

} // namespace

class TestPlainText : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        TestEnv::init();
        QVERIFY(dir.isValid());
        QVERIFY(qx::plainTextGuardInstalled());
    }

    void labelsShowMarkupLiterally_data();
    void labelsShowMarkupLiterally();
    void ownRichTextStaysRich();
    void toolTipsShowMarkupLiterally_data();
    void toolTipsShowMarkupLiterally();
    void richTextReadsNoLocalFile();

private:
    // Shows in a window the widget `make` builds for a markup text (a picture named by a FIFO's path, then `tail`),
    // lets `check` look at what it shows, and fails when `reader` opened the picture's file.
    void showsPictureMarkup(const QString &tail, const char *reader,
                            const std::function<QWidget *(const QString &text, QWidget *window)> &make,
                            const std::function<void(QWidget *w, const QString &text)> &check);

    QTemporaryDir dir;
    int fifos = 0;
    QString fifoPath() { return dir.filePath(QStringLiteral("picture%1.png").arg(++fifos)); }
};

void TestPlainText::showsPictureMarkup(const QString &tail, const char *reader,
                                       const std::function<QWidget *(const QString &, QWidget *)> &make,
                                       const std::function<void(QWidget *, const QString &)> &check)
{
    const QString fifo = fifoPath();
    FifoWatch watch(fifo);
    QVERIFY(watch.ok());
    const QString text = QStringLiteral("<img src='file://%1'> ").arg(fifo) + tail;
    QWidget window;
    window.resize(600, 100);
    QWidget *w = make(text, &window);
    QVERIFY(w);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    check(w, text);
    if (QTest::currentTestFailed())
        return;
    QTest::qWait(50);
    QVERIFY2(!watch.opened(), qPrintable(QStringLiteral("%1 read the picture's file").arg(QLatin1String(reader))));
}

void TestPlainText::labelsShowMarkupLiterally_data()
{
    QTest::addColumn<int>("way");
    QTest::newRow("plainLabel") << 0;
    QTest::newRow("setPlainText on a label") << 1;
    QTest::newRow("elided label") << 2;
    QTest::newRow("a bare QLabel (the guard)") << 3;
    QTest::newRow("a bare QLabel whose text comes after it is shown") << 4;
}

void TestPlainText::labelsShowMarkupLiterally()
{
    QFETCH(int, way);
    showsPictureMarkup(
        QStringLiteral("<b>x</b>"), "the label",
        [way](const QString &text, QWidget *window) {
            QLabel *label = nullptr;
            switch (way) {
            case 0:
                label = qx::plainLabel(text, window);
                break;
            case 1:
                label = new QLabel(window);
                qx::setPlainText(label, text);
                break;
            case 2:
                label = new QX_ElidedLabel(text, window);
                break;
            case 3:
                label = new QLabel(text, window);
                break;
            case 4:
                label = new QLabel(window);
                break;
            }
            label->resize(580, 40);
            return label;
        },
        [way](QWidget *w, const QString &text) {
            auto *label = static_cast<QLabel *>(w);
            if (way == 4)
                label->setText(text);
            (void)label->sizeHint();
            label->window()->grab();
            QCOMPARE(label->textFormat(), Qt::PlainText);
            if (auto *elided = qobject_cast<QX_ElidedLabel *>(label))
                QCOMPARE(elided->fullText(), text);
            else
                QCOMPARE(label->text(), text);
        });
}

void TestPlainText::ownRichTextStaysRich()
{
    QWidget window;
    auto *label = new QLabel(&window);
    qx::setOwnRichText(label, QStringLiteral("<a href=\"#x\">link</a>"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(label->textFormat(), Qt::RichText);
}

void TestPlainText::toolTipsShowMarkupLiterally_data()
{
    QTest::addColumn<int>("way");
    QTest::newRow("setPlainToolTip") << 0;
    QTest::newRow("elided label") << 1;
    QTest::newRow("a bare setToolTip (the guard)") << 2;
}

void TestPlainText::toolTipsShowMarkupLiterally()
{
    QFETCH(int, way);
    showsPictureMarkup(
        QStringLiteral("<b>x</b> & y"), "the tool tip",
        [way](const QString &text, QWidget *window) {
            QWidget *w = nullptr;
            switch (way) {
            case 0:
                w = new QWidget(window);
                qx::setPlainToolTip(w, text);
                break;
            case 1:
                w = new QX_ElidedLabel(text, window);
                break;
            case 2:
                w = new QWidget(window);
                w->setToolTip(text);
                break;
            }
            w->resize(200, 40);
            return w;
        },
        [way](QWidget *w, const QString &text) {
            if (way == 0)
                QCOMPARE(w->toolTip(), text); // kept as given
            const QString tip = hoverToolTip(w);
            QCOMPARE(shownText(tip).simplified(), text.simplified());
        });
    QToolTip::hideText();
    // an empty text gives no tool tip
    QVERIFY(qx::escapedToolTip(QString()).isEmpty());
}

void TestPlainText::richTextReadsNoLocalFile()
{
    // a document that may hold outside HTML: a picture or style sheet named by a local path is not read (a plain
    // QTextDocument reads them in loadResource, before any resource provider is asked)
    const QString fifo = fifoPath();
    FifoWatch watch(fifo);
    QVERIFY(watch.ok());
    const QString sheet = dir.filePath(QStringLiteral("sheet.css"));
    FifoWatch sheetWatch(sheet);
    QVERIFY(sheetWatch.ok());
    qx::SafeTextDocument doc;
    doc.setHtml(QStringLiteral("<html><head><link rel='stylesheet' type='text/css' href='%2'></head><body>"
                               "<img src='file://%1' width=10 height=10><img src='%1'></body></html>")
                    .arg(fifo, sheet));
    doc.setTextWidth(300);
    (void)doc.size();
    QImage image(320, 100, QImage::Format_ARGB32);
    QPainter painter(&image);
    doc.drawContents(&painter);
    painter.end();
    QTest::qWait(50);
    QVERIFY2(!watch.opened(), "the document read the picture's file");
    QVERIFY2(!sheetWatch.opened(), "the document read the style sheet's file");
}

QTEST_MAIN(TestPlainText)
#include "tst_plain_text.moc"
