// The bot designer and its action picker: the exact body of an untouched new bot, the first save that gives the
// shared map its id (later saves update that bot, a double click saves once), a stored bot read into the form
// (suggestions without starters, tools), the publication switches, unticked boxes, suggestions, knowledge files and
// the logo through the file picker with the determinate ring, the preview talking to the saved bot, the picker's
// defaults, tabs, Cancel and its empty lists, and screenshots of the designer with its preview.
#include "AI-FLOW/af_bot_design.h"
#include "AI-FLOW/af_bot_design_config.h"
#include "AI-FLOW/af_bots.h"
#include "common/qx_add_actions.h"
#include "common/qx_app_bar.h"
#include "common/qx_file_picker.h"
#include "common/qx_icon_button.h"
#include "common/qx_message_sendbar.h"
#include "common/qx_network_image.h"
#include "common/qx_progress.h"
#include "common/qx_theme_style.h"
#include "common/qx_toast.h"
#include "panels/qx_llm_chat.h"
#include "shell/app_localizations.h"
#include "shell/navigator.h"
#include "state/root_state.h"
#include "support/client_fixture.h"
#include "support/colour_contrast.h"
#include "support/painted_text.h"
#include "support/screenshots.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

class TestAfBotDesign : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before all tests; if a check fails here, Qt Test runs none of them. English is
    // activated because many checks compare whole English texts such as "Failed to save bot".
    void initTestCase()
    {
        TestEnv::init();
        AppLocalizations::activate(QStringLiteral("en"));
        // file() writes into this directory, so without it every upload test would pick a path
        // that does not exist.
        QVERIFY(files.isValid());
    }
    void init() { client = std::make_unique<ClientFixture>(); }
    void cleanup()
    {
        // Qt Test calls cleanup() after a failed test too, so it must cope with whatever a test
        // left open, such as a dialog still waiting for its answer.
        dismissDialogs();
        // Answers can be left over on purpose: logoUploadShowsTheRing ends with one unused, and
        // the next test's first pick would otherwise take it.
        QX_FilePicker::setTestAnswers({});
        // The page holds the raw Tovik_API pointer it was built with, so the window has to go
        // before the client that owns that API.
        nav.reset();
        client.reset();
        // The root store is shared by the whole process, so a theme switched by one test would
        // otherwise carry over into the next.
        rootStore().reset();
        // Objects handed to deleteLater() wait for an event loop. Sending their deferred deletes
        // here ends them within the test they belong to.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void untouchedNewBotSendsItsExactBody();
    void firstSaveGivesTheBotItsIdAndLaterSavesUpdateIt();
    void doubleClickedSaveSendsOneRequest();
    void failedSaveKeepsTheForm();
    void storedSuggestionsFlagWithoutStartersOpensUnticked();
    void storedBotOpensWithItsTools();
    void longDescriptionOpensAtItsStart();
    void emptyListsPutTheirAddButtonsAlike();
    void shareIsDisabledUntilPublished();
    // A slot whose name ends in _data is not a test of its own: Qt Test calls it first, then runs
    // the slot of the same name once for each row, with init() and cleanup() around each run.
    void switchesStandOutInTheDarkLook_data();
    void switchesStandOutInTheDarkLook();
    void untickedKnowledgeSendsNoFiles();
    void suggestionsAreAddedEditedAndDeleted();
    void knowledgeFilesUploadThroughThePicker();
    void failedUploadsShowAToast_data();
    void failedUploadsShowAToast();
    void logoUploadShowsTheRing();
    void typedNamesOfOtherKindsUploadNothing_data();
    void typedNamesOfOtherKindsUploadNothing();
    void logoThatCannotLoadShowsTheFailureIcon();
    void uploadedLogoIsShownAndSaved();
    void previewTalksToTheSavedBotOnly();
    void toolsArePickedInTheDialog();
    void pickerConfirmDefaultsToTheFirstPlugin();
    void pickerFlowTabReturnsAFlow();
    void pickerCancelReturnsEmpty();
    void pickerWithNothingToPickReturnsEmpty();
    void pickerLoadsEmptyCachesOnce();
    void lightDarkButtonFollowsEverySwitch();
    void screenshots();

private:
    // A borrowed pointer into the current fixture, good only until cleanup() resets client.
    Tovik_API *api() { return client->api.get(); }
    Standin &standin() { return client->standin(); }
    Json storedBot(int index) { return standin().table("bots")[size_t(index)]; }
    // Opens the designer on a copy of bot, an empty object standing for a new one, and returns
    // once the page is on top. A second call in the same test replaces nav, so pointers taken from
    // the first page must not be used after it.
    Tovik_BotDesigner *openDesigner(const Json &bot, QSize size = QSize(1200, 800))
    {
        nav = std::make_unique<Navigator>(new QWidget);
        nav->resize(size);
        nav->show();
        auto *page = new Tovik_BotDesigner(api(), bot);
        nav->pushDetached(page);
        // On failure QVERIFY expands to a plain return, which does not compile in a function that
        // returns a pointer. The lambda called on the spot gives it a void function to leave. A
        // timeout is therefore recorded as a failure, but the page is still returned.
        [&] { QVERIFY(TestEnv::waitUntil([&] { return nav->top() == page; })); }();
        QCoreApplication::processEvents();
        return page;
    }
    // Presses save and waits until the save has ended (the bot lists' reload after it included).
    void save(Tovik_BotDesignerConfig *form)
    {
        // The click must have set isSaving by the time it returns. If the save began only later,
        // the wait below would find the form idle and end before any request was sent.
        form->saveButton()->click();
        QVERIFY(TestEnv::waitUntil([&] { return !form->isSaving(); }));
    }
    // Writes the bytes under the given name in the temporary directory and returns the full path
    // for the picker's answers. The name matters as much as the bytes, since the form accepts or
    // refuses a pick by its ending. Using a name again overwrites the earlier file.
    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = files.filePath(name);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
        return path;
    }
    // The body of the newest save since the log was last cleared. With no save logged it gives a
    // null Json instead of calling last() on an empty list, so the comparison in the test fails
    // with a readable message.
    static Json lastBody(Standin &s)
    {
        const auto sent = s.requestsTo(QStringLiteral("/updatebot"));
        return sent.isEmpty() ? Json() : sent.last().json();
    }
    // Clicks 8 pixels from the left edge, on the box itself. A QCheckBox reacts only over its
    // indicator and label, so a click in the middle of one stretched across the form could miss.
    // It toggles, so callers that need a given state look at isChecked() first.
    static void tick(QCheckBox *box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2)); }
    static void tap(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton); }
    static QStringList rowsOf(StringListView *list) { return list->controller()->value; }
    // Finds the button of a zero-based row by its place among all buttons of that object name.
    // This holds as long as every row has one such button and rows are created from top to bottom.
    // A row that does not exist gives nullptr.
    static QWidget *rowButton(StringListView *list, const char *name, int row)
    {
        QCoreApplication::processEvents(); // rows drawn again are shown on the next turn
        const auto buttons = list->findChildren<QX_IconButton *>(QString::fromLatin1(name));
        return row < buttons.size() ? buttons.at(row) : nullptr;
    }
    // Shows the picker directly in a Navigator, without the dialog the designer puts around it,
    // and returns when its lists are loaded. Tests that want filled caches must load them before
    // calling this.
    Tovik_Select_Actions *openPicker()
    {
        nav = std::make_unique<Navigator>(new QWidget);
        nav->resize(800, 400);
        nav->show();
        auto *picker = new Tovik_Select_Actions(api(), nav.get());
        // Set before show() so that no close can be missed. The flag is kept apart from the result
        // because an empty object is a valid result, for example after Cancel.
        picker->onClose = [this](Json result) {
            closedWith = result;
            closed = true;
        };
        closed = false;
        // Starts as null, which differs from Json::object(). A test expecting an empty object can
        // therefore not pass on a value that was never set.
        closedWith = Json();
        picker->show();
        // Same wrapping as in openDesigner(): QVERIFY needs a void function. The choices are worth
        // reading only after this wait, because loading replaces the placeholders.
        [&] { QVERIFY(TestEnv::waitUntil([&] { return !picker->isLoading(); })); }();
        return picker;
    }

    // One directory for the whole run, removed with its files when the test object is destroyed.
    QTemporaryDir files;
    // Declared before nav, so that even at destruction, which runs in reverse order, the window
    // goes before the API it uses.
    std::unique_ptr<ClientFixture> client;
    std::unique_ptr<Navigator> nav;
    // Both are written by the picker's onClose and reset by openPicker().
    bool closed = false;
    Json closedWith;
};

