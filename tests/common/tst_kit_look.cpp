// The kit's look in both palettes: the popup's shadow and edge, the toast's edge, the switch, the player's room for
// its duration, the message bar, link colours on the chat bubbles; and pictures of the popup and a toast.
#include "common/qx_common.h"
#include "common/qx_message_sendbar.h"
#include "common/qx_popupwindow.h"
#include "common/qx_switch.h"
#include "common/qx_theme_style.h"
#include "common/qx_toast.h"
#include "markdown_custom/qx_markdown_nodes.h"
#include "qx_widget/qx_audio_player.h"
#include "qx_widget/qx_player_widget.h"
#include "state/root_state.h"
#include "support/colour_contrast.h"
#include "support/screenshots.h"
#include "support/test_env.h"
#include "tone.h"

#include <QCheckBox>
#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

namespace {

int distance(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
}

// A window in the palette's background, as pages draw it.
std::unique_ptr<QWidget> frame(QSize size)
{
    auto w = std::make_unique<QWidget>();
    w->resize(size);
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, qx_theme::theme().backgroundColor);
    w->setPalette(pal);
    w->show();
    return w;
}

} // namespace

class TestKitLook : public QObject
{
    Q_OBJECT
    QTemporaryDir m_tmp;

private slots:
    void initTestCase() { TestEnv::init(); }
    void cleanup()
    {
        hidePopupMenu();
        TestEnv::waitUntil([] { return popupMenuLayer() == nullptr; }, 3000);
        for (QX_Toast *t : QX_Toast::openToasts())
            t->close();
        Screenshots::setTheme(false);
    }

    void popupShadowAndEdge_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void popupShadowAndEdge()
    {
        QFETCH(bool, dark);
        Screenshots::setTheme(dark);
        const qx_theme_color &c = qx_theme::theme();
        auto w = frame({700, 360});
        auto *anchor = new QLabel(QStringLiteral("KVD pen"), w.get());
        anchor->setGeometry(420, 20, 100, 30);
        anchor->show();
        auto *content = new QWidget;
        content->setFixedHeight(150);
        auto *l = new QVBoxLayout(content);
        l->addWidget(new QLabel(QStringLiteral("Device: 860000000000001")));
        showPopupMenu(w.get(), anchor, content);
        QWidget *popup = popupMenuLayer()->findChild<QWidget *>(QStringLiteral("popupMenu"));
        QVERIFY(TestEnv::waitUntil([&] { return popup->isVisible(); }, 3000));
        QTest::qWait(50);
        const QImage shot = w->grab().toImage();
        const QRect box = popup->geometry();
        // the shadow goes on below the popup's lower edge, softly
        const QColor below = shot.pixelColor(box.center().x(), box.bottom() + 4);
        const QColor page = shot.pixelColor(box.center().x(), box.bottom() + 40);
        QCOMPARE(page, c.backgroundColor);
        QVERIFY2(below != page, qPrintable(below.name()));
        // the edge is drawn in the border colour along the body's side
        const QColor edge = shot.pixelColor(box.left(), box.center().y());
        QVERIFY2(distance(edge, c.borderColor) < 90, qPrintable(edge.name()));
        QVERIFY(contrast(c.borderColor, c.backgroundColor) > 1.4);
        Screenshots::save(w.get(), QStringLiteral("kit_popup"));
    }

    void toastHasAnEdge_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void toastHasAnEdge()
    {
        QFETCH(bool, dark);
        Screenshots::setTheme(dark);
        const qx_theme_color &c = qx_theme::theme();
        auto w = frame({640, 240});
        ShowToast(QStringLiteral("复制成功 Copy successful"), w.get());
        QX_Toast *toast = QX_Toast::openToasts().value(0);
        QVERIFY(toast);
        QVERIFY(TestEnv::waitUntil([&] { return toast->y() >= 16; }, 3000)); // slid in
        QTest::qWait(50);
        const QImage shot = toast->grab().toImage();
        const QColor edge = shot.pixelColor(0, shot.height() / 2);
        QVERIFY2(distance(edge, c.borderColor) < 90, qPrintable(edge.name()));
        Screenshots::save(w.get(), QStringLiteral("kit_toast"));
    }

