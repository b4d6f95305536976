// Kit pieces shared by the pages: the determinate progress ring, the icon table, the icon button's icon size, the
// wrapping flow layout, the side drawer and the splitter bar. Also draws an icon sheet and rings in both palettes to
// build/tests/screenshots/kit_icons_{light,dark}.png for a look.
#include "common/qx_drawer.h"
#include "common/qx_flow_layout.h"
#include "common/qx_icon_button.h"
#include "common/qx_icons.h"
#include "common/qx_progress.h"
#include "state/root_state.h"
#include "support/test_env.h"

#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>
#include <cmath>
#include <limits>

namespace {
// Whether any pixel of the picture is not fully transparent.
bool drawsSomething(const QImage &image)
{
    // The scan stops at the first pixel with any alpha, so a faint anti-aliased edge is enough.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
    // A null or zero-sized image has no pixels to visit and ends here too, so it counts as drawing
    // nothing.
    return false;
}

// Sums the absolute differences of red, green and blue, from 0 for equal colours to 765 for black
// against white; alpha is ignored. The ring test takes a distance under 60 as the same colour.
int colourDistance(QRgb a, const QColor &b)
{
    return qAbs(qRed(a) - b.red()) + qAbs(qGreen(a) - b.green()) + qAbs(qBlue(a) - b.blue());
}

// The event carries no target palette, so the current one is checked first: asking for the palette
// already in use dispatches nothing.
void setDark(bool dark)
{
    if (isDark() != dark)
        rootStore().dispatch(ChangeThemeEvent());
}

// A fixed-size box for the flow layout.
QWidget *box(QWidget *parent, int w, int h)
{
    // The parent owns the box. A fixed size makes its minimum and maximum equal, so the layout can
    // only position it, not stretch it.
    auto *b = new QWidget(parent);
    b->setFixedSize(w, h);
    return b;
}
} // namespace

// Qt Test runs initTestCase once at the start and cleanup after every data row. A slot whose name
// ends in _data fills the table for the slot named without that ending, and the latter then runs
// once per row.
class TestKitWidgets : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { TestEnv::init(); }
    // Restores the light palette even when a test fails halfway, so a dark palette does not leak
    // into the next test.
    void cleanup() { setDark(false); }

    void ringKeepsItsValueWithinRange_data();
    void ringKeepsItsValueWithinRange();
    void ringReportsChangesOnly();
    void ringDrawsTheFilledPart();
    void everyIconDraws_data();
    void everyIconDraws();
    void pagesFindTheirShapes();
    void unknownIconShowsAFallback();
    void iconButtonDrawsTheIconsSize_data();
    void iconButtonDrawsTheIconsSize();
    void flowLayoutWraps_data();
    void flowLayoutWraps();
    void drawerCoversItsParentAndClosesOnTheScrim();
    void splitterReportsTheDragInParentCoordinates();
    void sheetScreenshots();
};

void TestKitWidgets::iconButtonDrawsTheIconsSize_data()
{
    QTest::addColumn<int>("box");
    QTest::addColumn<int>("iconSize");
    // In each row the expected drawn size is the smaller of the box and the icon size.
    QTest::addColumn<int>("drawn");
    // a big icon grows with its box (the designer's 64-px logo button, key-value icons at a large scale)
    QTest::newRow("64 in 64") << 64 << 64 << 64;
    QTest::newRow("42 in 42") << 42 << 42 << 42;
    QTest::newRow("24 in 24") << 24 << 24 << 24;
    // a small icon in a big box keeps its size; a big one in a small box is scaled down to the box
    QTest::newRow("24 in 48") << 48 << 24 << 24;
    QTest::newRow("14 in 40") << 40 << 14 << 14;
    QTest::newRow("48 in 20") << 20 << 48 << 20;
}

