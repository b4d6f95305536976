// The chat input bar: what the send icon and the keys send, what stays in the field, and how the field grows.
#include "common/qx_message_sendbar.h"
#include "common/qx_icon_button.h"
#include "support/test_env.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>

namespace {
// Delivers a key press, and for a non-repeat also its release, straight to the target. sendEvent
// is synchronous, so the field and m_sent can be checked as soon as this returns. A repeat gets
// the press alone, as from a key that is still held down.
void sendKey(QWidget *target, int key, Qt::KeyboardModifiers modifiers, bool autoRepeat = false)
{
    // Both Enter keys carry "\r" as their text, as a real keyboard event does; other keys carry a
    // null text.
    const QString text = (key == Qt::Key_Return || key == Qt::Key_Enter) ? QStringLiteral("\r") : QString();
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text, autoRepeat);
    QApplication::sendEvent(target, &press);
    if (!autoRepeat) {
        QKeyEvent release(QEvent::KeyRelease, key, modifiers, text, false);
        QApplication::sendEvent(target, &release);
    }
}
} // namespace

class TestMessageBar : public QObject
{
    Q_OBJECT
    std::unique_ptr<QX_MessageBar> m_bar;
    // What the bar handed to its callback, in order. init() clears it, so one data row never sees
    // the texts of another.
    QStringList m_sent;

private slots:
    void initTestCase() { TestEnv::init(); }

    void init()
    {
        m_sent.clear();
        m_bar = std::make_unique<QX_MessageBar>(QList<QWidget *>{new QLabel("a"), new QLabel("b")},
                                                QStringLiteral("Please enter text"),
                                                [this](QString text) { m_sent << text; });
        m_bar->resize(600, 80);
        m_bar->show();
        // The geometry checks and mouse clicks need a window that is laid out and on screen, so
        // the test body must not start before this.
        QVERIFY(QTest::qWaitForWindowExposed(m_bar.get()));
        m_bar->textField()->setFocus();
    }
    void cleanup() { m_bar.reset(); }

    void layoutAndHint()
    {
        QCOMPARE(m_bar->textField()->placeholderText(), QStringLiteral("Please enter text"));
        // the actions stand in order before the field, the send icon after it
        QCOMPARE(m_bar->actions.size(), 2);
        QVERIFY(m_bar->actions[0]->geometry().right() < m_bar->actions[1]->geometry().left());
        QVERIFY(m_bar->actions[1]->geometry().right() < m_bar->textField()->geometry().left());
        // QRect::right() is the last pixel inside the rectangle, so this asks for at least 15 free
        // pixels: a field whose last pixel is 500 needs the icon at 516 or further right.
        QVERIFY(m_bar->textField()->geometry().right() + 16 <= m_bar->sendButton()->geometry().left());
        QCOMPARE(m_bar->sendButton()->size(), QSize(24, 24));
    }

    void blankIsNotSent_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("viaEnter");
        QTest::newRow("spaces, icon") << QStringLiteral("   ") << false;
        QTest::newRow("spaces, enter") << QStringLiteral("   ") << true;
        QTest::newRow("line breaks, icon") << QStringLiteral("\n \n\t") << false;
        QTest::newRow("line breaks, enter") << QStringLiteral("\n \n\t") << true;
        QTest::newRow("empty, enter") << QString() << true;
    }
    void blankIsNotSent()
    {
        QFETCH(QString, text);
        QFETCH(bool, viaEnter);
        m_bar->textField()->setPlainText(text);
        if (viaEnter)
            sendKey(m_bar->textField(), Qt::Key_Return, Qt::NoModifier);
        else
            QTest::mouseClick(m_bar->sendButton(), Qt::LeftButton);
        QVERIFY(m_sent.isEmpty());
        // The blank text has to stay exactly as it was, neither trimmed nor cleared. On the Enter
        // rows this also shows that no line break was added: "   " must not become "   \n".
        QCOMPARE(m_bar->textField()->toPlainText(), text);
    }

    void trimmedTextIsSentAndFieldEmptied_data()
    {
        QTest::addColumn<bool>("viaEnter");
        QTest::newRow("icon") << false;
        QTest::newRow("enter") << true;
    }
    void trimmedTextIsSentAndFieldEmptied()
    {
        QFETCH(bool, viaEnter);
        // Four blank characters stand before the words and four after, line breaks among them. The
        // 19 characters shrink to the 11 of "hello world", whose inner space stays.
        m_bar->textField()->setPlainText(QStringLiteral("  \n hello world \n  "));
        if (viaEnter)
            sendKey(m_bar->textField(), Qt::Key_Return, Qt::NoModifier);
        else
            QTest::mouseClick(m_bar->sendButton(), Qt::LeftButton);
        QCOMPARE(m_sent, QStringList{QStringLiteral("hello world")});
        // the Enter that sent leaves no line break behind
        QCOMPARE(m_bar->textField()->toPlainText(), QString());
    }

    void otherEntersOnlyBreakTheLine_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("shift+enter") << int(Qt::Key_Return) << int(Qt::ShiftModifier);
        QTest::newRow("keypad enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    }
    void otherEntersOnlyBreakTheLine()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        m_bar->textField()->setPlainText(QStringLiteral("line"));
        // setPlainText() leaves the cursor at the start. Without this move the break would land
        // before the word and give "\nline".
        m_bar->textField()->moveCursor(QTextCursor::End);
        sendKey(m_bar->textField(), key, Qt::KeyboardModifiers(modifiers));
        QVERIFY(m_sent.isEmpty());
        // the field got its line break
        QCOMPARE(m_bar->textField()->toPlainText(), QStringLiteral("line\n"));
    }

    void heldEnterSendsOnce()
    {
        m_bar->textField()->setPlainText(QStringLiteral("once"));
        // This first press sends and empties the field. The five repeats that follow must neither
        // send again nor leave line breaks in the empty field.
        sendKey(m_bar->textField(), Qt::Key_Return, Qt::NoModifier, false);
        for (int i = 0; i < 5; ++i)
            sendKey(m_bar->textField(), Qt::Key_Return, Qt::NoModifier, true);
        QCOMPARE(m_sent, QStringList{QStringLiteral("once")});
        QCOMPARE(m_bar->textField()->toPlainText(), QString());
    }

    // Heights are compared with one another, not with pixel counts, because the height of a line
    // depends on the font.
    void fieldGrowsToThreeLines()
    {
        QPlainTextEdit *field = m_bar->textField();
        const int one = field->height();
        field->setPlainText(QStringLiteral("1\n2"));
        QTRY_VERIFY(field->height() > one);
        const int two = field->height();
        field->setPlainText(QStringLiteral("1\n2\n3"));
        QTRY_VERIFY(field->height() > two);
        const int three = field->height();
        field->setPlainText(QStringLiteral("1\n2\n3\n4\n5\n6"));
        // Here no change is expected, so there is no condition to poll for. The short wait gives a
        // wrong growth past three lines time to happen before the comparison.
        QTest::qWait(20);
        QCOMPARE(field->height(), three);
        field->clear();
        QTRY_COMPARE(field->height(), one);
    }

    void newBarStartsEmpty()
    {
        // The existing bar holds text while the second one is built, so a text shared between bars
        // would show up in the new field.
        m_bar->textField()->setPlainText(QStringLiteral("typed"));
        QX_MessageBar other({}, QStringLiteral("hint"), {});
        QCOMPARE(other.textField()->toPlainText(), QString());
    }
};

QTEST_MAIN(TestMessageBar)
#include "tst_message_bar.moc"
