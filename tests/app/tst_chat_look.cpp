// The chat page's look in both palettes (the answer row's coloured lines, tables, the row menus, the model button,
// a picture of the page with a table) and edge cases of its menus, batch moves, drops and exports.
#include "chat_test_fixture.h"

#include "app/qx_chat_widgets.h"
#include "common/qx_font.h"
#include "markdown_custom/qx_markdown_view.h"
#include "state/root_state.h"
#include "support/screenshots.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QMenu>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QToolButton>

using namespace ChatTree;

namespace {

// How many pixels of the picture are close to the colour.
int pixelsNear(const QImage &img, const QColor &color, int tolerance = 70)
{
    // The distance is the sum of the three channel differences, and a pixel counts only when it
    // stays strictly below the tolerance. With the default of 70, the colour (230, 20, 15) is 25 +
    // 20 + 15 = 60 away from pure red and counts, while (200, 20, 15) is 90 away and does not. A
    // null image has no rows and gives 0.
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor p = img.pixelColor(x, y);
            n += qAbs(p.red() - color.red()) + qAbs(p.green() - color.green()) + qAbs(p.blue() - color.blue()) <
                 tolerance;
        }
    return n;
}

// The weights add up to 1, so black gives 0, white 1 and pure green 0.7152. The channels are taken
// as they are stored, without undoing gamma, which is enough to tell a dark cell from a light one.
double luminance(const QColor &c)
{
    return 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF();
}

} // namespace

// One fixture, made in initTestCase, serves the whole class, and a test seeds the service before
// it opens the page, because opening is what loads the tree. Seeding also replaces the service's
// state and clears its request log, so a look at the last request to a path finds this test's own.
// cleanup closes the page and goes back to the light theme, which the tests count on at their
// start.
class TestChatLook : public QObject
{
    Q_OBJECT
    std::unique_ptr<ChatFixture> f;

    // groups 1 > 2, 7 and chats 12, 15 (group 7), 20 (ungrouped), 30 (group 2)
    void seedSmall(const QString &answer = QStringLiteral("a20"))
    {
        // Chat 15 has no message, and group 7 holds two chats so that one is left when the other
        // is deleted. The answer parameter goes into chat 20 alone, so a test that passes its own
        // Markdown has to open chat 20 to see it.
        f->seed(Json::array({group(1, -1, "Work"), group(2, 1, "Sub"), group(7, -1, "Seven")}),
                Json::array({chatRow(12, "twelve", 7), chatRow(15, "fifteen", 7), chatRow(20, "twenty", -1),
                             chatRow(30, "thirty", 2)}),
                Json::array(
                    {message(501, 12, "q12", "a12"), message(502, 20, "q20", answer), message(503, 30, "q30", "a30")}));
    }

    QWidget *answerRow()
    {
        // The row is looked up anew on each poll, since it is built some time after the page
        // opens. QVERIFY cannot stand in a function that returns a value, so the pointer goes back
        // as it is, null when no row was found, and the callers check it.
        QWidget *row = nullptr;
        TestEnv::waitUntil([&]() {
            row = f->page->messageList()->findChild<QWidget *>(QStringLiteral("answerRow"));
            return row && row->isVisible();
        });
        return row;
    }

    // The menu that the row's menu button opens, with its entries' labels.
    QMenu *openRowMenu(TreeNodeData *node)
    {
        // A node without trailing makers, such as the ungrouped one, has no menu and gives null.
        // Otherwise the first maker builds a button for this very node, and the menu comes from
        // clicking it.
        if (!node || node->trailing.isEmpty())
            return nullptr;
        auto *button = qobject_cast<QToolButton *>(node->trailing.first()(node));
        if (!button)
            return nullptr;
        // The maker's button has no place on the page yet. QWidget::setParent hides the widget it
        // moves, so show has to follow it.
        button->setParent(f->page);
        button->show();
        button->click();
        QMenu *menu = nullptr;
        // The click hands back no menu, so the menu is recognised as the application's active
        // popup. A popup left open by an earlier step would be taken for it, which is why the
        // callers close the menu when they are done.
        TestEnv::waitUntil([&]() {
            menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            return menu != nullptr;
        });
        // The button goes while its menu is still open. The callers read and close the menu
        // afterwards, so the menu must not belong to the button.
        delete button;
        return menu;
    }

private slots:
    void initTestCase()
    {
        // The environment is set up before the fixture, and the language before a page exists,
        // because the tests compare English labels such as "Add Group".
        TestEnv::init();
        AppLocalizations::activate(QStringLiteral("en"));
        f = std::make_unique<ChatFixture>();
    }
    void cleanupTestCase() { f.reset(); }
    void cleanup()
    {
        // A failed check returns from the test at once and can leave a menu open, so the popup is
        // closed here before the page behind it is destroyed.
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        f->closePage();
        // The theme outlives the page. Without this a test that ended dark would hand the dark
        // palette to the next one.
        Screenshots::setTheme(false);
    }