void TestKitWidgets::iconButtonDrawsTheIconsSize()
{
    QFETCH(int, box);
    QFETCH(int, iconSize);
    QFETCH(int, drawn);
    // a filled square shape: its drawn extent gives the icon's drawn size
    const QColor red(0xE5, 0x39, 0x35);
    QX_IconButton button(box, box, qxIcon(QStringLiteral("stop"), red, iconSize));
    // Nothing but the icon may leave opaque pixels: the image starts transparent, and rendering
    // with DrawChildren alone leaves out the window background.
    button.setAttribute(Qt::WA_TranslucentBackground);
    QImage image(QSize(box, box), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    button.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // These start values are the wrong way round on purpose: if no pixel counts, right stays below
    // left and the check after the loop fails.
    int left = box, right = -1;
    // Only pixels more than half opaque count, so soft edges do not widen the measured extent.
    for (int y = 0; y < box; ++y)
        for (int x = 0; x < box; ++x)
            if (qAlpha(image.pixel(x, y)) > 128) {
                left = qMin(left, x);
                right = qMax(right, x);
            }
    QVERIFY(right >= left);
    // the shape is 12 units of the icon's 24-unit grid wide, and its outline adds one unit on either side
    const int extent = right - left + 1;
    // For 64 in 64 the expected width is 64 * 14 / 24 = 37.3, so 36 to 38 pixels pass. For 48 in
    // 20 it is 11.7; an icon left unscaled would be 28 wide and fill the box, which fails.
    QVERIFY2(qAbs(extent - drawn * 14.0 / 24) <= 1.5,
             qPrintable(QStringLiteral("drawn %1 px wide, icon %2 in box %3").arg(extent).arg(iconSize).arg(box)));
}

void TestKitWidgets::ringKeepsItsValueWithinRange_data()
{
    QTest::addColumn<double>("input");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << 0.0 << "0%";
    QTest::newRow("half") << 0.5 << 0.5 << "50%";
    // The text drops the fraction while value() keeps it, so small progress still reads 0%.
    QTest::newRow("one in a thousand") << 0.001 << 0.001 << "0%";
    // In binary floating point 0.29 * 100 comes out just below 29, so plain truncation would show
    // 28%.
    QTest::newRow("29 percent stays 29") << 0.29 << 0.29 << "29%";
    // Rounding to the nearest percent would show 100% before the work is done.
    QTest::newRow("almost done is not 100") << 0.996 << 0.996 << "99%";
    QTest::newRow("done") << 1.0 << 1.0 << "100%";
    QTest::newRow("above one") << 1.7 << 1.0 << "100%";
    QTest::newRow("negative") << -0.3 << 0.0 << "0%";
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 1.0 << "100%";
    QTest::newRow("minus infinite") << -std::numeric_limits<double>::infinity() << 0.0 << "0%";
    // Not a number compares false with everything, so a clamp made of ordinary comparisons can let
    // it through; the ring has to settle on 0.
    QTest::newRow("not a number") << std::nan("") << 0.0 << "0%";
}

void TestKitWidgets::ringKeepsItsValueWithinRange()
{
    QFETCH(double, input);
    QFETCH(double, value);
    QFETCH(QString, text);
    QX_ProgressRing ring;
    ring.setValue(0.42); // from elsewhere, so that every row is a change
    ring.setValue(input);
    QCOMPARE(ring.value(), value);
    QCOMPARE(ring.text(), text);
}

void TestKitWidgets::ringReportsChangesOnly()
{
    QX_ProgressRing ring(nullptr, 40);
    QCOMPARE(ring.size(), QSize(40, 40));
    QCOMPARE(ring.value(), 0.0);
    QSignalSpy changed(&ring, &QX_ProgressRing::valueChanged);
    ring.setValue(0.25);
    ring.setValue(0.25);
    ring.setValue(3); // clamped to 1
    // The ring already holds 1 after the clamp, so the comparison has to use the clamped value;
    // against the raw 3 this would look like a change.
    ring.setValue(1);
    // Of the four calls only 0 to 0.25 and 0.25 to 1 change the held value, and the signal carries
    // the clamped number.
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.at(0).at(0).toDouble(), 0.25);
    QCOMPARE(changed.at(1).at(0).toDouble(), 1.0);
}