// The width check compares the 40 : 60 split by cross-multiplying: at 480 and 720 pixels both
// products are 28800. Moving one pixel from one side to the other changes the difference by 100,
// so the limit of 200 leaves room for rounding but not for a shift of two pixels.
void TestAfBotDesign::untouchedNewBotSendsItsExactBody()
{
    Tovik_BotDesigner *page = openDesigner(Json::object());
    QCOMPARE(page->appBar()->title(), QStringLiteral("Bot Designer"));
    QVERIFY(page->appBar()->findChild<QToolButton *>(QStringLiteral("darkLightButton")));
    QVERIFY(!page->appBar()->findChild<QWidget *>(QStringLiteral("userMenuButton")));
    // opening clears the preview's conversation
    QVERIFY(TestEnv::waitUntil([&] { return standin().requestsTo(QStringLiteral("/clearbotmessages")).size() == 1; }));
    Tovik_BotDesignerConfig *form = page->config();
    QVERIFY(form->isNewBot());
    QVERIFY(form->logoAddButton()->isVisible());
    // the form and the preview share the row 40 : 60
    QVERIFY(qAbs(form->width() * 60 - page->preview()->width() * 40) < 100 * 2);
    // This text is expected in Chinese although English is active, as are the list buttons' texts
    // in the tests below.
    QCOMPARE(form->saveButton()->toolTip(), QStringLiteral("保存"));

    save(form);
    // Compared as raw text and not as parsed Json, so the order of the keys, the flags as 0
    // instead of false, and the single space in "starters" all count. A change to any of them in
    // the form's body breaks this check.
    QCOMPARE(QString::fromUtf8(standin().requestsTo(QStringLiteral("/updatebot")).last().body),
             QStringLiteral(R"({"name":"","description":"","instructions":"","starters":" ","starterlist":[],)"
                            R"("suggestions":0,"files":[],"knowledge":0,"websearching":0,"codeinterpreter":0,)"
                            R"("actions":[],"type":"","logo":"img/bot.png"})"));
    // the stand-in refuses a bot without a name: the form stays a new bot's
    QVERIFY(TestEnv::waitUntil([] { return openFailureToastTexts().contains(QStringLiteral("Failed to save bot")); }));
    // The refused save must leave no trace in the map the page and the form share. A stray key
    // there would show up as a difference from the empty object.
    QVERIFY(form->isNewBot());
    QCOMPARE(page->bot(), Json::object());
}

// Follows the id through one round: the first body carries none, so the service adds a row; its id
// is written into the shared map; the next body carries that id, so the same row is changed.
// Without the id being written back, each save would add another bot.
void TestAfBotDesign::firstSaveGivesTheBotItsIdAndLaterSavesUpdateIt()
{
    Tovik_BotDesigner *page = openDesigner(Json::object());
    Tovik_BotDesignerConfig *form = page->config();
    // The count before any save, so that the check at the end allows exactly one new row over both
    // saves.
    const size_t before = standin().table("bots").size();
    form->nameField()->setText(QStringLiteral("翻译官"));
    form->descriptionField()->setText(QStringLiteral("中英互译"));
    // Drops the requests made by opening the page, so that the single /botlist expected below can
    // only be the reload after the save.
    standin().clearLog();
    save(form);
    QVERIFY(TestEnv::waitUntil([] { return openToastTexts().contains(QStringLiteral("Bot saved successfully")); }));
    QVERIFY(!form->isNewBot());
    const Json id = standin().table("bots").back()["id"];
    QCOMPARE(page->bot()["id"], id);
    QCOMPARE(page->bot()["name"], Json("翻译官")); // every key of the saved body
    QCOMPARE(page->bot()["logo"], Json("img/bot.png"));
    QVERIFY(!lastBody(standin()).contains("id"));
    // then the own list is reloaded
    QVERIFY(TestEnv::waitUntil([&] { return standin().requestsTo(QStringLiteral("/botlist")).size() == 1; }));

    // the next save updates the same bot
    form->nameField()->setText(QStringLiteral("翻译官2"));
    // Note that save() returns only when the reload has ended too, so this second save is not
    // swallowed by the guard against double clicks.
    save(form);
    QCOMPARE(lastBody(standin())["id"], id);
    QCOMPARE(standin().table("bots").size(), before + 1);
    QCOMPARE(standin().table("bots").back()["name"], Json("翻译官2"));
}

