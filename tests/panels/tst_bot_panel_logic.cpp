// The bot chat panel's window-free rules: attachment types and key orders, the user's content and body, the answer's
// stream lines, and the text measures behind a bubble's width.
#include "panels/qx_llm_chat_logic.h"
#include "support/test_env.h"

#include <QTest>

using namespace qx_llm_chat;

namespace {
// Lists the keys in iteration order. The orders expected below are not alphabetical, so these
// tests also hold Json to keeping insertion order; a type that sorts its keys would fail them.
QStringList keysOf(const Json &j)
{
    QStringList keys;
    for (auto it = j.begin(); it != j.end(); ++it)
        keys << QString::fromStdString(it.key());
    return keys;
}
// Every character 10 px wide.
double tenPx(const QString &text)
{
    // size() counts UTF-16 units, so "abcd" measures 40. Widths worked out with this measure do
    // not depend on the fonts of the machine.
    return 10.0 * text.size();
}
Json entryWith(const QString &content)
{
    return makeMessage("BOT", content);
}
} // namespace

// The checks with a _data twin run once per row, and the row's name appears in a failure. Each
// check builds its own JSON, so none depends on what another left behind.
class TestBotPanelLogic : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestEnv::init(); }

    void attachmentTypeByExtension_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::newRow("REPORT.PDF") << "REPORT.PDF" << "document";
        QTest::newRow("docx") << "notes.docx" << "document";
        QTest::newRow("pptx") << "slides.final.PPTX" << "document";
        QTest::newRow("song.OGG") << "song.OGG" << "audio";
        QTest::newRow("mp3") << "voice.mp3" << "audio";
        QTest::newRow("wav") << "a.Wav" << "audio";
        QTest::newRow("m4a") << "memo.m4a" << "audio";
        QTest::newRow("photo.webp") << "photo.webp" << "image";
        QTest::newRow("png") << "a.png" << "image";
        // A name without an extension falls through to image, the same type a picture gets.
        QTest::newRow("no extension") << "README" << "image";
        // Only the last extension counts: "x.pdf.png" is an image in spite of the ".pdf" before
        // it.
        QTest::newRow("pdf in the middle") << "x.pdf.png" << "image";
    }
    void attachmentTypeByExtension()
    {
        QFETCH(QString, name);
        QFETCH(QString, type);
        QCOMPARE(attachmentType(name), type);
        // The type stored in a picked attachment must agree with what attachmentType() gives for
        // the same name.
        QCOMPARE(QString::fromStdString(pickedAttachment(name)["type"].get<std::string>()), type);
    }

    void attachmentKeyOrders()
    {
        // The two builders hold the same five keys, but a picked file has its type last and a
        // recording has it third.
        QCOMPARE(keysOf(pickedAttachment("a.png")), (QStringList{"filename", "url", "uploading", "progress", "type"}));
        QCOMPARE(keysOf(recordingAttachment("x.mp3")),
                 (QStringList{"filename", "url", "type", "uploading", "progress"}));
        const Json a = pickedAttachment("a.png");
        QCOMPARE(a["url"].get<std::string>(), std::string());
        QCOMPARE(a["uploading"].get<bool>(), true);
        // get<double>() would also accept an integer 0, so the float kind is checked by itself; it
        // decides whether the value is written as 0.0 or 0.
        QVERIFY(a["progress"].is_number_float());
        QCOMPARE(a["progress"].get<double>(), 0.0);
    }

    void userContentAndBody()
    {
        // Without attachments the text comes back as it is, with no blank line added.
        QCOMPARE(userContent("hello", Json::array()), QStringLiteral("hello"));
        Json image = pickedAttachment("a.png");
        image["url"] = "u";
        image["uploading"] = false;
        Json attachments = Json::array({image});
        QCOMPARE(userContent("hello", attachments), QStringLiteral("hello\n\n![a.png](u)\n"));

        Json audio = recordingAttachment("r.mp3");
        audio["url"] = "https://h/r.mp3";
        Json doc = pickedAttachment("REPORT.PDF");
        doc["url"] = "https://h/d.pdf";
        attachments.push_back(audio);
        attachments.push_back(doc);
        // After one blank line each attachment takes a line of its own, in array order and ending
        // in a newline. Its type picks the form: picture markdown, an audio element or a plain
        // link.
        QCOMPARE(userContent("hi", attachments),
                 QStringLiteral("hi\n\n![a.png](u)\n<audio src=\"https://h/r.mp3\">\n[REPORT.PDF](https://h/d.pdf)\n"));

        const Json body = requestBody("hello", Json::array({image}));
        QCOMPARE(keysOf(body), (QStringList{"prompt", "files"}));
        QCOMPARE(body["prompt"].get<std::string>(), std::string("hello"));
        // The attachment goes into the body whole, with its uploading and progress keys, not just
        // its address.
        QCOMPARE(body["files"][0], image);
        // With nothing attached the "files" key is left out rather than sent as an empty list.
        QCOMPARE(keysOf(requestBody("hello", Json::array())), QStringList{"prompt"});
    }

    void streamLines_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("tools"); // the function_call list as JSON, empty when absent
        QTest::addColumn<bool>("sending");
        // A code 1 line carries the whole answer so far, so "ab" followed by "abc" gives "abc",
        // not "ababc".
        QTest::newRow("code 1 replaces") << QStringList{R"({"code":1,"msg":"ab"})", R"({"code":1,"msg":"abc"})"}
                                         << "abc" << "" << true;
        // Code 0 ends the sending, and its own message stays out of the answer.
        QTest::newRow("end") << QStringList{R"({"code":1,"msg":"x"})", R"({"code":0,"msg":"success"})"} << "x" << ""
                             << false;
        // A negative code ends the sending too, but its message takes the place of the partial
        // answer "x".
        QTest::newRow("error") << QStringList{R"({"code":1,"msg":"x"})", R"({"code":-1,"msg":"bad bot"})"}
                               << "bad bot" << "" << false;
        QTest::newRow("call fail") << QStringList{R"({"code":-5,"msg":"Call fail"})"} << "Call fail" << "" << false;
        // A second start under the same name adds no second entry, so a single end line leaves one
        // finished tool.
        QTest::newRow("tool starts twice, ends once")
            << QStringList{R"({"code":2,"msg":"search"})", R"({"code":2,"msg":"search"})",
                           R"({"code":3,"msg":"search"})"}
            << "" << R"([{"name":"search","finished":true}])" << true;
        QTest::newRow("two tools in order")
            << QStringList{R"({"code":2,"msg":"a"})", R"({"code":2,"msg":"b"})", R"({"code":3,"msg":"b"})"} << ""
            << R"([{"name":"a","finished":false},{"name":"b","finished":true}])" << true;
        // An end whose name matches no entry neither adds one nor finishes another.
        QTest::newRow("end of an unknown tool")
            << QStringList{R"({"code":2,"msg":"a"})", R"({"code":3,"msg":"zzz"})"} << ""
            << R"([{"name":"a","finished":false}])" << true;
        // The end line must not create an empty function_call list either.
        QTest::newRow("end without any tool") << QStringList{R"({"code":3,"msg":"a"})"} << "" << "" << true;
        // An unknown code, text that is not JSON, a missing code, a code given as a string, an
        // array and a code 1 without a message all leave both the entry and the sending flag
        // alone.
        QTest::newRow("other codes and junk")
            << QStringList{R"({"code":7,"msg":"?"})", "not json", R"({"msg":"no code"})", R"({"code":"1"})", "[]",
                           R"({"code":1})"}
            << "" << "" << true;
    }
    void streamLines()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, content);
        QFETCH(QString, tools);
        QFETCH(bool, sending);
        // The newest entry comes first: the answer being filled is at index 0, the question behind
        // it.
        Json messages = Json::array({makeMessage("BOT", ""), makeMessage("APP", "question")});
        bool isSending = true;
        for (const QString &line : lines)
            applyBotLine(messages, line, isSending);
        QCOMPARE(QString::fromStdString(messages[0]["content"].get<std::string>()), content);
        if (tools.isEmpty())
            QVERIFY(!messages[0].contains("function_call"));
        else
            QCOMPARE(messages[0]["function_call"], Json::parse(tools.toStdString()));
        QCOMPARE(isSending, sending);
        // the user's entry is never touched
        QCOMPARE(messages[1]["content"].get<std::string>(), std::string("question"));
    }

    void linesAfterTheHistoryWasCleared()
    {
        // With no entry left to fill, text and tool lines are dropped without adding one. The end
        // line must still clear the flag, or the panel would go on counting as sending.
        Json messages = Json::array();
        bool sending = true;
        applyBotLine(messages, R"({"code":1,"msg":"late"})", sending);
        applyBotLine(messages, R"({"code":2,"msg":"t"})", sending);
        QVERIFY(messages.empty());
        QVERIFY(sending);
        applyBotLine(messages, R"({"code":0,"msg":""})", sending);
        QVERIFY(!sending);
    }

    void getIndexFindsTheFirst()
    {
        const Json tools = Json::parse(R"([{"name":"a"},{"name":"b"},{"name":"b"}])");
        // Two entries are named "b"; the first one's index is wanted, not 2.
        QCOMPARE(getIndex(tools, "b"), 1);
        QCOMPARE(getIndex(tools, "c"), -1);
        // A default Json is null, not an array, and counts as having no match.
        QCOMPARE(getIndex(Json(), "a"), -1);
    }

    void linkHelpers()
    {
        const QString text = "see ![pic](http://x/p.png) and [doc](https://x/d.pdf) or [local](files/a.txt) "
                             "<audio src=\"u\"> at https://example.com/page end";
        // Pictures, audio elements, web links and bare addresses vanish while the spaces around
        // them stay, hence the double spaces. A link whose target is not a web address leaves that
        // target behind, without its label.
        QCOMPARE(removeImagesAudioAndLinks(text), QStringLiteral("see  and  or files/a.txt  at  end"));
        QCOMPARE(extractAllLinkTextsBetweenBrackets(text), (QStringList{"doc", "local"}));
        // An empty label still counts as one entry, while a picture's label is skipped.
        QCOMPARE(extractAllLinkTextsBetweenBrackets("[] and ![x](y)"), QStringList{""});
    }

    void textWidths_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("tools");
        QTest::addColumn<double>("width");
        QTest::newRow("plain") << "abcd" << "" << 40.0;
        QTest::newRow("empty") << "" << "" << 0.0;
        // An audio element asks for 160 whatever its address; the next rows show 240 for a
        // picture, and that wider text wins over the audio's width.
        QTest::newRow("audio only") << "<audio src=\"https://h/x.mp3\">\n" << "" << 160.0;
        QTest::newRow("image only") << "![a.png](https://h/a.png)\n" << "" << 240.0;
        QTest::newRow("long text beats audio") << QString(20, 'x') + "<audio src=\"u\">" << "" << 200.0;
        // Only the label is measured: 17 characters make 170, and the address adds nothing.
        QTest::newRow("link label") << "[a long label here](https://h/doc)" << "" << 170.0;
        QTest::newRow("widest line") << "ab\nabcdef\nabc" << "" << 60.0;
        // Each tool takes its name's width plus 20, then 8 more: 10 + 20 + 8 and 20 + 20 + 8 make
        // 86, against 20 for the text.
        QTest::newRow("tools beat text") << "ab" << R"([{"name":"x"},{"name":"yz"}])" << (30 + 8 + 40 + 8.0);
        QTest::newRow("text beats tools") << QString(30, 'x') << R"([{"name":"x"}])" << 300.0;
    }
    void textWidths()
    {
        QFETCH(QString, content);
        QFETCH(QString, tools);
        QFETCH(double, width);
        Json entry = entryWith(content);
        if (!tools.isEmpty())
            entry["function_call"] = Json::parse(tools.toStdString());
        QCOMPARE(textWidth(entry, tenPx), width);
    }

    void bubbleWidths_data()
    {
        QTest::addColumn<double>("text");
        QTest::addColumn<double>("panel");
        QTest::addColumn<double>("width");
        QTest::newRow("short") << 100.0 << 1000.0 << 128.0;
        // The limit L is the panel's width less 200, so 1000 gives 800. Text of 772 plus 28 just
        // reaches it, and one pixel more is cut back to it.
        QTest::newRow("T + 28 equals L") << 772.0 << 1000.0 << 800.0;
        QTest::newRow("T + 28 above L") << 773.0 << 1000.0 << 800.0;
        // The panel's width counts up to 1280 only, so L stops at 1280 - 200 = 1080.
        QTest::newRow("panel wider than 1280") << 5000.0 << 3000.0 << 1080.0;
        // Here 150 - 200 would be negative, so the minimum stands in as the limit and caps 50 + 28
        // = 78.
        QTest::newRow("narrow panel keeps a minimum") << 50.0 << 150.0 << kMinimumBubbleContent;
        // The minimum only replaces the limit and never widens a bubble: 10 + 28 = 38 stays as it
        // is.
        QTest::newRow("short text in a narrow panel") << 10.0 << 150.0 << 38.0;
        QTest::newRow("one letter hugs its text") << 9.0 << 1000.0 << 37.0;
    }
    void bubbleWidths()
    {
        QFETCH(double, text);
        QFETCH(double, panel);
        QFETCH(double, width);
        QCOMPARE(bubbleContentWidth(text, panel), width);
    }
};

QTEST_MAIN(TestBotPanelLogic)
#include "tst_bot_panel_logic.moc"