void TestKitWidgets::ringDrawsTheFilledPart()
{
    // the arc starts at the top and runs clockwise: at a quarter the point at 3 o'clock is reached, at a fifth not
    QX_ProgressRing ring(nullptr, 64);
    // Keeps the percentage out of the sampled pictures; it is turned on again below for its own
    // check.
    ring.setTextVisible(false);
    const QColor progress = qx_theme::theme().progressColor;
    // Integer division gives a stroke of 5 pixels, so the sample points lie at x = 61 and x = 2,
    // the middle of a stroke that touches the widget's edge.
    const int pen = 64 / 12;
    const QPoint east(64 - pen / 2 - 1, 32), west(pen / 2, 32);
    ring.setValue(0.2);
    QImage fifth = ring.grab().toImage();
    ring.setValue(0.55);
    QImage half = ring.grab().toImage();
    // Clockwise from the top, 3 o'clock is reached at 0.25 and 9 o'clock at 0.75. So 0.55 colours
    // east but not west, 0.2 colours neither, and the full ring below colours west too.
    QVERIFY(colourDistance(half.pixel(east), progress) < 60);
    QVERIFY(colourDistance(fifth.pixel(east), progress) > 60);
    QVERIFY(colourDistance(half.pixel(west), progress) > 60);
    ring.setValue(1);
    QVERIFY(colourDistance(ring.grab().toImage().pixel(west), progress) < 60);

    // the percentage shows in the centre unless turned off
    ring.setValue(0.5);
    // Both pictures are taken at the same value, so the text setting is the only thing that can
    // make them differ.
    const QImage plain = ring.grab().toImage();
    ring.setTextVisible(true);
    const QImage withText = ring.grab().toImage();
    QVERIFY(plain != withText);
}

void TestKitWidgets::everyIconDraws_data()
{
    QTest::addColumn<QString>("name");
    // Rows come from the icon table itself, so a newly added icon is tested without touching this
    // list.
    for (const QString &name : qxIconNames())
        QTest::newRow(qPrintable(name)) << name;
}

void TestKitWidgets::everyIconDraws()
{
    QFETCH(QString, name);
    QVERIFY(qxHasIcon(name));
    // An icon that cannot be drawn may still give the fallback, which is not blank. This picture
    // is kept to tell the two apart.
    const QImage fallback = qxIconPixmap(QStringLiteral("no such icon"), Qt::black, 24).toImage();
    // The check looks at alpha, not colour, so it works for white icons as well as black ones.
    for (const QColor &color : {QColor(Qt::black), QColor(Qt::white)}) {
        for (int size : {16, 24, 60}) {
            const QImage image = qxIconPixmap(name, color, size).toImage();
            QCOMPARE(image.size(), QSize(size, size));
            QVERIFY2(drawsSomething(image), qPrintable(name));
        }
    }
    // Uses the same colour and size as the fallback picture; otherwise the two would differ even
    // for the same shape.
    QVERIFY2(qxIconPixmap(name, Qt::black, 24).toImage() != fallback, qPrintable(name));
    const QIcon icon = qxIcon(name, Qt::black, 24);
    QVERIFY(!icon.isNull());
    // A QIcon can be non-null and still have no picture to give, so the pixmap is asked for as
    // well.
    QVERIFY(!icon.pixmap(24, 24).isNull());
}