    // ---- look ----

    void answerLinesInTheirColours_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void answerLinesInTheirColours()
    {
        QFETCH(bool, dark);
        // Here the page is built in the theme under test, whereas tableCellsTakeTheViewsColours
        // switches the theme under an open page. Between them both ways into a palette are
        // covered.
        Screenshots::setTheme(dark);
        seedSmall();
        f->openPage(20);
        QWidget *row = answerRow();
        QVERIFY(row);
        // the template tag and the note in red, the model key in green, all 10 px bold
        const QList<std::pair<QString, QColor>> lines = {{QStringLiteral("templateTag"), QColor(Qt::red)},
                                                         {QStringLiteral("aiNote"), QColor(Qt::red)},
                                                         {QStringLiteral("modelTag"), QColor(0x4c, 0xaf, 0x50)}};
        for (const auto &[name, color] : lines) {
            auto *label = row->findChild<QLabel *>(name);
            QVERIFY2(label, qPrintable(name));
            QCOMPARE(label->font().pixelSize(), 10);
            QVERIFY(label->font().bold());
            // At 10 px most of a letter's edge is blended with the background, so only a few
            // pixels come near the full colour. Four are enough to pass, and a label in the
            // ordinary text colour has none.
            QVERIFY2(pixelsNear(label->grab().toImage(), color) > 3, qPrintable(name));
        }
        // the time stays in the text colour
        auto *time = row->findChild<QLabel *>(QStringLiteral("answerTime"));
        QVERIFY(time);
        // A grey of level g is (255 - g) + g + g = 255 + g away from pure red, far above the
        // tolerance of 70. Black, white or grey text on such a background therefore gives exactly
        // 0.
        QCOMPARE(pixelsNear(time->grab().toImage(), QColor(Qt::red)), 0);
    }