// Checks the guard behind isSaving: presses that arrive while a save is running are dropped, not
// queued. For a new bot a second request would also carry no id and so create a second bot.
void TestAfBotDesign::doubleClickedSaveSendsOneRequest()
{
    Tovik_BotDesigner *page = openDesigner(Json::object());
    Tovik_BotDesignerConfig *form = page->config();
    form->nameField()->setText(QStringLiteral("新机器人"));
    const size_t before = standin().table("bots").size();
    standin().clearLog();
    // A double click brings two presses and releases, and the click() after it is one more attempt
    // while the first save is still running.
    QTest::mouseDClick(form->saveButton(), Qt::LeftButton);
    form->saveButton()->click();
    QVERIFY(TestEnv::waitUntil([&] { return !form->isSaving(); }));
    // A request that should not come cannot be waited for, so the test gives a late one 100 ms to
    // appear before it counts.
    QTest::qWait(100);
    QCOMPARE(standin().requestsTo(QStringLiteral("/updatebot")).size(), 1);
    QCOMPARE(standin().table("bots").size(), before + 1);
}

// After a failed save the typed text stays, the map stays empty and the bot still counts as new,
// so pressing save again simply creates it.
void TestAfBotDesign::failedSaveKeepsTheForm()
{
    Tovik_BotDesigner *page = openDesigner(Json::object());
    Tovik_BotDesignerConfig *form = page->config();
    form->nameField()->setText(QStringLiteral("A"));
    // Arms one failure for the next /updatebot only, which is why the second save below succeeds
    // without anything being switched back.
    standin().failNext(QStringLiteral("/updatebot"), FailMode::Status500);
    save(form);
    QVERIFY(TestEnv::waitUntil([] { return openFailureToastTexts().contains(QStringLiteral("Failed to save bot")); }));
    QVERIFY(form->isNewBot());
    QCOMPARE(form->nameField()->text(), QStringLiteral("A"));
    QCOMPARE(page->bot(), Json::object());
    // the next save creates the bot
    save(form);
    QVERIFY(!form->isNewBot());
    QVERIFY(page->bot().contains("id"));
}

// The box follows the stored list and not the stored flag alone: a flag of 1 with an empty list
// opens unticked, and the next save writes the flag back as 0. The id in the body shows that this
// updates bot 1 and does not create another.
void TestAfBotDesign::storedSuggestionsFlagWithoutStartersOpensUnticked()
{
    Json bot = storedBot(0);
    bot["suggestions"] = 1;
    bot["starterlist"] = Json::array();
    Tovik_BotDesignerConfig *form = openDesigner(bot)->config();
    QVERIFY(!form->suggestionsBox()->isChecked());
    QVERIFY(!form->suggestionArea()->isVisible());
    save(form);
    QCOMPARE(lastBody(standin())["suggestions"], Json(0));
    QCOMPARE(lastBody(standin())["id"], Json(1));
}

void TestAfBotDesign::storedBotOpensWithItsTools()
{
    Tovik_BotDesignerConfig *form = openDesigner(storedBot(2))->config();
    QCOMPARE(form->nameField()->text(), QStringLiteral("会议助手"));
    QCOMPARE(form->instructionsField()->toPlainText(), QStringLiteral("你是一名会议秘书。"));
    QVERIFY(form->toolsBox()->isChecked());
    QVERIFY(form->toolArea()->isVisible());
    // A tool's row is its type in brackets, a hyphen and its name, so a plugin and a flow of the
    // same name can be told apart.
    QCOMPARE(rowsOf(form->toolList()), QStringList{QStringLiteral("[plugin]-天气查询")});
    // 50 is the height of the area without rows and each row adds 25, so one tool gives 75. The
    // same sum holds for the suggestions' area.
    QCOMPARE(form->toolArea()->height(), 25 * 1 + 50);
    QVERIFY(form->publishSwitch()->isChecked());
    QVERIFY(!form->shareSwitch()->isChecked());
    QVERIFY(form->logoImage()->isVisible());
    // Both sides pass through botLogoUrl(), since the stored logo is a path and the image needs a
    // full address.
    QCOMPARE(form->logoUrl(), botLogoUrl(*api(), QStringLiteral("img/bot.png")));

    // a bot with starters and suggestions
    Tovik_BotDesignerConfig *other = openDesigner(storedBot(1))->config();
    // Starters and suggestions are separate: the starter is one opening text in a field, the
    // suggestions are rows of a list, each with its own box.
    QVERIFY(other->startersBox()->isChecked());
    QCOMPARE(other->startersField()->toPlainText(), QStringLiteral("你好，我是公共百科，想了解什么？"));
    QVERIFY(other->suggestionsBox()->isChecked());
    QCOMPARE(rowsOf(other->suggestionList()),
             (QStringList{QStringLiteral("长城有多长？"), QStringLiteral("光速是多少？")}));
    QVERIFY(other->webSearchBox()->isChecked());
    QVERIFY(!other->codeInterpreterBox()->isChecked());
    QVERIFY(other->shareSwitch()->isChecked());
}

// A stored bot's long description is read from its start: the field paints the text's first characters at its left.
void TestAfBotDesign::longDescriptionOpensAtItsStart()
{
    Json bot = storedBot(2);
    // Starts with words and ends with others, with 40 letters between them, so that the first
    // painted run shows which end of the text is in view.
    const QString description =
        QStringLiteral("Start of the description. ") + QString(40, QLatin1Char('x')) + QStringLiteral(" the end");
    bot["description"] = description.toStdString();
    // A window of 768 pixels keeps the form's column narrow enough for the text not to fit.
    QLineEdit *field = openDesigner(bot, QSize(768, 800))->config()->descriptionField();
    // A precondition of the test: if the text fitted the field, there would be no scrolling and
    // the checks below would prove nothing.
    QVERIFY(field->fontMetrics().horizontalAdvance(description) > field->width()); // longer than the field
    QCOMPARE(field->text(), description);
    // QLineEdit::setText() leaves the cursor at the end, which scrolls a long text to its tail.
    // text() is the same in both cases, so only what is painted, and where, can show that the form
    // moved back to the start.
    const QList<PaintedText::Run> runs = PaintedText::runs(field);
    QVERIFY(!runs.isEmpty());
    QVERIFY2(runs.first().text.startsWith(QStringLiteral("Start")), qPrintable(runs.first().text));
    // the first character stands at the field's left, not scrolled out of view
    QVERIFY2(runs.first().at.x() >= 0 && runs.first().at.x() < 16, qPrintable(QString::number(runs.first().at.x())));
    Screenshots::saveLightDark(nav.get(), QStringLiteral("bot_designer_768"), []() { QTest::qWait(200); });
}

