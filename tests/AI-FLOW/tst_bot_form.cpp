// The bot designer's form record without a window: how a stored bot is read, the body a save writes (unticked
// boxes keep their items but send none), the publication switches, and the list edits that act on the first of
// equal items.
#include "AI-FLOW/af_bot_form.h"
#include "support/test_env.h"

#include <QtTest>

namespace {
// Parses a JSON literal. Malformed text throws out of the parse instead of yielding an empty
// value, so a typo in a literal can't pass as a bot with no fields.
Json j(const char *text)
{
    return Json::parse(text);
}
} // namespace

// Qt Test runs the private slots as the cases and feeds each one from the slot of the same name
// ending in `_data`, where there is one. Every case builds its own BotFormState, so none relies on
// what another left behind.
class TestBotForm : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { TestEnv::init(); }
    void savedAsRead_data();
    void savedAsRead();
    void readsTheStoredBot();
    void untickedBoxesKeepTheirItemsButSendNone();
    void publicationSwitches_data();
    void publicationSwitches();
    void listEditsActOnTheFirstEqualItem();
    void pickedToolsBecomeEntries();
};

// Each row pairs a stored bot with the exact body expected back. In the expected text the stored
// keys come first, in their stored order, followed by the keys the save adds.
void TestBotForm::savedAsRead_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("body");
    // An empty record still yields every field: starters become a single space rather than an
    // empty string, and the logo falls back to a default picture.
    QTest::newRow("new bot, untouched")
        << "{}"
        << R"({"name":"","description":"","instructions":"","starters":" ","starterlist":[],"suggestions":0,)"
           R"("files":[],"knowledge":0,"websearching":0,"codeinterpreter":0,"actions":[],"type":"","logo":"img/bot.png"})";
    // The flag follows the items: a stored 1 with an empty list is sent as 0. The logo is given
    // here, so the default doesn't replace it.
    QTest::newRow("suggestions 1 without starters goes back as 0")
        << R"({"id":4,"name":"A","suggestions":1,"starterlist":[],"logo":"/botfile/a.png"})"
        << R"({"id":4,"name":"A","suggestions":0,"starterlist":[],"logo":"/botfile/a.png","description":"",)"
           R"("instructions":"","starters":" ","files":[],"knowledge":0,"websearching":0,"codeinterpreter":0,)"
           R"("actions":[],"type":""})";
    // Three shapes change between reading and saving: starter objects become plain strings, a file
    // keeps just its name and path (size is dropped), and keys the form doesn't know, such as
    // createtime, pass through untouched.
    QTest::newRow("a whole bot, other keys carried")
        << R"({"id":7,"name":"N","description":"D","instructions":"I","starters":"Hi","starterlist":)"
           R"([{"startertext":"q1"},{"startertext":"q2"}],"suggestions":1,"files":[{"file_name":"a.pdf",)"
           R"("file_path":"/botfile/x.pdf","size":3}],"knowledge":1,"websearching":1,"codeinterpreter":1,)"
           R"("actions":[{"plugin_id":2,"name":"P","type":"plugin"},{"plugin_id":5,"name":"F","type":"flow"}],)"
           R"("type":"SHARED","logo":"img/bot.png","createtime":"2026-01-01"})"
        << R"({"id":7,"name":"N","description":"D","instructions":"I","starters":"Hi","starterlist":["q1","q2"],)"
           R"("suggestions":1,"files":[{"file_name":"a.pdf","file_path":"/botfile/x.pdf"}],"knowledge":1,)"
           R"("websearching":1,"codeinterpreter":1,"actions":[{"plugin_id":2,"name":"P","type":"plugin"},)"
           R"({"plugin_id":5,"name":"F","type":"flow"}],"type":"SHARED","logo":"img/bot.png","createtime":"2026-01-01"})";
    // Three spaces count as no starters, so they are normalised to the one space that stands for
    // "off".
    QTest::newRow("blank starters stay off")
        << R"({"id":1,"starters":"   ","logo":"x"})"
        << R"({"id":1,"starters":" ","logo":"x","name":"","description":"","instructions":"","starterlist":[],)"
           R"("suggestions":0,"files":[],"knowledge":0,"websearching":0,"codeinterpreter":0,"actions":[],"type":""})";
    // Reading is strict about types: the string "1" and the boolean true both leave a switch at 0,
    // an object is no file list, and list entries that aren't objects are skipped. A null type
    // becomes an empty string.
    QTest::newRow("wrong types read as nothing")
        << R"({"id":1,"logo":"x","starterlist":"q","files":{"file_name":"a"},"actions":[3,"x"],"knowledge":"1",)"
           R"("websearching":true,"type":null})"
        << R"({"id":1,"logo":"x","starterlist":[],"files":[],"actions":[],"knowledge":0,"websearching":0,)"
           R"("type":"","name":"","description":"","instructions":"","starters":" ","suggestions":0,)"
           R"("codeinterpreter":0})";
}