    void tableCellsTakeTheViewsColours_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void tableCellsTakeTheViewsColours()
    {
        QFETCH(bool, dark);
        seedSmall(QStringLiteral("| key | value |\n|---|---|\n| energy | $E=mc^2$ |\n| area | cell |\n"));
        f->openPage(20);
        Screenshots::setTheme(dark); // the page takes the new look as the app switches it
        QWidget *row = answerRow();
        QVERIFY(row);
        QX_MdTextBlock *cell = nullptr;
        // The block is found by its exact text, so the word "cell" must stand in one cell only.
        // Polling covers the time the rows need after the theme switch.
        QVERIFY(TestEnv::waitUntil([&]() {
            for (auto *b : f->page->messageList()->findChildren<QX_MdTextBlock *>())
                if (b->isVisible() && b->plainText() == QLatin1String("cell"))
                    cell = b;
            return cell != nullptr;
        }));
        QWidget *table = cell->parentWidget()->parentWidget(); // the cell's padding, then the table that paints it
        // The table paints the cell's background, so the table is grabbed and the block's box is
        // then cut out of the picture. The box is in widget coordinates and indexes the pixels
        // directly, which fits a device pixel ratio of 1.
        const QImage shot = table->grab().toImage();
        const QRect r(cell->mapTo(table, QPoint(0, 0)), cell->size());
        // the cell's background is the most frequent colour of its box; its text stands out from it
        QHash<QRgb, int> counts;
        // The two extremes start at the wrong ends, so the first pixel already sets both of them.
        double brightest = 0, darkest = 1;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor p = shot.pixelColor(x, y);
                ++counts[p.rgb()];
                brightest = qMax(brightest, luminance(p));
                darkest = qMin(darkest, luminance(p));
            }
        // QColor::rgb gives opaque values, so the key 0 is not among the counts and
        // counts.value(0) is 0. The first entry therefore replaces it, and a later one only when
        // it is strictly more frequent.
        QRgb background = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > counts.value(background))
                background = it.key();
        // Both ends are checked: the cell's ground must have gone dark and something on it must be
        // bright. Text left in the light theme's colour on a dark cell would pass the first check
        // and fail the second.
        if (dark) {
            QVERIFY2(luminance(QColor(background)) < 0.2, qPrintable(QColor(background).name()));
            QVERIFY(brightest > 0.6);
        } else {
            QVERIFY2(luminance(QColor(background)) > 0.8, qPrintable(QColor(background).name()));
            QVERIFY(darkest < 0.3);
        }
    }

    void pictureWithATable()
    {
        seedSmall(
            QStringLiteral("Two rows:\n\n| key | value |\n|---|---|\n| energy | $E=mc^2$ |\n| area | $\\pi r^2$ |\n\n"
                           "A [link](https://example.com) after the table."));
        f->openPage(20, 1100, 700);
        QVERIFY(answerRow());
        // The pause of 1.2 s goes in as a callback to give the page time to settle. Only the
        // presence of both pictures is checked; how they look is left to the eye.
        const auto shots =
            Screenshots::saveLightDark(f->window.get(), QStringLiteral("chat_table"), []() { QTest::qWait(1200); });
        QVERIFY(!shots.light.isNull() && !shots.dark.isNull());
    }

    void rowMenusMeasureTheirLabels()
    {
        seedSmall();
        // A last chat id of 0 leaves the page without a selection, so openPage returns once the
        // tree is there and does not wait for an exchange.
        f->openPage(0);
        // the ungrouped node has no menu; a top-level group and a subgroup show the same four entries
        QVERIFY(f->node(kUngroupedId)->trailing.isEmpty());
        QStringList entries[2];
        int i = 0;
        for (int id : {1, 2}) {
            QMenu *menu = openRowMenu(f->node(id));
            QVERIFY(menu);
            QCOMPARE(menu->font().pixelSize(), 14);
            const QFontMetrics fm(menu->font());
            // A label 80 px wide needs an entry of at least 80 + 16 + 8 = 104 px. The font is
            // measured from the menu itself, so the check follows the 14 px asserted above.
            for (QAction *a : menu->actions()) {
                entries[i] << a->text();
                // the whole label fits beside the 16-px icon
                QVERIFY2(menu->actionGeometry(a).width() >= fm.horizontalAdvance(a->text()) + 16 + 8,
                         qPrintable(a->text()));
                QCOMPARE(menu->actionGeometry(a).height(), 48);
            }
            // Closed within the round, because openRowMenu takes whatever popup is active and
            // would find this menu again for the next group.
            menu->close();
            ++i;
        }
        QCOMPARE(entries[0], (QStringList{"Add Group", "Modify Group", "Delete Group", "Create Chat"}));
        QCOMPARE(entries[1], entries[0]);
    }

    void modelButtonContentIsCentred()
    {
        seedSmall();
        f->openPage(0);
        auto *button = qobject_cast<ChatModelButton *>(f->page->modelButton());
        QVERIFY(button);
        QCOMPARE(button->size(), QSize(240, 30));
        // QRect::right() is the last pixel inside, so the margin on the right is width - 1 -
        // right. Content 100 px wide at x = 70 in the 240 px button ends at 169 and leaves 240 - 1
        // - 169 = 70 there. A difference of 1 is allowed because an odd remainder cannot be
        // halved.
        const QRect content = button->contentRect();
        QVERIFY(qAbs(content.left() - (button->width() - 1 - content.right())) <= 1);
        // Wider than the 24 px icon and 8 px more, so there must be text beside the icon and not
        // only the icon in the middle.
        QVERIFY(content.width() > 24 + 8);
    }

    // The model box is 280 wide where the sidebar has the room and as wide as the sidebar where it has not (260 at
    // first; the drawer in a narrow window), centred in it either way, the button centred in the box.
    void modelBoxIsCentredInTheSidebar_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("wide, 768") << 768;
        QTest::newRow("wide, 1440") << 1440;
        QTest::newRow("narrow drawer") << 600;
    }
    void modelBoxIsCentredInTheSidebar()
    {
        QFETCH(int, width);
        seedSmall();
        f->openPage(0, width);
        // Below 768 px the sidebar is a drawer that starts closed, and the button inside it
        // becomes visible only once the drawer is open.
        if (width < 768) {
            f->page->openDrawer();
            QVERIFY(TestEnv::waitUntil([&] { return f->page->drawerOpen(); }));
        }
        QWidget *sidebar = f->page->sidebar();
        QVERIFY(TestEnv::waitUntil([&] { return f->page->modelButton()->isVisible(); }));
        // Being visible does not mean being laid out, so the geometry gets a moment to settle
        // before it is measured.
        QTest::qWait(50);
        auto *box = sidebar->findChild<QWidget *>(QStringLiteral("modelBox"));
        QVERIFY(box);
        const QRect inBar(box->mapTo(sidebar, QPoint(0, 0)), box->size());
        const QString where = QStringLiteral("box %1..%2 in a sidebar %3 wide")
                                  .arg(inBar.left())
                                  .arg(inBar.right())
                                  .arg(sidebar->width());
        // A sidebar of 260 px gives a box of 260, one of 320 px a box of 280. The box's place is
        // then reckoned in the sidebar's own coordinates, so it does not matter where in the
        // window the sidebar stands.
        QCOMPARE(box->width(), qMin(280, sidebar->width()));
        QVERIFY2(inBar.left() >= 0 && inBar.right() < sidebar->width(), qPrintable(where));
        QVERIFY2(qAbs(inBar.left() - (sidebar->width() - 1 - inBar.right())) <= 1, qPrintable(where));
        QWidget *button = f->page->modelButton();
        const QRect buttonInBox(button->mapTo(box, QPoint(0, 0)), button->size());
        QVERIFY(qAbs(buttonInBox.left() - (box->width() - 1 - buttonInBox.right())) <= 1);
        Screenshots::saveLightDark(f->page->window(), QStringLiteral("chat_sidebar_%1").arg(width));
    }

    // The icons of the group, chat and model menus stand clear of the menu's left edge (they touched it).
    void menuIconsStandClearOfTheEdge_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::newRow("group") << QStringLiteral("group");
        QTest::newRow("chat") << QStringLiteral("chat");
        QTest::newRow("model") << QStringLiteral("model");
    }
    void menuIconsStandClearOfTheEdge()
    {
        QFETCH(QString, menu);
        seedSmall();
        f->openPage(0);
        QMenu *shown = nullptr;
        // The model menu is found by its object name under the page, whereas the row menus come
        // through openRowMenu, which returns the active popup.
        if (menu == QLatin1String("model")) {
            f->page->modelButton()->click();
            QVERIFY(TestEnv::waitUntil([&] {
                shown = f->page->findChild<QMenu *>(QStringLiteral("modelChoice"));
                return shown && shown->isVisible();
            }));
        } else {
            shown = openRowMenu(menu == QLatin1String("group") ? f->node(1) : f->node(f->chat(20)));
        }
        QVERIFY(shown);
        QTest::qWait(50);
        const QImage picture = shown->grab().toImage();
        // Saved before the checks, so that the picture is there to look at when one of them fails.
        picture.save(Screenshots::dir() + QStringLiteral("/chat_menu_%1.png").arg(menu));
        for (QAction *a : shown->actions()) {
            const QRect row = shown->actionGeometry(a);
            const int y = row.center().y();
            // The row's ground is sampled near its right end, at the same height as the icon.
            // Comparing with it, and not with a fixed colour, keeps the search independent of the
            // palette.
            const QColor ground = picture.pixelColor(row.right() - 4, y);
            // the first column from the edge (past a 1-px frame) where something is drawn on the row
            int first = -1;
            // Columns are searched from the left, each over 13 pixels around the row's middle, and
            // both loops stop at the first hit. When nothing is drawn, first stays -1 and the
            // check below fails too, so a missing icon does not pass as one that stands clear.
            for (int x = 1; x < row.left() + 40 && first < 0; ++x)
                for (int dy = -6; dy <= 6 && first < 0; ++dy) {
                    const QColor p = picture.pixelColor(x, y + dy);
                    if (qAbs(p.red() - ground.red()) + qAbs(p.green() - ground.green()) +
                            qAbs(p.blue() - ground.blue()) >
                        90)
                        first = x;
                }
            QVERIFY2(first >= 8, qPrintable(QStringLiteral("%1: icon at x = %2").arg(a->text()).arg(first)));
        }
        shown->close();
    }

    // The model menu draws its icons at the model button's 24 pixels.
    void modelMenuIconsAreTheButtons()
    {
        seedSmall();
        f->openPage(0);
        f->page->modelButton()->click();
        QMenu *menu = nullptr;
        QVERIFY(TestEnv::waitUntil([&] {
            menu = f->page->findChild<QMenu *>(QStringLiteral("modelChoice"));
            return menu && menu->isVisible();
        }));
        // QMenu asks its style for PM_SmallIconSize to size its icons. The menu is passed along
        // because a style may answer differently from widget to widget.
        QCOMPARE(menu->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, menu), 24);
        for (QAction *a : menu->actions())
            QVERIFY(menu->actionGeometry(a).height() >= 24);
        Screenshots::saveLightDark(menu, QStringLiteral("chat_model_menu"));
        menu->close();
    }

    // A ticked organise box is green with its white tick, not a flat green square.
    void tickedOrganiseBoxShowsATick()
    {
        seedSmall();
        f->openPage(0);
        // The mark and the open node are plain fields and no listener is told of them here, so
        // they are set before setOrganizing brings up the rows with their boxes.
        f->node(f->chat(20))->checked = true;
        f->node(kUngroupedId)->expanded = true;
        f->page->setOrganizing(true);
        QCheckBox *ticked = nullptr;
        QVERIFY(TestEnv::waitUntil([&] {
            for (QCheckBox *box : f->page->findChildren<QCheckBox *>(QStringLiteral("chatCheck")))
                if (box->isVisible() && box->isChecked())
                    ticked = box;
            return ticked != nullptr;
        }));
        for (bool dark : {false, true}) {
            Screenshots::setTheme(dark);
            QTest::qWait(20);
            // A theme switch may replace the rows, so the box is looked up again before it is
            // drawn and the pointer from the last round is not relied on.
            for (QCheckBox *box : f->page->findChildren<QCheckBox *>(QStringLiteral("chatCheck")))
                if (box->isVisible() && box->isChecked())
                    ticked = box;
            // The style tells where the indicator lies within the check box, and only that part is
            // grabbed, so nothing beside the box is counted.
            QStyleOptionButton option;
            option.initFrom(ticked);
            const QRect indicator = ticked->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, ticked);
            const QImage image = ticked->grab(indicator).toImage();
            int green = 0;
            int white = 0;
            // The outer two pixels are left out, as the frame and its blended corners would blur
            // the count.
            for (int y = 2; y < image.height() - 2; ++y)
                for (int x = 2; x < image.width() - 2; ++x) {
                    const QColor c = image.pixelColor(x, y);
                    // Green must lead both other channels by more than 40: (76, 175, 80) leads by
                    // 99 and 95 and counts. White needs its lowest channel above 220, so no pixel
                    // counts as both. The white count is the one that a flat green square fails.
                    green += c.green() > c.red() + 40 && c.green() > c.blue() + 40;
                    white += qMin(c.red(), qMin(c.green(), c.blue())) > 220;
                }
            QVERIFY2(green > 20 && white > 3, qPrintable(QStringLiteral("green %1 white %2").arg(green).arg(white)));
        }
        Screenshots::setTheme(false);
        Screenshots::saveLightDark(f->page->sidebar(), QStringLiteral("chat_organise_ticked"));
    }

    // ---- menus, moves, drops and exports ----

    void newTopLevelGroupStandsAfterTheUngroupedNode()
    {
        seedSmall();
        f->openPage(0);
        const int before = int(f->page->treeNodes().size());
        f->page->newormodifysubgroup(nullptr, -1);
        QVERIFY(waitDialog());
        answerDialog(1, QStringLiteral("Top"));
        // The group comes back through a request, so the size is polled. The top level goes from
        // three nodes (Work, Seven, ungrouped) to four; Sub lies under Work and is not counted.
        QVERIFY(TestEnv::waitUntil([&]() { return int(f->page->treeNodes().size()) == before + 1; }));
        const auto &top = f->page->treeNodes();
        QCOMPARE(top.last()->title, QStringLiteral("Top"));
        QCOMPARE(top.at(top.size() - 2)->id, kUngroupedId);
        QCOMPARE(top.last()->level, 0);
        QVERIFY(!top.last()->trailing.isEmpty()); // it carries the group menu
    }

    void deletingTheFirstOfTwoChatsSelectsTheOther()
    {
        seedSmall();
        f->openPage(12);
        QCOMPARE(f->page->selectedId(), f->chat(12));
        // The menu's handler is called directly with the word that the entry carries as its data,
        // so no menu has to open.
        f->page->onChatMenu(f->node(f->chat(12)), QStringLiteral("delchat"));
        QVERIFY(waitDialog());
        answerDialog(1);
        QVERIFY(TestEnv::waitUntil([this]() { return !f->node(f->chat(12)); }));
        QVERIFY(TestEnv::waitUntil([this]() { return f->page->selectedId() == f->chat(15); }));
        QCOMPARE(f->node(7)->children.size(), 1);
        // Chat 15 still stands in the group, so no placeholder is needed. Where the group's only
        // chat is deleted, as in TestChatPage, a new-chat node takes its place.
        QVERIFY(!f->node(kNewChatId));
    }

    // Every chat of the list holds the same one list of menu makers; each row's menu still acts on its own chat.
    void eachChatsRowMenuActsOnItsOwnChat()
    {
        seedSmall();
        f->openPage(0);
        const QList<int> ids{12, 20, 30};
        // Equal data pointers mean one shared buffer. This loop has to run before a menu is
        // opened: openRowMenu calls first() on a non-const list, which detaches a shared Qt
        // container and would give that node a buffer of its own.
        for (int id : ids) {
            TreeNodeData *node = f->node(f->chat(id));
            QVERIFY(node);
            QCOMPARE(node->trailing.size(), qsizetype(1));
            QCOMPARE(node->trailing.constData(), f->node(f->chat(12))->trailing.constData());
        }
        const QHash<int, QString> names{{12, "twelve"}, {20, "twenty"}, {30, "thirty"}};
        for (int id : ids) {
            QMenu *menu = openRowMenu(f->node(f->chat(id)));
            QVERIFY(menu);
            QCOMPARE(menu->objectName(), QStringLiteral("chatMenuList"));
            QAction *remove = nullptr;
            // The entry is picked by its data and not by its label, so the loop does not depend on
            // the language.
            for (QAction *a : menu->actions())
                if (a->data().toString() == QLatin1String("delchat"))
                    remove = a;
            QVERIFY(remove);
            remove->trigger();
            menu->close();
            QVERIFY(waitDialog());
            QVERIFY2(dialogText().contains(QStringLiteral("“%1”").arg(names.value(id))), qPrintable(dialogText()));
            // Declined, so the chats stay and the next round still finds its node. The wait for
            // the dialog to vanish keeps the next waitDialog from seeing this one.
            answerDialog(0);
            QVERIFY(TestEnv::waitUntil([]() { return topDialog() == nullptr; }));
        }
        QVERIFY(f->standin().requestsTo("/delchat").isEmpty());
        QVERIFY(f->node(f->chat(12)) && f->node(f->chat(20)) && f->node(f->chat(30)));
    }

    void markedChatAlreadyInTheGroupMovesToItsEnd()
    {
        seedSmall();
        f->openPage(0);
        f->page->setOrganizing(true);
        f->node(f->chat(12))->checked = true;
        // The move takes its target from a copy of the group tree, which is what the group picker
        // shows. The list must stay alive as long as the raw pointer into it is used.
        const QList<TreeNodePtr> copies = copyGroups(f->page->treeNodes());
        TreeNodeData *sevenCopy = nullptr;
        for (const auto &c : copies)
            if (c->id == 7)
                sevenCopy = c.get();
        QVERIFY(sevenCopy);
        runTask(f->page->movemultichattogroup(sevenCopy));
        QCOMPARE(f->standin().requestsTo("/addlisttogroup").last().param("chatlist"), QString("12"));
        // The children were 12, 15. Chat 12 is taken out and put in again behind 15, so the count
        // stays at 2 and only the order changes.
        QCOMPARE(f->node(7)->children.size(), 2);
        QCOMPARE(f->node(7)->children.at(0)->id, f->chat(15));
        QCOMPARE(f->node(7)->children.at(1)->id, f->chat(12));
    }

    void newChatNodeGoesAsMinusOne()
    {
        // Without a chat in the list the page makes the new-chat node on its own, and that node is
        // what both moves below carry.
        f->seed(Json::array({group(7, -1, "Seven")}), Json::array());
        f->openPage(-1);
        QVERIFY(f->node(kNewChatId));
        // marked, in a batch move
        f->page->setOrganizing(true);
        f->node(kNewChatId)->checked = true;
        const QList<TreeNodePtr> copies = copyGroups(f->page->treeNodes());
        // Group 7 is the only seeded group and groups stand before the ungrouped node, so the
        // first copy is group 7.
        runTask(f->page->movemultichattogroup(copies.first().get()));
        QCOMPARE(f->standin().requestsTo("/addlisttogroup").last().param("chatlist"), QString("-1"));
        QCOMPARE(f->standin().requestsTo("/addlisttogroup").last().param("group_id"), QString("7"));
        if (waitDialog()) // the stand-in knows no chat -1 and refuses
            answerDialog(1);
        // dragged onto a group
        f->page->startDrag(f->node(kNewChatId));
        runTask(f->page->dragEnd(f->node(7)));
        QCOMPARE(f->standin().requestsTo("/addtogroup").last().param("chat_id"), QString("-1"));
        QCOMPARE(f->standin().requestsTo("/addtogroup").last().param("group_id"), QString("7"));
    }

    void cancelKeepsTheMarks()
    {
        seedSmall();
        f->openPage(0);
        f->node(7)->expanded = true;
        // Setting expanded changes only the node, and the view learns of it through this call.
        f->page->controller()->notifyListeners();
        auto *organize = f->page->findChild<QToolButton *>(QStringLiteral("organizeChat"));
        QVERIFY(organize);
        organize->click();
        QVERIFY(f->page->organizing());
        f->node(f->chat(12))->checked = true;
        QToolButton *cancel = nullptr;
        // The button is looked up only after the mode has changed, and polled, because the bar's
        // buttons change with the mode. The organize button is fetched anew further down for the
        // same reason.
        QVERIFY(TestEnv::waitUntil([&]() {
            cancel = f->page->findChild<QToolButton *>(QStringLiteral("cancelOrganize"));
            return cancel != nullptr;
        }));
        cancel->click();
        QVERIFY(!f->page->organizing());
        QVERIFY(f->node(f->chat(12))->checked);
        QVERIFY(TestEnv::waitUntil([&]() {
            organize = f->page->findChild<QToolButton *>(QStringLiteral("organizeChat"));
            return organize != nullptr;
        }));
        organize->click();
        // the row of chat 12 shows its mark again
        QVERIFY(TestEnv::waitUntil([&]() {
            for (auto *box : f->page->treeView()->findChildren<QCheckBox *>())
                if (box->isVisible() && box->isChecked())
                    return true;
            return false;
        }));
    }

    void exportWithTheNewChatNodeAsksForMinusOne()
    {
        f->seed(Json::array({group(7, -1, "Seven")}), Json::array());
        f->openPage(-1);
        QCOMPARE(f->page->selectedId(), kNewChatId);
        QTemporaryDir dir;
        f->page->ExportMD();
        // ExportMD returns while its file dialog is still open, so the dialog is searched for
        // among the visible top-level windows.
        QFileDialog *dialog = nullptr;
        QVERIFY(TestEnv::waitUntil([&]() {
            for (auto *w : QApplication::topLevelWidgets())
                if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible())
                    dialog = d;
            return dialog != nullptr;
        }));
        dialog->selectFile(dir.filePath(QStringLiteral("download.md")));
        // QFileDialog::accept is protected but public in QDialog, hence the cast. The function is
        // virtual, so the file dialog's own version still runs.
        static_cast<QDialog *>(dialog)->accept();
        QVERIFY(TestEnv::waitUntil([this]() { return !f->standin().requestsTo("/getmd").isEmpty(); }));
        QCOMPARE(f->standin().requestsTo("/getmd").last().param("chatid"), QString("-1"));
    }
};

QTEST_MAIN(TestChatLook)
#include "tst_chat_look.moc"