    void toastSignAndBarTellTheOutcome_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("failure");
        QTest::newRow("success, light") << false << false;
        QTest::newRow("success, dark") << true << false;
        QTest::newRow("failure, light") << false << true;
        QTest::newRow("failure, dark") << true << true;
    }
    void toastSignAndBarTellTheOutcome()
    {
        // a failure reads as one at a glance: the warning sign and the bar in red, never the green of a success
        QFETCH(bool, dark);
        QFETCH(bool, failure);
        Screenshots::setTheme(dark);
        const qx_theme_color &c = qx_theme::theme();
        auto w = frame({640, 240});
        if (failure)
            ShowFailureToast(QStringLiteral("删除失败 Failed to delete"), w.get());
        else
            ShowToast(QStringLiteral("删除成功 Successfully deleted"), w.get());
        QX_Toast *toast = QX_Toast::openToasts().value(0);
        QVERIFY(toast);
        QCOMPARE(toast->isFailure(), failure);
        QVERIFY(TestEnv::waitUntil([&] { return toast->y() >= 16; }, 3000)); // slid in
        const QImage shot = toast->grab().toImage();
        const auto reddish = [](const QColor &p) { return p.red() > p.green() + 80 && p.red() > p.blue() + 80; };
        const auto greenish = [](const QColor &p) { return p.green() > p.red() + 80 && p.green() > p.blue() + 40; };
        // the bar, near its left end (it runs down towards the left)
        const QColor bar = shot.pixelColor(20, shot.height() - 8);
        QVERIFY2(failure ? reddish(bar) : greenish(bar), qPrintable(bar.name()));
        // the sign before the text
        QLabel *sign = nullptr;
        for (QLabel *l : toast->findChildren<QLabel *>())
            if (!l->pixmap().isNull())
                sign = l;
        QVERIFY(sign);
        const QColor core = strongestPixel(sign->grab().toImage(), c.backgroundColor);
        QVERIFY2(failure ? reddish(core) : greenish(core), qPrintable(core.name()));
        Screenshots::save(w.get(), failure ? QStringLiteral("kit_toast_failure") : QStringLiteral("kit_toast_success"));
    }

    void failureToastScreenshots()
    {
        // a failure toast over a window of 768, in both languages and looks
        for (const auto &[language, text] : QList<std::pair<QString, QString>>{
                 {"zh", QStringLiteral("删除失败")}, {"en", QStringLiteral("Failed to delete")}}) {
            const auto shots = Screenshots::saveLightDark(QStringLiteral("toast_failure_768_") + language, [&text]() {
                auto w = frame({768, 300});
                ShowFailureToast(text, w.get());
                QTest::qWait(700); // slid in
                return std::unique_ptr<QWidget>(w.release());
            });
            QVERIFY(!shots.light.isNull() && !shots.dark.isNull());
        }
    }

    void switchShowsItsState()
    {
        auto w = frame({200, 60});
        auto *sw = new QX_Switch(false, w.get());
        sw->move(10, 10);
        sw->show();
        auto knobAtRight = [&]() {
            const QImage img = sw->grab().toImage();
            const int y = img.height() / 2;
            return distance(img.pixelColor(img.width() - 9, y), Qt::white) < distance(img.pixelColor(8, y), Qt::white);
        };
        QVERIFY(!sw->isChecked());
        QVERIFY(!knobAtRight());
        QTest::mouseClick(sw, Qt::LeftButton);
        QVERIFY(sw->isChecked());
        QVERIFY(knobAtRight());
        QTest::mouseClick(sw, Qt::LeftButton);
        QVERIFY(!sw->isChecked());
    }

    void playerHasRoomForItsDuration_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("compact");
        QTest::newRow("default 160 x 80") << 160 << 80 << true;
        QTest::newRow("300 x 90") << 300 << 90 << false;
    }
    void playerHasRoomForItsDuration()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, compact);
        const QString wav = m_tmp.filePath(QStringLiteral("minute.wav"));
        QFile f(wav);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(wavFile(tonePcm(8000, 65.0), 8000));
        f.close();
        QX_AudioEngine player;
        player.setSource(wav);
        QWidget box;
        box.setFixedSize(width, height);
        auto *bar = new Tovik_PlayerWidget(&player, {}, {}, false, &box);
        (new QVBoxLayout(&box))->addWidget(bar);
        box.layout()->setContentsMargins(0, 0, 0, 0);
        box.show();
        QVERIFY(
            TestEnv::waitUntil([&] { return bar->face() == Tovik_PlayerWidget::Face::Bar && bar->duration(); }, 20000));
        QTest::qWait(50);
        QCOMPARE(bar->compact(), compact);
        auto *time = bar->findChild<QLabel *>(QStringLiteral("timeText"));
        QCOMPARE(time->text(), QStringLiteral("0:00:00 / 0:01:05"));
        // the whole text is shown, inside the box
        QVERIFY2(time->width() >= time->fontMetrics().horizontalAdvance(time->text()),
                 qPrintable(QString::number(time->width())));
        const QRect inBox(time->mapTo(&box, QPoint(0, 0)), time->size());
        QVERIFY(box.rect().contains(inBox));
        auto *slider = bar->findChild<QSlider *>(QStringLiteral("seekSlider"));
        QVERIFY(slider->mapTo(&box, QPoint(0, slider->height())).y() <= height);
        QVERIFY(slider->width() > width / 2);
    }

    void playerFollowsTheLook()
    {
        QX_AudioEngine player;
        Tovik_PlayerWidget bar(&player);
        auto *frameBox = bar.findChild<QWidget *>(QStringLiteral("playerBar"));
        QVERIFY(frameBox->styleSheet().contains(qx_theme::light().borderColor.name(QColor::HexArgb)));
        Screenshots::setTheme(true);
        QVERIFY(frameBox->styleSheet().contains(qx_theme::dark().borderColor.name(QColor::HexArgb)));
    }

    void messageBarFollowsTheLook_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void messageBarFollowsTheLook()
    {
        QFETCH(bool, dark);
        QX_MessageBar bar({}, QStringLiteral("Please enter text"), [](QString) {});
        bar.resize(400, 60);
        bar.show();
        Screenshots::setTheme(dark);
        const qx_theme_color &c = qx_theme::theme();
        const QColor barColor = QX_MessageBar::barColor();
        QCOMPARE(bar.grab().toImage().pixelColor(2, 2), barColor);
        // the icons of the palette (the panel's clear, attach and microphone) stand out on the bar
        QVERIFY2(contrast(c.menuIconColor, barColor) >= 3.0,
                 qPrintable(QString::number(contrast(c.menuIconColor, barColor))));
        // the field: white with black text in the light look, the page's colours in the dark one
        const QString field = bar.textField()->styleSheet();
        QVERIFY(field.contains(QStringLiteral("background: ") + (dark ? c.backgroundColor.name() : "#ffffff")));
        QVERIFY(field.contains(QStringLiteral("color: ") + (dark ? c.textColor.name() : "#000000")));
        QCOMPARE(barColor == QColor(0xee, 0xee, 0xee), !dark);
    }

    // One look for check boxes and fields: an unticked box has a border that stands out on the page in both looks,
    // a ticked one is filled, and a styled widget follows a later theme switch by itself.
    void checkBoxAndFieldReadInBothLooks_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void checkBoxAndFieldReadInBothLooks()
    {
        QFETCH(bool, dark);
        auto page = frame(QSize(240, 90));
        auto *column = new QVBoxLayout(page.get());
        auto *unticked = new QCheckBox(QStringLiteral("使用知识库"), page.get());
        auto *ticked = new QCheckBox(QStringLiteral("Use tools"), page.get());
        ticked->setChecked(true);
        auto *field = new QLineEdit(page.get());
        field->setPlaceholderText(QStringLiteral("Enter text"));
        for (QCheckBox *b : {unticked, ticked}) {
            qx_style::applyCheckBox(b);
            column->addWidget(b);
        }
        qx_style::applyField(field);
        column->addWidget(field);
        // styled in light, then switched: the widgets follow (and the page takes the new ground, as the frame does)
        Screenshots::setTheme(dark);
        QPalette ground = page->palette();
        ground.setColor(QPalette::Window, qx_theme::theme().backgroundColor);
        page->setPalette(ground);
        QTest::qWait(50);
        const qx_theme_color &c = qx_theme::theme();
        QCOMPARE(unticked->styleSheet(), qx_style::checkBox());
        QCOMPARE(field->styleSheet(), qx_style::lineEdit());
        QVERIFY(qx_style::checkBox().contains(qx_style::checkBoxBorder().name(QColor::HexArgb)));
        QVERIFY2(contrast(qx_style::checkBoxBorder(), c.backgroundColor) >= 3.0,
                 qPrintable(QString::number(contrast(qx_style::checkBoxBorder(), c.backgroundColor))));
        QVERIFY(qx_style::lineEdit().contains(c.borderColor.name(QColor::HexArgb)));

        // on screen: the unticked box's outline is drawn in the border colour, the ticked box is filled
        const QImage shot = page->grab().toImage();
        const auto boxPixels = [&](QCheckBox *b, const QColor &want) {
            const QRect r(b->mapTo(page.get(), QPoint(0, 0)), b->size());
            int count = 0;
            for (int y = r.top(); y < r.top() + r.height(); ++y)
                for (int x = r.left(); x < r.left() + 22; ++x)
                    count +=
                        distance(shot.pixelColor(x * shot.width() / page->width(), y * shot.height() / page->height()),
                                 want) < 40;
            return count;
        };
        QVERIFY2(boxPixels(unticked, qx_style::checkBoxBorder()) >= 20,
                 qPrintable(QString::number(boxPixels(unticked, qx_style::checkBoxBorder()))));
        QVERIFY(boxPixels(ticked, QColor(0x21, 0x96, 0xF3)) >= 50);
        Screenshots::save(page.get(), QStringLiteral("kit_checkbox_field"));
    }

    // A check box that no page styled takes the kit's look by itself when first shown and follows a theme switch; a
    // box with a style sheet of its own is left as it is.
    void everyCheckBoxTakesTheKitLook()
    {
        auto page = frame(QSize(240, 90));
        auto *column = new QVBoxLayout(page.get());
        auto *plain = new QCheckBox(QStringLiteral("Plain"), page.get());
        auto *own = new QCheckBox(QStringLiteral("Own"), page.get());
        const QString ownSheet = QStringLiteral("QCheckBox { color: red; }");
        own->setStyleSheet(ownSheet);
        column->addWidget(plain);
        column->addWidget(own);
        QTest::qWait(20);
        QCOMPARE(plain->styleSheet(), qx_style::checkBox());
        QCOMPARE(own->styleSheet(), ownSheet);
        Screenshots::setTheme(true);
        QCOMPARE(plain->styleSheet(), qx_style::checkBox());
        QVERIFY(plain->styleSheet().contains(qx_style::checkBoxBorder().name(QColor::HexArgb)));
        QCOMPARE(own->styleSheet(), ownSheet);
        // a box created and shown in dark takes the dark look at once
        auto *late = new QCheckBox(QStringLiteral("Late"), page.get());
        column->addWidget(late);
        late->show();
        QTest::qWait(20);
        QCOMPARE(late->styleSheet(), qx_style::checkBox());
        Screenshots::setTheme(false);
        QCOMPARE(late->styleSheet(), qx_style::checkBox());
    }

    // A drop-down that no page styled takes the kit's look when first shown, and follows a theme switch; one with a
    // style sheet of its own is left alone; the bare look stays bare across a switch. Each look has its arrow.
    void everyComboBoxTakesTheKitLook()
    {
        auto page = frame(QSize(240, 120));
        auto *column = new QVBoxLayout(page.get());
        auto *plain = new QComboBox(page.get());
        auto *own = new QComboBox(page.get());
        auto *bare = new QComboBox(page.get());
        const QString ownSheet = QStringLiteral("QComboBox { color: red; }");
        own->setStyleSheet(ownSheet);
        qx_style::applyComboBox(bare, true);
        for (QComboBox *b : {plain, own, bare}) {
            b->addItems({QStringLiteral("qwen72b"), QStringLiteral("glm4")});
            column->addWidget(b);
        }
        QTest::qWait(20);
        QCOMPARE(plain->styleSheet(), qx_style::comboBox());
        QCOMPARE(own->styleSheet(), ownSheet);
        QCOMPARE(bare->styleSheet(), qx_style::comboBox(true));
        QVERIFY(qx_style::comboBox().contains(QStringLiteral(":/qx_style/arrow_light.svg")));
        Screenshots::setTheme(true);
        QCOMPARE(plain->styleSheet(), qx_style::comboBox());
        QVERIFY(plain->styleSheet().contains(qx_theme::dark().borderColor.name(QColor::HexArgb)));
        QVERIFY(plain->styleSheet().contains(QStringLiteral(":/qx_style/arrow_dark.svg")));
        QCOMPARE(bare->styleSheet(), qx_style::comboBox(true));
        QVERIFY(bare->styleSheet().startsWith(QStringLiteral("QComboBox { background: transparent;")));
        QCOMPARE(own->styleSheet(), ownSheet);
        for (const char *arrow : {"light", "dark", "light_off", "dark_off"})
            QVERIFY2(!QIcon(QStringLiteral(":/qx_style/arrow_%1.svg").arg(QLatin1String(arrow))).pixmap(12).isNull(),
                     arrow);
    }

    void linksReadOnBothBubbles_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void linksReadOnBothBubbles()
    {
        QFETCH(bool, dark);
        const qx_theme_color &c = dark ? qx_theme::dark() : qx_theme::light();
        const QColor link = (dark ? MdConfig::dark_() : MdConfig::light()).linkColor;
        for (const QColor &bubble : {c.questionBubbleColor, c.answerBubbleColor, c.backgroundColor})
            QVERIFY2(contrast(link, bubble) >= 4.5,
                     qPrintable(link.name() + " on " + bubble.name() + ": " + QString::number(contrast(link, bubble))));
    }
};

QTEST_MAIN(TestKitLook)
#include "tst_kit_look.moc"