// With nothing in them, the suggestions', the files' and the tools' lists show their add buttons at the same place
// under their boxes (the files' list sits in a stack with the upload ring, which must not make it taller).
void TestAfBotDesign::emptyListsPutTheirAddButtonsAlike()
{
    Json bot = storedBot(2);
    // This bot comes with one tool, so the tools as well as the files are emptied. Knowledge is
    // set to 1 so that the files' area opens although its list is empty.
    bot["knowledge"] = 1;
    bot["files"] = Json::array();
    bot["actions"] = Json::array();
    Tovik_BotDesignerConfig *form = openDesigner(bot, QSize(768, 800))->config();
    // tick() toggles, so ticking a box that is already on would hide the very area to be measured.
    if (!form->suggestionsBox()->isChecked())
        tick(form->suggestionsBox());
    if (!form->toolsBox()->isChecked())
        tick(form->toolsBox());
    QVERIFY(form->knowledgeBox()->isChecked());
    // Areas that have just become visible get their final places only once the pending layout
    // events have run.
    QCoreApplication::processEvents();
    QList<int> offsets;
    for (QWidget *area : {form->suggestionArea(), form->fileArea(), form->toolArea()}) {
        QVERIFY(area->isVisible());
        QPushButton *add = nullptr;
        // findChildren() also returns hidden children, whose position says nothing about what the
        // user sees, so only a visible button counts.
        for (auto *b : area->findChildren<QPushButton *>(QStringLiteral("stringListAdd")))
            if (b->isVisible())
                add = b;
        QVERIFY(add);
        // Measured from the top of the button's own area. The three areas stand at different
        // heights on the page, so window positions could not be compared.
        offsets << add->mapTo(area, QPoint(0, 0)).y();
    }
    // offsets follows the order of the loop: 0 is the suggestions' list, 1 the files' and 2 the
    // tools'. Both others are held against the suggestions'.
    QCOMPARE(offsets[1], offsets[0]);
    QCOMPARE(offsets[2], offsets[0]);
    Screenshots::saveLightDark(nav.get(), QStringLiteral("bot_designer_empty_lists_768"), []() { QTest::qWait(200); });
}

void TestAfBotDesign::switchesStandOutInTheDarkLook_data()
{
    QTest::addColumn<bool>("on");
    QTest::newRow("off") << false;
    QTest::newRow("on") << true;
}

// In the dark look the publish switch's track and thumb stand out from the page's ground as a control's shape needs
// (a contrast of 3), on or off.
void TestAfBotDesign::switchesStandOutInTheDarkLook()
{
    QFETCH(bool, on);
    // Set before the page is built, so the switch is created in the dark look and not restyled
    // afterwards.
    Screenshots::setTheme(true);
    Tovik_BotDesignerConfig *form = openDesigner(storedBot(0))->config();
    QAbstractButton *publish = form->publishSwitch();
    // The stored bot has one fixed state, so the switch is tapped only in the row that needs the
    // other one.
    if (publish->isChecked() != on)
        tap(publish);
    QCOMPARE(publish->isChecked(), on);
    // Colours are read from a picture of the switch and not from its style, so what counts is what
    // reaches the screen.
    const QImage shot = publish->grab().toImage();
    const QColor ground = qx_theme::theme().backgroundColor;
    const int middle = shot.height() / 2;
    // the track's free end and the thumb's middle
    const QColor track = shot.pixelColor(on ? 5 : shot.width() - 5, middle);
    // The thumb is as wide as the switch is high, so its middle lies half a height from its end.
    // In a picture of 40 by 20 pixels that is x = 30 when on and x = 10 when off. The track is
    // sampled at the opposite end, 5 pixels in, where the thumb does not cover it.
    const QColor thumb = shot.pixelColor(on ? shot.width() - shot.height() / 2 : shot.height() / 2, middle);
    QVERIFY2(contrast(track, ground) >= 3, qPrintable(track.name() + " on " + ground.name()));
    QVERIFY2(contrast(thumb, ground) >= 3, qPrintable(thumb.name() + " on " + ground.name()));
    Screenshots::setTheme(false);
}

// The two switches together edit one value, the publication type: empty is private, "PUBLISHED"
// sets the first switch and "SHARED" sets both. Share therefore needs publish, and turning publish
// off from "SHARED" goes straight to the empty type and not back through "PUBLISHED".
void TestAfBotDesign::shareIsDisabledUntilPublished()
{
    Tovik_BotDesignerConfig *form = openDesigner(storedBot(0))->config();
    QAbstractButton *publish = form->publishSwitch();
    QAbstractButton *share = form->shareSwitch();
    QVERIFY(!publish->isChecked());
    QVERIFY(!share->isEnabled());
    // A mouse click on a disabled button is ignored, so the type must still be empty after it.
    tap(share);
    QVERIFY(!share->isChecked());
    QCOMPARE(form->form().publicationType, QString());

    tap(publish);
    QCOMPARE(form->form().publicationType, QStringLiteral("PUBLISHED"));
    QVERIFY(share->isEnabled());
    tap(share);
    QCOMPARE(form->form().publicationType, QStringLiteral("SHARED"));
    QVERIFY(share->isChecked());
    save(form);
    QCOMPARE(lastBody(standin())["type"], Json("SHARED"));

    // publishing off while shared: the private type, both switches off
    tap(publish);
    QCOMPARE(form->form().publicationType, QString());
    QVERIFY(!publish->isChecked());
    QVERIFY(!share->isChecked());
    QVERIFY(!share->isEnabled());
    // The private type is sent as an empty string. Leaving the key out would not tell the service
    // to take the bot back.
    save(form);
    QCOMPARE(lastBody(standin())["type"], Json(""));
}

// Unticking hides the files and leaves them out of the body, but does not drop them from the form.
// Ticking the box again brings them back into the list and into the next save, so an accidental
// untick loses nothing as long as the page is open.
void TestAfBotDesign::untickedKnowledgeSendsNoFiles()
{
    Json bot = storedBot(0);
    bot["files"] = Json::parse(R"([{"file_name":"手册.pdf","file_path":"/botfile/a.pdf"}])");
    bot["knowledge"] = 1;
    Tovik_BotDesignerConfig *form = openDesigner(bot)->config();
    QVERIFY(form->knowledgeBox()->isChecked());
    QCOMPARE(rowsOf(form->fileList()), QStringList{QStringLiteral("手册.pdf")});
    tick(form->knowledgeBox());
    QVERIFY(!form->knowledgeBox()->isChecked());
    QVERIFY(!form->fileArea()->isVisible());
    save(form);
    QCOMPARE(lastBody(standin())["files"], Json::array());
    // The flag and the list have to agree in each body: 0 goes with an empty list, and 1 with the
    // files below.
    QCOMPARE(lastBody(standin())["knowledge"], Json(0));
    // the form still lists them
    tick(form->knowledgeBox());
    QVERIFY(form->fileArea()->isVisible());
    QCOMPARE(rowsOf(form->fileList()), QStringList{QStringLiteral("手册.pdf")});
    save(form);
    QCOMPARE(lastBody(standin())["files"], Json::parse(R"([{"file_name":"手册.pdf","file_path":"/botfile/a.pdf"}])"));
    QCOMPARE(lastBody(standin())["knowledge"], Json(1));
}