void TestKitWidgets::pagesFindTheirShapes()
{
    // the shapes the pages ask for by name, and the names the kit had before the table
    const QStringList wanted = {
        "refresh", "download", "upload", "translate", "transcribe", "summarize", "history", "location", "location_city",
        "calculator", "book", "eye", "eye_off", "visibility", "visibility_off", "save", "zoom_in", "zoom_out",
        "link_off", "first_page", "last_page", "navigate_before", "navigate_next", "previous_page", "next_page", "menu",
        "search", "filter", "more", "more_vert", "lock", "home", "list", "person_outline", "widgets", "line_chart",
        "line_axis", "verified", "verified_user", "schedule", "note", "cancel", "business", "school", "question_answer",
        "open_in_full", "import_export", "file_copy", "supervised_user_circle", "device_hub",
        "production_quantity_limits", "reorder", "move_down", "dashboard_customize", "account_box", "tune",
        "play_circle", "bug_report",
        // before the table
        "audiotrack", "chat", "person", "close", "check", "copy", "add", "delete", "edit", "settings", "logout",
        "light", "dark", "folder", "folder_open", "send", "stop", "mic", "play", "pause", "info", "question", "success",
        "money", "warning", "clear_all", "attach_file", "pdf"};
    // Missing names are collected first, so one failure lists all of them instead of stopping at
    // the first.
    QStringList missing;
    for (const QString &name : wanted)
        if (!qxHasIcon(name))
            missing << name;
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(", ")));
    // aliases draw the same shape as their Material names
    QCOMPARE(qxIconPixmap("eye", Qt::black).toImage(), qxIconPixmap("visibility", Qt::black).toImage());
    QCOMPARE(qxIconPixmap("previous_page", Qt::black).toImage(), qxIconPixmap("navigate_before", Qt::black).toImage());
    // and distinct shapes differ
    QVERIFY(qxIconPixmap("zoom_in", Qt::black).toImage() != qxIconPixmap("zoom_out", Qt::black).toImage());
    // Two names sharing one shape by mistake would pass everyIconDraws, which compares icons only
    // with the fallback. These pairs are easily mixed up.
    QVERIFY(qxIconPixmap("first_page", Qt::black).toImage() != qxIconPixmap("last_page", Qt::black).toImage());
    QVERIFY(qxIconPixmap("eye", Qt::black).toImage() != qxIconPixmap("eye_off", Qt::black).toImage());
}

void TestKitWidgets::unknownIconShowsAFallback()
{
    QVERIFY(!qxHasIcon(QStringLiteral("no_such_shape")));
    QVERIFY(!qxHasIcon(QString()));
    // An unknown name, an empty one and one shaped like a path all have to end at the same visible
    // fallback.
    for (const QString &name : {QStringLiteral("no_such_shape"), QString(), QStringLiteral("../../etc/passwd")}) {
        const QImage image = qxIconPixmap(name, Qt::black, 24).toImage();
        QVERIFY(drawsSomething(image));
        QVERIFY(!qxIcon(name, Qt::black).isNull());
    }
    // a degenerate size still gives a picture, no crash
    QVERIFY(!qxIconPixmap(QStringLiteral("add"), Qt::black, 0).isNull());
}

void TestKitWidgets::flowLayoutWraps_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("perLine");
    // five boxes of 100 x 50, 10 apart
    QTest::newRow("two fit") << 300 << 2;
    QTest::newRow("exactly three fit") << 320 << 3;
    QTest::newRow("one narrower than a box") << 60 << 1;
    QTest::newRow("all on one line") << 1000 << 5;
}