void TestBotForm::savedAsRead()
{
    QFETCH(QString, stored);
    QFETCH(QString, body);
    const Json bot = Json::parse(stored.toStdString());
    // The stored bot goes in twice: once to fill the form, once as the base of the body, which is
    // how unknown keys survive.
    const Json saved = BotFormState::fromBot(bot).saveBody(bot);
    // Both sides are compared as dumped text. The expected text is parsed first so its spacing
    // can't matter, while the dump still tells 1 from 1.0, which comparing Json values would not.
    QCOMPARE(QString::fromStdString(saved.dump()), QString::fromStdString(Json::parse(body.toStdString()).dump()));
}

void TestBotForm::readsTheStoredBot()
{
    // The input mixes good and bad entries on purpose: a starter may be an object or a plain
    // string, an object without startertext is dropped, and so is the number 7 among the files.
    // The "suggestions" key is left out.
    const BotFormState s = BotFormState::fromBot(
        j(R"({"id":7,"name":"N","starters":" Hi ","starterlist":[{"startertext":"q1"},"q2",{"other":1}],)"
          R"("files":[{"file_name":"a.pdf","file_path":"/p"},7],"knowledge":1,"codeinterpreter":1.0,)"
          R"("actions":[{"plugin_id":2,"name":"P","type":"plugin"},{"plugin_id":5,"name":"F","type":"flow"}],)"
          R"("type":"PUBLISHED"})"));
    QVERIFY(s.startersOn);
    QCOMPARE(s.starters, QStringLiteral(" Hi ")); // shown as stored
    // On without any stored flag, because the list has items.
    QVERIFY(s.suggestionsOn);
    QCOMPARE(s.suggestions, (QStringList{QStringLiteral("q1"), QStringLiteral("q2")}));
    QCOMPARE(s.fileNames, QStringList{QStringLiteral("a.pdf")});
    QVERIFY(s.knowledgeOn);
    // Stored as 1.0, which counts as 1.
    QVERIFY(s.codeInterpreterOn);
    QVERIFY(!s.webSearchOn);
    QVERIFY(s.toolsOn);
    QCOMPARE(s.actionLabels, (QStringList{QStringLiteral("[plugin]-P"), QStringLiteral("[flow]-F")}));
    // A stored entry's plugin_id is held as id inside the form; saving turns it back into
    // plugin_id.
    QCOMPARE(s.actions[1], j(R"({"id":5,"name":"F","type":"flow"})"));
    QVERIFY(s.isPublished());
    QVERIFY(!s.isShared());
}

void TestBotForm::untickedBoxesKeepTheirItemsButSendNone()
{
    const Json bot = j(R"({"id":3,"starters":"Hi","starterlist":[{"startertext":"q"}],"files":[{"file_name":"a.pdf",)"
                       R"("file_path":"/p"}],"knowledge":1,"actions":[{"plugin_id":2,"name":"P","type":"plugin"}]})");
    BotFormState s = BotFormState::fromBot(bot);
    // Only the switches change here; the lists behind them are left alone.
    s.startersOn = s.suggestionsOn = s.knowledgeOn = s.toolsOn = false;
    // The base still has the old starters, files and actions, so the save must overwrite those
    // keys with empty values; merely leaving them out would send the stored ones again.
    Json body = s.saveBody(bot);
    QCOMPARE(body["starters"], Json(" "));
    QCOMPARE(body["starterlist"], Json::array());
    QCOMPARE(body["suggestions"], Json(0));
    QCOMPARE(body["files"], Json::array());
    QCOMPARE(body["knowledge"], Json(0));
    QCOMPARE(body["actions"], Json::array());
    // the form still holds them: ticking again sends them again
    QCOMPARE(s.fileNames.size(), 1);
    s.knowledgeOn = s.toolsOn = s.suggestionsOn = s.startersOn = true;
    body = s.saveBody(bot);
    QCOMPARE(body["files"], j(R"([{"file_name":"a.pdf","file_path":"/p"}])"));
    QCOMPARE(body["knowledge"], Json(1));
    QCOMPARE(body["starterlist"], j(R"(["q"])"));
    QCOMPARE(body["starters"], Json("Hi"));
    QCOMPARE(body["actions"], j(R"([{"plugin_id":2,"name":"P","type":"plugin"}])"));
}

void TestBotForm::publicationSwitches_data()
{
    // The type has three values: empty for private, PUBLISHED and SHARED, where shared implies
    // published.
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("step"); // publish+, publish-, share+, share-
    QTest::addColumn<QString>("type");
    // What setShared returns. The publish steps return nothing to check, so their rows hold true.
    QTest::addColumn<bool>("changed");
    QTest::newRow("share while private is refused") << ""
                                                    << "share+"
                                                    << "" << false;
    QTest::newRow("publish") << ""
                             << "publish+"
                             << "PUBLISHED" << true;
    QTest::newRow("share once published") << "PUBLISHED"
                                          << "share+"
                                          << "SHARED" << true;
    QTest::newRow("unshare") << "SHARED"
                             << "share-"
                             << "PUBLISHED" << true;
    // Unpublishing goes straight to private and takes the sharing with it, rather than stepping
    // back to PUBLISHED.
    QTest::newRow("unpublish a shared bot") << "SHARED"
                                            << "publish-"
                                            << "" << true;
}

