// The chat bubble: its side, its tail, its width limits and its painted shape.
#include "common/qx_bubble_text.h"
#include "support/test_env.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

namespace {
// The shape painted on a transparent image of the bubble area's size.
QImage paintShape(bool sender, bool tail, QSize size)
{
    QImage img(size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    SpecialChatBubbleThree(Qt::red, Qt::AlignTop | (sender ? Qt::AlignRight : Qt::AlignLeft), tail).paint(p, size);
    return img;
}
bool filled(const QImage &img, int x, int y)
{
    return qAlpha(img.pixel(x, y)) > 200;
}
bool clear(const QImage &img, int x, int y)
{
    return qAlpha(img.pixel(x, y)) < 30;
}
QLabel *textLabel(const QString &text)
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    QFont f = label->font();
    f.setPixelSize(16);
    label->setFont(f);
    return label;
}
} // namespace

class TestBubble : public QObject
{
    Q_OBJECT
    std::unique_ptr<QWidget> m_window;
    QVBoxLayout *m_column = nullptr;

    QX_Text_Bubble *addBubble(bool sender, QWidget *child, bool tail = true)
    {
        auto *bubble = new QX_Text_Bubble(sender, child, Qt::green, tail);
        m_column->insertWidget(m_column->count() - 1, bubble);
        return bubble;
    }

private slots:
    void initTestCase() { TestEnv::init(); }

    void init()
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(1000, 600);
        m_column = new QVBoxLayout(m_window.get());
        m_column->setContentsMargins(0, 0, 0, 0);
        m_column->addStretch(1);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void cleanup() { m_window.reset(); }

    void shape_data()
    {
        QTest::addColumn<bool>("sender");
        QTest::newRow("sender") << true;
        QTest::newRow("other side") << false;
    }
    void shape()
    {
        QFETCH(bool, sender);
        const QSize size(200, 80);
        const QImage img = paintShape(sender, true, size);
        const int w = size.width(), h = size.height();
        // the body's middle is coloured, the outside of the rounded top corners is not
        QVERIFY(filled(img, w / 2, h / 2));
        QVERIFY(clear(img, 1, 1));
        QVERIFY(clear(img, w - 2, 1));
        // the tail reaches the bottom corner on its side, 10 px outside the body's edge; the other bottom corner is
        // rounded
        const SpecialChatBubbleThree painter(Qt::red, Qt::AlignTop | (sender ? Qt::AlignRight : Qt::AlignLeft));
        QCOMPARE(painter.path(size).boundingRect(), QRectF(0, 0, w, h));
        const int tailX = sender ? w - 9 : 9; // just outside the body's side edge
        const int sideX = sender ? w - 5 : 5; // beside the body, above the tail
        const int otherCorner = sender ? 1 : w - 2;
        QVERIFY(filled(img, tailX, h - 5));
        QVERIFY(clear(img, sideX, h - 20));
        QVERIFY(clear(img, otherCorner, h - 1));
        // without a tail nothing lies outside the body's side edge
        const QImage plain = paintShape(sender, false, size);
        QVERIFY(clear(plain, tailX, h - 5));
        QVERIFY(filled(plain, w / 2, h / 2));
    }

    void sideAndMargins_data()
    {
        QTest::addColumn<bool>("sender");
        QTest::newRow("sender") << true;
        QTest::newRow("other side") << false;
    }
    void sideAndMargins()
    {
        QFETCH(bool, sender);
        auto *child = new QWidget;
        child->setFixedSize(100, 30);
        QX_Text_Bubble *bubble = addBubble(sender, child);
        QTRY_VERIFY(bubble->width() == 1000);
        const QRect area = bubble->bubbleRect();
        // content box = child + 4 px on each side; area = box + 7 and 17 (tail side)
        QCOMPARE(area.width(), 100 + 8 + 7 + 17);
        QCOMPARE(area.height(), 30 + 14);
        QCOMPARE(area.top(), 2);
        if (sender)
            QCOMPARE(area.right(), bubble->width() - 8 - 1);
        else
            QCOMPARE(area.left(), 8);
        const QRect c = bubble->childRect();
        QCOMPARE(c.left() - area.left(), sender ? 7 + 4 : 17 + 4);
        QCOMPARE(c.top() - area.top(), 7);
        QCOMPARE(child->geometry(), c);
    }

    void shortTextHugsItsContent()
    {
        QLabel *label = textLabel(QStringLiteral("hi"));
        QX_Text_Bubble *bubble = addBubble(false, label);
        QTRY_VERIFY(bubble->isVisible());
        const int textWidth = QFontMetrics(label->font()).horizontalAdvance(QStringLiteral("hi"));
        QVERIFY(bubble->bubbleRect().width() <= textWidth + 8 + 24 + 4);
        QCOMPARE(label->height(), label->heightForWidth(label->width()));
    }

    void longTextWrapsWithinSeventyPercent()
    {
        QLabel *label = textLabel(QString(QStringLiteral("a long message that wraps ")).repeated(30));
        QX_Text_Bubble *bubble = addBubble(true, label);
        QTRY_VERIFY(bubble->isVisible());
        // the content box (child + 8) is 70 % of the window's width
        QCOMPARE(bubble->maxContentWidth(), 700);
        QCOMPARE(bubble->childRect().width() + 8, 700);
        QVERIFY(label->height() > 2 * QFontMetrics(label->font()).height());
        // a narrower window narrows the bubble
        m_window->resize(600, 600);
        QTRY_COMPARE(bubble->childRect().width() + 8, 420);
        QTRY_COMPARE(label->width(), 420 - 8);
    }

    // A shown bubble left alone paints no more: measuring a word-wrapping label lays its text out again and asks for
    // a repaint, which once came back through the bubble's paint for as long as the page was open.
    void restsWhenLeftAlone_data()
    {
        QTest::addColumn<bool>("selectable");
        QTest::addColumn<bool>("sender");
        QTest::newRow("selectable, other side") << true << false;
        QTest::newRow("selectable, sender") << true << true;
        QTest::newRow("plain") << false << false;
    }
    void restsWhenLeftAlone()
    {
        QFETCH(bool, selectable);
        QFETCH(bool, sender);
        QLabel *label = textLabel(QString(QStringLiteral("一条会换行的消息 a message that wraps ")).repeated(12));
        if (selectable)
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        QX_Text_Bubble *bubble = addBubble(sender, label);
        QTRY_VERIFY(bubble->isVisible() && label->height() > 0);
        struct PaintCount : QObject
        {
            int paints = 0;
            bool eventFilter(QObject *, QEvent *event) override
            {
                paints += event->type() == QEvent::Paint ? 1 : 0;
                return false;
            }
        } count;
        bubble->installEventFilter(&count);
        QTest::qWait(300); // the first frames
        count.paints = 0;
        QTest::qWait(500);
        QVERIFY2(count.paints == 0,
                 qPrintable(QStringLiteral("the bubble painted %1 times while left alone").arg(count.paints)));
        // a resize still lays it out and paints it anew
        m_window->resize(700, 600);
        QTRY_VERIFY(count.paints > 0);
        QTRY_COMPARE(label->height(), label->heightForWidth(label->width()));
        QCOMPARE(label->geometry(), bubble->childRect());
    }
};

QTEST_MAIN(TestBubble)
#include "tst_bubble.moc"