void TestAfBotDesign::suggestionsAreAddedEditedAndDeleted()
{
    Tovik_BotDesignerConfig *form = openDesigner(storedBot(0))->config();
    tick(form->suggestionsBox());
    QVERIFY(form->suggestionArea()->isVisible());
    // No rows yet, so this is the bare 50 pixels. Three rows later it is 25 * 3 + 50 = 125.
    QCOMPARE(form->suggestionArea()->height(), 50);
    // Goes through the whole dialog as a user would. In answerDialog() 1 confirms and 0 cancels,
    // as the two delete attempts further down show.
    const auto add = [&](const QString &text) {
        form->suggestionList()->addButton()->click();
        QVERIFY(waitDialog());
        QVERIFY(dialogText().contains(QStringLiteral("添加开场白建议")));
        answerDialog(1, text);
    };
    QCOMPARE(form->suggestionList()->addButton()->text(), QStringLiteral("添加开场白建议"));
    add(QStringLiteral("a"));
    add(QString(QLatin1String(""))); // an empty text adds nothing
    add(QStringLiteral("b"));
    add(QStringLiteral("a"));
    // Equal suggestions are allowed: the second "a" is kept as a row of its own, which is what
    // makes the edit below ambiguous.
    QCOMPARE(rowsOf(form->suggestionList()), (QStringList{"a", "b", "a"}));
    QCOMPARE(form->suggestionArea()->height(), 25 * 3 + 50);

    // edit the last "a": the first equal one changes
    tap(rowButton(form->suggestionList(), "stringListEdit", 2));
    QVERIFY(waitDialog());
    answerDialog(1, QStringLiteral("c"));
    // The pencil of row 2 was pressed, yet row 0 changed: ["a","b","a"] became ["c","b","a"]. The
    // row is looked up by its text and not by its number.
    QCOMPARE(rowsOf(form->suggestionList()), (QStringList{"c", "b", "a"}));

    tap(rowButton(form->suggestionList(), "stringListDelete", 1));
    QVERIFY(waitDialog());
    QCOMPARE(openMessageTexts(), QStringList{QStringLiteral("是否确定删除开场白建议-b")});
    // Cancelling the question must leave all three rows; only the second attempt, answered with 1,
    // removes "b".
    answerDialog(0);
    QCOMPARE(rowsOf(form->suggestionList()).size(), 3);
    tap(rowButton(form->suggestionList(), "stringListDelete", 1));
    QVERIFY(waitDialog());
    answerDialog(1);
    QCOMPARE(rowsOf(form->suggestionList()), (QStringList{"c", "a"}));
    save(form);
    QCOMPARE(lastBody(standin())["starterlist"], Json::parse(R"(["c","a"])"));
    // The flag follows the box and the list: ticked and with two rows left, it is sent as 1.
    QCOMPARE(lastBody(standin())["suggestions"], Json(1));
}

void TestAfBotDesign::knowledgeFilesUploadThroughThePicker()
{
    Tovik_BotDesignerConfig *form = openDesigner(storedBot(0))->config();
    tick(form->knowledgeBox());
    QCOMPARE(form->fileList()->addButton()->text(), QStringLiteral("添加文件"));
    // A file's row can be deleted but not renamed, so this list has no edit button, unlike the
    // suggestions' list.
    QVERIFY(!form->fileList()->findChild<QX_IconButton *>(QStringLiteral("stringListEdit")));
    const QString path = file(QStringLiteral("手册.pdf"), QByteArray(200000, 'x'));
    // The outer list holds one entry for each time the picker opens, the inner one the paths
    // picked in it. {{path}} is one opening with one file, and {{}} further down is one opening
    // that was cancelled.
    QX_FilePicker::setTestAnswers({{path}});
    QList<double> fractions;
    // Connected before the click, so that no progress step is missed.
    connect(form->fileRing(), &QX_ProgressRing::valueChanged, this, [&](double v) { fractions << v; });
    standin().clearLog();
    form->fileList()->addButton()->click();
    // Both conditions are needed. Before the upload starts the form is not uploading either, so
    // the first alone could be true at once; the new row shows that the upload has really
    // finished.
    QVERIFY(TestEnv::waitUntil([&] { return !form->isFileUploading() && rowsOf(form->fileList()).size() == 1; }));
    QCOMPARE(QX_FilePicker::lastRequest().title, QStringLiteral("Select File"));
    QVERIFY(QX_FilePicker::lastRequest().nameFilters.join(' ').contains(QStringLiteral("*.pptx")));
    QVERIFY(!fractions.isEmpty());
    QCOMPARE(fractions.last(), 1.0);
    QCOMPARE(rowsOf(form->fileList()), QStringList{QStringLiteral("手册.pdf")});
    const auto upload = standin().requestsTo(QStringLiteral("/botuploadfile"));
    QCOMPARE(upload.size(), 1);
    QCOMPARE(upload[0].param(QStringLiteral("oss")), QStringLiteral("false"));
    save(form);
    const Json files = lastBody(standin())["files"];
    QCOMPARE(files.size(), size_t(1));
    QCOMPARE(files[0]["file_name"], Json("手册.pdf"));
    // rfind() with start position 0 can match only at the beginning, so this is a test for the
    // prefix "/botfile/". The rest of the path is chosen by the service and is not checked.
    QVERIFY(files[0]["file_path"].get<std::string>().rfind("/botfile/", 0) == 0);

    // a cancelled pick does nothing; a delete asks and sends nothing
    QX_FilePicker::setTestAnswers({{}});
    form->fileList()->addButton()->click();
    // Time for an unwanted upload to show itself, since nothing signals that a cancelled pick is
    // over.
    QTest::qWait(100);
    QCOMPARE(rowsOf(form->fileList()).size(), 1);
    // Cleared so that the loop below sees only what the deletion causes. Loading images is
    // harmless and allowed; any other request fails the test.
    standin().clearLog();
    tap(rowButton(form->fileList(), "stringListDelete", 0));
    QVERIFY(waitDialog());
    QCOMPARE(openMessageTexts(), QStringList{QStringLiteral("是否删除文件-手册.pdf")});
    answerDialog(1);
    QVERIFY(rowsOf(form->fileList()).isEmpty());
    for (const LoggedRequest &r : standin().log()) // the file stays on the service
        QVERIFY2(r.path.startsWith(QStringLiteral("/img/")), qPrintable(r.path));
}

void TestAfBotDesign::failedUploadsShowAToast_data()
{
    QTest::addColumn<bool>("logo");
    QTest::newRow("logo") << true;
    QTest::newRow("knowledge file") << false;
}