void TestKitWidgets::flowLayoutWraps()
{
    QFETCH(int, width);
    QFETCH(int, perLine);
    QWidget holder;
    auto *flow = new FlowLayout(&holder, 10);
    // Without margins the first box stands at 0,0 and the whole width is there for boxes, as the
    // expected numbers below assume.
    flow->setContentsMargins(0, 0, 0, 0);
    QList<QWidget *> boxes;
    for (int i = 0; i < 5; ++i) {
        boxes << box(&holder, 100, 50);
        flow->addWidget(boxes.last());
    }
    auto *hidden = box(&holder, 100, 50);
    flow->addWidget(hidden);
    // The hidden box still counts as an item, hence the 6 below, but adds nothing to the height or
    // to the lines.
    hidden->hide(); // takes no place
    // Division rounded up: five boxes at two per line give (5 + 2 - 1) / 2 = 3 lines, so the
    // height is 3 * 50 + 2 * 10 = 170.
    const int lines = (5 + perLine - 1) / perLine;
    QCOMPARE(flow->heightForWidth(width), lines * 50 + (lines - 1) * 10);
    // The holder is never shown, so the layout is run by hand; the boxes are placed before the
    // call returns.
    flow->setGeometry(QRect(0, 0, width, 1000));
    // The step is a box plus its gap, 110 across and 60 down. At two per line, box 3 stands at
    // 110,60.
    for (int i = 0; i < 5; ++i)
        QCOMPARE(boxes[i]->geometry(), QRect((i % perLine) * 110, (i / perLine) * 60, 100, 50));
    QCOMPARE(flow->count(), 6);
    // takeAt hands the layout item to the caller, who must delete it. The widget itself is not
    // deleted and stays with the holder; index 5 is the hidden box.
    delete flow->takeAt(5);
    QCOMPARE(flow->count(), 5);
    // Valid indexes are now 0 to 4. QLayout expects a null pointer for an index outside the range,
    // as code that empties a layout loops until it gets one.
    QVERIFY(!flow->takeAt(5));
    QVERIFY(!flow->takeAt(-1));
}

void TestKitWidgets::drawerCoversItsParentAndClosesOnTheScrim()
{
    QWidget page;
    page.resize(800, 600);
    page.show();
    int closes = 0;
    // The callback only counts, so the test sees exactly which clicks ask for closing.
    auto *drawer = new ChatDrawer(&page, [&]() { ++closes; });
    drawer->hide();
    drawer->panel()->layout()->addWidget(new QLabel(QStringLiteral("sidebar")));
    auto *sibling = new QWidget(&page);
    sibling->setGeometry(page.rect());
    sibling->show(); // made later, so above the drawer until it opens
    // The point 400,300 lies to the right of the 304 pixel panel, so once the drawer is open it
    // hits the scrim rather than a child of the panel.
    QCOMPARE(page.childAt(400, 300), sibling);
    drawer->open();
    QVERIFY(drawer->isOpen());
    QCOMPARE(drawer->geometry(), page.rect());
    QCOMPARE(drawer->panel()->geometry(), QRect(0, 0, 304, 600));
    QCOMPARE(page.childAt(400, 300), drawer); // above its siblings

    // The panel is 304 wide unless that leaves less than 56 of the page: here 200 - 56 = 144.
    page.resize(200, 400); // narrow: the panel leaves 56 of the page visible
    QVERIFY(TestEnv::waitUntil([&] { return drawer->geometry() == page.rect(); }));
    QCOMPARE(drawer->panel()->geometry(), QRect(0, 0, 144, 400));

    // Both clicks are sent straight to the drawer, even the one over the panel, so the drawer has
    // to judge by position: 100 lies within the panel's 144 pixels, 180 beyond them.
    QTest::mouseClick(drawer, Qt::LeftButton, {}, QPoint(100, 200)); // on the panel
    QCOMPARE(closes, 0);
    QTest::mouseClick(drawer, Qt::LeftButton, {}, QPoint(180, 200)); // on the scrim
    QCOMPARE(closes, 1);
}

void TestKitWidgets::splitterReportsTheDragInParentCoordinates()
{
    QWidget body;
    body.resize(600, 300);
    QList<double> xs;
    auto *bar = new ChatSplitterBar(&body, [&](double x) { xs << x; });
    bar->setGeometry(200, 0, 8, 300);
    body.show();
    QTest::mouseMove(bar, QPoint(4, 100)); // a move without a press reports nothing
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(4, 100));
    // Built by hand so that the left button is marked as held while no button changes state, which
    // is how a move looks during a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(54, 100), bar->mapToGlobal(QPointF(54, 100)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers before it returns, so the event can live on the stack and the position is
    // recorded before the release.
    QCoreApplication::sendEvent(bar, &move);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(54, 100));
    // The bar starts at x = 200 and the pointer is at 54 inside it, giving 254; the press offset
    // of 4 is not subtracted. The single entry also shows that the press and the release report
    // nothing.
    QCOMPARE(xs, QList<double>{254});
}