void TestBotForm::publicationSwitches()
{
    QFETCH(QString, start);
    QFETCH(QString, step);
    QFETCH(QString, type);
    QFETCH(bool, changed);
    BotFormState s;
    s.publicationType = start;
    bool done = true;
    if (step == QLatin1String("publish+"))
        s.setPublished(true);
    else if (step == QLatin1String("publish-"))
        s.setPublished(false);
    else
        done = s.setShared(step == QLatin1String("share+"));
    QCOMPARE(done, changed);
    QCOMPARE(s.publicationType, type);
    // SHARED counts as published too, hence the test for a non-empty type.
    QCOMPARE(s.isPublished(), !type.isEmpty());
    QCOMPARE(s.isShared(), type == QLatin1String("SHARED"));
}

void TestBotForm::listEditsActOnTheFirstEqualItem()
{
    BotFormState s;
    // Empty text is refused, but duplicates are accepted: the second "a" below goes in.
    QVERIFY(!s.addSuggestion(QString()));
    QVERIFY(s.addSuggestion(QStringLiteral("a")));
    QVERIFY(s.addSuggestion(QStringLiteral("b")));
    QVERIFY(s.addSuggestion(QStringLiteral("a")));
    // Replacing a text with itself reports no change.
    QVERIFY(!s.editSuggestion(QStringLiteral("a"), QStringLiteral("a")));
    // The list a, b, a becomes c, b, a: just the first match is edited. Removing "a" then takes
    // the one left at the end.
    QVERIFY(s.editSuggestion(QStringLiteral("a"), QStringLiteral("c")));
    QCOMPARE(s.suggestions, (QStringList{QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}));
    QVERIFY(s.removeSuggestion(QStringLiteral("a")));
    QVERIFY(!s.removeSuggestion(QStringLiteral("zz")));
    QCOMPARE(s.suggestions, (QStringList{QStringLiteral("c"), QStringLiteral("b")}));

    s.addFile(j(R"({"file_name":"a.pdf","file_path":"/1"})"));
    s.addFile(j(R"({"file_name":"b.pdf","file_path":"/2"})"));
    s.addFile(j(R"({"file_name":"a.pdf","file_path":"/3"})"));
    QVERIFY(s.removeFile(QStringLiteral("a.pdf")));
    QCOMPARE(s.fileNames, (QStringList{QStringLiteral("b.pdf"), QStringLiteral("a.pdf")}));
    // Names and file records are parallel lists, so a removal must take the same index from both.
    // With paths /1, /2, /3, dropping the first a.pdf leaves /3 at index 1.
    QCOMPARE(s.files[1]["file_path"], Json("/3"));

    // A picked tool with name_of_human is labelled as a plugin, one with just name as a flow.
    s.addAction(j(R"({"id":1,"name_of_human":"P"})"));
    s.addAction(j(R"({"id":2,"name":"F"})"));
    s.addAction(j(R"({"id":3,"name_of_human":"P"})"));
    QVERIFY(s.removeAction(QStringLiteral("[plugin]-P")));
    QCOMPARE(s.actionLabels, (QStringList{QStringLiteral("[flow]-F"), QStringLiteral("[plugin]-P")}));
    // Id 3 remains, so the first of the two equal labels was the one removed.
    QCOMPARE(s.actions[1]["id"], Json(3));
}

void TestBotForm::pickedToolsBecomeEntries()
{
    BotFormState s;
    QVERIFY(!s.addAction(Json::object())); // Cancel adds nothing
    QVERIFY(s.addAction(j(R"({"id":4,"name_of_human":"天气查询","name_of_model":"weather"})")));
    QVERIFY(s.addAction(j(R"({"id":9,"name":"会议纪要","callid":"x"})")));
    QVERIFY(s.addAction(j(R"({"id":4,"name_of_human":"天气查询"})"))); // the same tool again
    QCOMPARE(s.actionLabels, (QStringList{QStringLiteral("[plugin]-天气查询"), QStringLiteral("[flow]-会议纪要"),
                                          QStringLiteral("[plugin]-天气查询")}));
    // Entries are reduced to id, name and type: name_of_model and callid are dropped, and a tool
    // picked twice stays twice.
    QCOMPARE(s.actions, j(R"([{"id":4,"name":"天气查询","type":"plugin"},{"id":9,"name":"会议纪要","type":"flow"},)"
                          R"({"id":4,"name":"天气查询","type":"plugin"}])"));
}

// Runs on a core application without a GUI, so the form record must not come to need widgets or
// pixmaps.
QTEST_GUILESS_MAIN(TestBotForm)
#include "tst_bot_form.moc"