void TestAfBotDesign::failedUploadsShowAToast()
{
    QFETCH(bool, logo);
    Tovik_BotDesigner *page = openDesigner(Json::object());
    Tovik_BotDesignerConfig *form = page->config();
    tick(form->knowledgeBox());
    // The bytes are a PNG in both rows and only the name differs. "a.docx" still gets as far as
    // the upload, because the kind of a file is judged by its name.
    QX_FilePicker::setTestAnswers(
        {{file(logo ? QStringLiteral("a.png") : QStringLiteral("a.docx"), TestEnv::solidPng(8, 8, Qt::red))}});
    // Set after the page is open and before the pick, so that it meets the upload itself. The
    // toast must then come from the failed request and not from a refused file.
    standin().failNext(QStringLiteral("/botuploadfile"), FailMode::Refuse);
    if (logo)
        tap(form->logoAddButton());
    else
        form->fileList()->addButton()->click();
    QVERIFY(TestEnv::waitUntil([] { return openToastTexts().contains(QStringLiteral("File upload failed")); }));
    QVERIFY(!form->isLogoUploading() && !form->isFileUploading());
    // No path came back from the service, so no logo may enter the shared map; otherwise the next
    // save would store it.
    QCOMPARE(page->bot(), Json::object());
    QVERIFY(form->form().fileNames.isEmpty());
    QVERIFY(form->logoAddButton()->isVisible());
}

void TestAfBotDesign::logoUploadShowsTheRing()
{
    Tovik_BotDesigner *page = openDesigner(Json::object());
    Tovik_BotDesignerConfig *form = page->config();
    const QString path = file(QStringLiteral("logo.png"), TestEnv::solidPng(300, 300, Qt::blue));
    QX_FilePicker::setTestAnswers({{path}});
    standin().failNext(QStringLiteral("/botuploadfile"), FailMode::Stall);
    tap(form->logoAddButton());
    // the ring stands in the logo's place while the upload runs
    QVERIFY(TestEnv::waitUntil([&] { return form->isLogoUploading(); }));
    QVERIFY(form->logoRing()->isVisible());
    QCOMPARE(form->logoRing()->size(), QSize(64, 64));
    QCOMPARE(QX_FilePicker::lastRequest().title, QStringLiteral("Select File"));
    QVERIFY(QX_FilePicker::lastRequest().nameFilters.join(' ').contains(QStringLiteral("*.webp")));
    // another pick meanwhile starts nothing
    QX_FilePicker::setTestAnswers({{path}});
    // Called directly because the ring has taken the place of the button that would start it.
    runTask(form->uploadlogo());
    // The answer is still there, so the second call returned before it even opened the picker.
    // cleanup() takes the answer away.
    QCOMPARE(QX_FilePicker::testAnswersLeft(), qsizetype(1));
}

void TestAfBotDesign::typedNamesOfOtherKindsUploadNothing_data()
{
    QTest::addColumn<bool>("logo");
    QTest::addColumn<QString>("typed");
    QTest::newRow("a document as the logo") << true << "logo.pdf";
    QTest::newRow("a text file as knowledge") << false << "notes.txt";
}

void TestAfBotDesign::typedNamesOfOtherKindsUploadNothing()
{
    // a name typed into the picker's field passes no filter of the dialog's own: nothing of it reaches the service
    QFETCH(bool, logo);
    QFETCH(QString, typed);
    Tovik_BotDesigner *page = openDesigner(Json::object());
    Tovik_BotDesignerConfig *form = page->config();
    tick(form->knowledgeBox());
    // Both rows write the same bytes, so the refusal can depend only on the typed name.
    QX_FilePicker::setTestAnswers({{file(typed, QByteArray("%PDF-1.4\n"))}});
    standin().clearLog();
    if (logo)
        tap(form->logoAddButton());
    else
        form->fileList()->addButton()->click();
    QVERIFY(TestEnv::waitUntil(
        [] { return openMessageTexts().join(' ').contains(QStringLiteral("This kind of file is not supported")); }));
    // The message is already up; the short wait catches an upload that would start in spite of it.
    QTest::qWait(50);
    QVERIFY(standin().requestsTo(QStringLiteral("/botuploadfile")).isEmpty());
    QVERIFY(!form->isLogoUploading() && !form->isFileUploading());
    QVERIFY(form->form().fileNames.isEmpty());
    QVERIFY(!page->bot().contains("logo"));
    QVERIFY(form->logoAddButton()->isVisible());
    dismissDialogs();
}

void TestAfBotDesign::logoThatCannotLoadShowsTheFailureIcon()
{
    // the list card shows the failure icon for such a logo; the designer shows the same, not an empty spot
    Json bot = storedBot(0);
    bot["logo"] = "/botfile/missing.png";
    Tovik_BotDesignerConfig *form = openDesigner(bot)->config();
    QVERIFY(TestEnv::waitUntil([&] { return form->logoImage()->state() == QX_NetworkImage::State::Failed; }));
    QVERIFY(form->logoImage()->isVisible());
    // The state alone would not show whether something is drawn, so the label's own picture is
    // looked at.
    const QImage shown = form->logoImage()->pixmap().toImage();
    QVERIFY(!shown.isNull());
    // Counts the pixels that are not fully transparent; the comparison adds 1 or 0 for each. An
    // empty picture gives 0, so the limit of 20 asks for a drawn icon and not a stray dot.
    int inked = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            inked += qAlpha(shown.pixel(x, y)) > 0;
    QVERIFY2(inked > 20, qPrintable(QString::number(inked)));
}

void TestAfBotDesign::uploadedLogoIsShownAndSaved()
{
    Tovik_BotDesigner *page = openDesigner(Json::object());
    Tovik_BotDesignerConfig *form = page->config();
    const QString path = file(QStringLiteral("logo.png"), TestEnv::solidPng(300, 300, Qt::blue));
    QX_FilePicker::setTestAnswers({{path}});
    tap(form->logoAddButton());
    // Waits for both the path in the map and the end of the upload, since the image is checked
    // next and the ring stands in its place until then.
    QVERIFY(TestEnv::waitUntil([&] { return page->bot().contains("logo") && !form->isLogoUploading(); }));
    const QString logo = jStr(page->bot(), "logo");
    // The service picks the name, so only the folder and the kept ending can be checked.
    QVERIFY(logo.startsWith(QStringLiteral("/botfile/")) && logo.endsWith(QStringLiteral(".png")));
    QCOMPARE(form->logoRing()->value(), 1.0);
    QVERIFY(form->logoImage()->isVisible());
    QCOMPARE(form->logoImage()->url(), botLogoUrl(*api(), logo));
    QVERIFY(TestEnv::waitUntil([&] { return form->logoImage()->state() == QX_NetworkImage::State::Loaded; }));
    // the path reaches the service with the next save
    form->nameField()->setText(QStringLiteral("带图标"));
    save(form);
    QCOMPARE(lastBody(standin())["logo"], Json(logo.toStdString()));
}