void TestKitWidgets::sheetScreenshots()
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    // mkpath also succeeds when the folder is already there, so repeated runs work.
    QVERIFY(QDir().mkpath(dir));
    const QStringList names = qxIconNames();
    for (bool dark : {false, true}) {
        // The palette is switched before the colours are read and the widgets made, so the whole
        // sheet uses one theme.
        setDark(dark);
        const auto &c = qx_theme::theme();
        QWidget sheet;
        // Makes the sheet paint its own background from the Window colour set below.
        sheet.setAutoFillBackground(true);
        QPalette pal = sheet.palette();
        pal.setColor(QPalette::Window, c.backgroundColor);
        pal.setColor(QPalette::WindowText, c.textColor);
        sheet.setPalette(pal);
        auto *col = new QVBoxLayout(&sheet);
        auto *grid = new QGridLayout;
        grid->setSpacing(6);
        const int columns = 10;
        // One cell more than there are names: the last asks for a name outside the table and so
        // shows the fallback.
        for (int i = 0; i < names.size() + 1; ++i) {
            const QString name = i < names.size() ? names[i] : QStringLiteral("(unknown)");
            auto *cell = new QWidget(&sheet);
            auto *v = new QVBoxLayout(cell);
            v->setContentsMargins(0, 0, 0, 0);
            v->setSpacing(2);
            auto *icon = new QLabel(cell);
            icon->setPixmap(qxIconPixmap(name, c.textColor, 32, 2.0));
            icon->setAlignment(Qt::AlignCenter);
            auto *label = new QLabel(name, cell);
            QFont f = label->font();
            f.setPixelSize(10);
            label->setFont(f);
            label->setAlignment(Qt::AlignCenter);
            label->setFixedWidth(118);
            v->addWidget(icon);
            v->addWidget(label);
            // Fills the grid row by row: entry 23 goes to row 2, column 3.
            grid->addWidget(cell, i / columns, i % columns);
        }
        col->addLayout(grid);
        auto *rings = new QHBoxLayout;
        for (double value : {0.0, 0.07, 0.25, 0.5, 0.875, 1.0}) {
            auto *ring = new QX_ProgressRing(&sheet, 64);
            ring->setValue(value);
            rings->addWidget(ring);
        }
        auto *small = new QX_ProgressRing(&sheet, 40);
        small->setValue(0.33);
        rings->addWidget(small);
        auto *tiny = new QX_ProgressRing(&sheet, 24);
        tiny->setTextVisible(false);
        tiny->setValue(0.6);
        rings->addWidget(tiny);
        rings->addWidget(new QX_CircularProgress(&sheet, 36));
        // The stretch takes the spare width, so the rings stay together at the left.
        rings->addStretch(1);
        col->addLayout(rings);
        sheet.show();
        // Gives the event loop a moment to handle the show and layout events before the sheet is
        // grabbed.
        QTest::qWait(20);
        const QString file =
            dir + (dark ? QStringLiteral("/kit_icons_dark.png") : QStringLiteral("/kit_icons_light.png"));
        // Only the saving is checked; the pictures themselves are for a person to look at.
        QVERIFY2(sheet.grab().save(file), qPrintable(file));
    }
}

// Supplies main() with a QApplication, which widgets need. The moc include has to follow the
// class, as Q_OBJECT is used in a source file here.
QTEST_MAIN(TestKitWidgets)
#include "tst_kit_widgets.moc"