// Whether the preview may talk depends on the bot having an id, not on the map having content. An
// uploaded logo alone already fills the map, and a check for an empty map would let a message
// through for a bot the service does not know.
void TestAfBotDesign::previewTalksToTheSavedBotOnly()
{
    Tovik_BotDesigner *page = openDesigner(Json::object());
    Tovik_BotDesignerConfig *form = page->config();
    // a logo uploaded before the first save: the map is not empty, but the bot is not saved yet
    QX_FilePicker::setTestAnswers({{file(QStringLiteral("l.png"), TestEnv::solidPng(8, 8, Qt::green))}});
    tap(form->logoAddButton());
    QVERIFY(TestEnv::waitUntil([&] { return page->bot().contains("logo"); }));
    QX_MessageBar *bar = page->preview()->messageBar();
    bar->textField()->setPlainText(QStringLiteral("你好"));
    bar->send();
    QVERIFY(
        TestEnv::waitUntil([] { return openMessageTexts().contains(QStringLiteral("Please save the bot first")); }));
    dismissDialogs();
    // The upload to /botuploadfile has already been logged here, so this check works only because
    // requestsTo() compares the whole path and not its beginning.
    QVERIFY(standin().requestsTo(QStringLiteral("/bot")).isEmpty());

    form->nameField()->setText(QStringLiteral("预览"));
    save(form);
    // The id is a number in the map but travels as text in the request's parameter.
    const QString id = QString::number(jInt(page->bot(), "id"));
    bar->textField()->setPlainText(QStringLiteral("你好"));
    bar->send();
    QVERIFY(TestEnv::waitUntil([&] { return standin().requestsTo(QStringLiteral("/bot")).size() == 1; }));
    QCOMPARE(standin().requestsTo(QStringLiteral("/bot"))[0].param(QStringLiteral("botid")), id);
    // Lets the answer finish, so the test does not take the page down in the middle of a reply.
    QVERIFY(TestEnv::waitUntil([&] { return !page->preview()->isSending(); }));
}

void TestAfBotDesign::toolsArePickedInTheDialog()
{
    Tovik_BotDesignerConfig *form = openDesigner(storedBot(0))->config();
    tick(form->toolsBox());
    QCOMPARE(form->toolList()->addButton()->text(), QStringLiteral("添加工具"));
    // One round through the dialog: open, wait for the picker's lists, switch to the flows if
    // asked, then confirm or cancel. The picker is found as a child of the dialog because the
    // designer creates it itself.
    const auto pick = [&](bool flowTab, bool confirm) {
        form->toolList()->addButton()->click();
        QVERIFY(waitDialog());
        QX_OverlayDialog *dialog = topDialog();
        QVERIFY(dialogText().contains(QStringLiteral("Select Tools")));
        QVERIFY(!dialog->dismissible());
        auto *picker = dialog->findChild<Tovik_Select_Actions *>();
        QVERIFY(picker);
        QVERIFY(TestEnv::waitUntil([&] { return !picker->isLoading(); }));
        if (flowTab)
            picker->tabBar()->setCurrentIndex(1);
        (confirm ? picker->confirmButton() : picker->cancelButton())->click();
        // A dialog left open would be taken for the next round's, so each round waits until it is
        // gone and then lets the form handle the result.
        QVERIFY(TestEnv::waitUntil([] { return !topDialog(); }));
        QCoreApplication::processEvents();
    };
    pick(false, true);
    pick(true, true);
    pick(false, false); // Cancel adds nothing
    QCOMPARE(rowsOf(form->toolList()),
             (QStringList{QStringLiteral("[plugin]-天气查询"), QStringLiteral("[flow]-会议纪要")}));
    QCOMPARE(form->toolArea()->height(), 25 * 2 + 50);

    tap(rowButton(form->toolList(), "stringListDelete", 0));
    QVERIFY(waitDialog());
    QCOMPARE(openMessageTexts(), QStringList{QStringLiteral("是否删除工具-[plugin]-天气查询")});
    answerDialog(1);
    save(form);
    // The picked record is not sent as it is but cut down to three keys. A flow's id goes under
    // "plugin_id" as well, and "type" is what tells it from a plugin.
    QCOMPARE(lastBody(standin())["actions"], Json::parse(R"([{"plugin_id":1,"name":"会议纪要","type":"flow"}])"));
}

void TestAfBotDesign::pickerConfirmDefaultsToTheFirstPlugin()
{
    // Both caches are filled through the API first, so that the picker has no reason to ask the
    // service.
    QVERIFY(runTask(api()->getpluginlist()));
    QVERIFY(runTask(api()->getflowlist()));
    // A further plugin at the end, so that the default must really be the first entry and not just
    // the only one.
    api()->pluginList.push_back(Json::parse(R"({"id":8,"name_of_human":"汇率换算"})"));
    standin().clearLog();
    Tovik_Select_Actions *picker = openPicker();
    // filled caches are not loaded again
    QVERIFY(standin().log().isEmpty());
    QCOMPARE(picker->pluginChoice(), QStringLiteral("天气查询"));
    QCOMPARE(picker->flowChoice(), QStringLiteral("会议纪要"));
    // Equal counts also show that no placeholder row is left among the real names.
    QCOMPARE(picker->pluginBox()->count(), int(api()->pluginList.size()));
    QCOMPARE(picker->size(), QSize(640, 150));
    QCOMPARE(picker->tabBar()->tabText(0), QStringLiteral("API Plugin"));
    QCOMPARE(picker->tabBar()->tabText(1), QStringLiteral("Flow"));
    picker->confirmButton()->click();
    QVERIFY(closed);
    // The picker hands back the whole cached record and not just the name on show.
    QCOMPARE(closedWith, api()->pluginList[0]);
}

void TestAfBotDesign::pickerFlowTabReturnsAFlow()
{
    QVERIFY(runTask(api()->getpluginlist()));
    QVERIFY(runTask(api()->getflowlist()));
    Tovik_Select_Actions *picker = openPicker();
    picker->tabBar()->setCurrentIndex(1);
    // choose the second flow
    picker->flowBox()->setCurrentIndex(1);
    // QComboBox emits activated() only when a user chooses an entry, not on setCurrentIndex(), so
    // the test has to send it to stand in for the user.
    emit picker->flowBox()->activated(1);
    QCOMPARE(picker->flowChoice(), api()->flowList[1].text(FlowRow::Name));
    QCOMPARE(picker->chosen(), api()->flowList[1].record());
    // back on the plugin tab the plugin is chosen again
    picker->tabBar()->setCurrentIndex(0);
    // Each tab keeps its own choice and chosen() answers for the tab in front, so the flow picked
    // before does not leak into the plugin tab.
    QCOMPARE(picker->chosen(), api()->pluginList[0]);
    picker->tabBar()->setCurrentIndex(1);
    picker->confirmButton()->click();
    QVERIFY(closed);
    QCOMPARE(closedWith, api()->flowList[1].record());
    // "name_of_human" is a key of plugin records, so its absence confirms that no plugin was
    // returned under the Flow tab.
    QVERIFY(!closedWith.contains("name_of_human"));
}

void TestAfBotDesign::pickerCancelReturnsEmpty()
{
    QVERIFY(runTask(api()->getpluginlist()));
    Tovik_Select_Actions *picker = openPicker();
    picker->cancelButton()->click();
    QVERIFY(closed);
    // An empty object and not null: it is the one answer for "nothing picked", the same as
    // confirming with empty lists.
    QCOMPARE(closedWith, Json::object());
}

void TestAfBotDesign::pickerWithNothingToPickReturnsEmpty()
{
    // Emptied before the picker opens. The client is new and its caches are empty, so the picker
    // loads these tables and finds nothing.
    standin().table("plugins") = Json::array();
    standin().table("flows") = Json::array();
    Tovik_Select_Actions *picker = openPicker();
    QCOMPARE(picker->pluginBox()->itemText(0), QStringLiteral("No API plugins"));
    QCOMPARE(picker->pluginChoice(), QStringLiteral("No API plugins"));
    QCOMPARE(picker->flowChoice(), QStringLiteral("No flows"));
    picker->tabBar()->setCurrentIndex(1);
    // Confirm still works with only the placeholder chosen, but the placeholder is not a record
    // and must not be returned as one.
    picker->confirmButton()->click();
    QVERIFY(closed);
    QCOMPARE(closedWith, Json::object());
}

void TestAfBotDesign::pickerLoadsEmptyCachesOnce()
{
    standin().clearLog();
    Tovik_Select_Actions *picker = openPicker();
    QCOMPARE(standin().requestsTo(QStringLiteral("/pluginlist")).size(), 1);
    // QString() compares equal to an empty string, so this accepts a parameter that is empty as
    // well as one that was not sent.
    QCOMPARE(standin().requestsTo(QStringLiteral("/pluginlist"))[0].param(QStringLiteral("plugintype")), QString());
    QCOMPARE(standin().requestsTo(QStringLiteral("/flowlist")).size(), 1);
    QCOMPARE(standin().requestsTo(QStringLiteral("/flowlist"))[0].param(QStringLiteral("flowtype")), QString());
    // the placeholder chosen before the load gives way to the first loaded name
    QCOMPARE(picker->pluginChoice(), QStringLiteral("天气查询"));
    QCOMPARE(picker->pluginBox()->currentText(), QStringLiteral("天气查询"));
    // The placeholder has to leave the box altogether and not just lose the selection, or a user
    // could still choose it.
    QVERIFY(picker->pluginBox()->findText(QStringLiteral("No API plugins")) < 0);
    picker->confirmButton()->click();
    QCOMPARE(jStr(closedWith, "name_of_human"), QStringLiteral("天气查询"));
}

// The app bar's light/dark button offers the other look after every switch, its own or one made elsewhere, and an
// unticked box keeps the kit's bordered look in dark.
void TestAfBotDesign::lightDarkButtonFollowsEverySwitch()
{
    Tovik_BotDesigner *page = openDesigner(storedBot(1));
    // Collects the icon names of every such button on the page. Expecting a list with exactly one
    // name therefore also catches an old button left beside its replacement.
    const auto shownIcon = [&] {
        const QList<QToolButton *> buttons = page->findChildren<QToolButton *>(QStringLiteral("darkLightButton"));
        QStringList names;
        for (QToolButton *b : buttons)
            if (!b->property("iconName").toString().isEmpty())
                names << b->property("iconName").toString();
        return names;
    };
    // A button waiting in deleteLater() is still a child and would still be found, so the deferred
    // deletes are sent before each look at the icons.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The icon names the look a press leads to and not the current one: "dark" while the page is
    // light.
    QCOMPARE(shownIcon(), QStringList{QStringLiteral("dark")});
    page->findChildren<QToolButton *>(QStringLiteral("darkLightButton")).first()->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(isDark());
    QCOMPARE(shownIcon(), QStringList{QStringLiteral("light")});
    rootStore().dispatch(ChangeThemeEvent()); // from another page
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(shownIcon(), QStringList{QStringLiteral("dark")});
    // The third switch: light to dark by the button, back to light from outside, and now dark
    // again for the check of the boxes.
    rootStore().dispatch(ChangeThemeEvent());
    // qx_style::checkBox() is read while the theme is dark, so a box that kept its light style
    // from the opening would differ.
    for (QCheckBox *box : page->config()->findChildren<QCheckBox *>())
        QCOMPARE(box->styleSheet(), qx_style::checkBox());
}

void TestAfBotDesign::screenshots()
{
    Json bot = storedBot(1);
    // Files, knowledge and a tool are added to a bot that already has starters and suggestions, so
    // the picture shows these areas filled.
    bot["files"] = Json::parse(R"([{"file_name":"百科索引.pdf","file_path":"/botfile/a.pdf"}])");
    bot["knowledge"] = 1;
    bot["actions"] = Json::parse(R"([{"plugin_id":1,"name":"天气查询","type":"plugin"}])");
    Tovik_BotDesigner *page = openDesigner(bot, QSize(1280, 860));
    QX_MessageBar *bar = page->preview()->messageBar();
    bar->textField()->setPlainText(QStringLiteral("长城有多长？"));
    bar->send();
    // The reply is awaited with a longer limit of 20000, so that the preview is photographed with
    // its answer complete.
    QVERIFY(TestEnv::waitUntil([&] { return !page->preview()->isSending(); }, 20000));
    QVERIFY(TestEnv::waitUntil([&] { return page->config()->logoImage()->state() == QX_NetworkImage::State::Loaded; }));
    const auto shots =
        Screenshots::saveLightDark(nav.get(), QStringLiteral("bot_designer"), []() { QTest::qWait(400); });
    QVERIFY(!shots.light.isNull() && !shots.dark.isNull());
    // Looks at one point, 20 pixels from the left at half height. Its grey must lie above the
    // middle of 0 to 255 in the light picture and below it in the dark one, which fails if both
    // were taken in the same look.
    QVERIFY(qGray(shots.light.pixel(20, shots.light.height() / 2)) > 128);
    QVERIFY(qGray(shots.dark.pixel(20, shots.dark.height() / 2)) < 128);
}

// Supplies main() with the application object the widgets need. The .moc include after it is
// required because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestAfBotDesign)
#include "tst_af_bot_design.moc"
