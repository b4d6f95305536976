// The diagram document: the writer's exact form, byte-identical round trips, the reader's strictness, and the
// all-or-nothing loaders.
#include "diagram_test_support.h"

#include <QtTest>

namespace {

// A diagram with one element that connects to itself through a segmented arrow with one bend point.
void buildSample(Dashboard &d)
{
    // The new element gets Chinese text, quotes inside the text and a nested data object holding
    // an integer, a real and a null, so that the written form has to deal with escapes, UTF-8 and
    // mixed JSON types at once.
    auto e = FlowElement::create(0xFFFFFFFF, Json::parse("{\"name\":\"输入\",\"nested\":{\"list\":[1,2.5,null]}}"),
                                 {Handler::leftCenter, Handler::rightCenter}, ElementKind::rectangle, {250, 350},
                                 QStringLiteral("开始 \"0\""));
    // A fixed id is needed because the result is compared with a stored file; an id that changed
    // from run to run could never match it.
    e->id = QStringLiteral("id-1");
    e->position = {10, 20.5};
    // The element goes into the list before it is connected, since the connection below finds its
    // target by id and that target is the element itself.
    d.elements.append(e);
    // The loop leaves an outgoing entry in next and an incoming one in prev of the same element,
    // so one element is enough to show both lists filled.
    d.addNextById(*e, QStringLiteral("id-1"),
                  ArrowParams::create({.style = ArrowStyle::segmented,
                                       .tension = 0.75,
                                       .startArrowPosition = {1, 0.75},
                                       .endArrowPosition = {-1, -0.55}}));
    // Bend points can only be added once addNextById() has made the connection. Both coordinates
    // have exact binary values, so they can be compared with == after a round trip.
    e->next[0].pivots->append(Pivot::create({300, -12.25}));
}

// The exact text the writer must give for buildSample(), kept beside this file (found from the tests folder:
// object files name their sources relative to the tree so that checkouts share the compiler cache).
QByteArray sampleText()
{
    // When the file isn't found the path is empty, the open fails and an empty array comes back.
    // Callers that parse the result would throw on that, so writerExactForm() tests for it
    // explicitly.
    QFile f(QFINDTESTDATA("AI-FLOW/qx_diagram/sample.flow"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A valid one-element document (no connections) as a JSON value, for the reader table.
Json plainDocument()
{
    // The result has two elements, id-1 leading to id-2, made by reshaping the self-connected
    // sample. The document is a fresh value on each call, so a test may change it freely.
    Json doc = Json::parse(sampleText().toStdString());
    doc["elements"][0]["next"][0]["ElementId"] = "id-2";
    // The copy has to be taken before the first element's prev is cleared: it brings along the
    // filled incoming entry, which then serves as the second element's record of the arrow from
    // id-1.
    Json second = doc["elements"][0];
    second["id"] = "id-2";
    second["next"] = Json::array();
    // In the sample this list held the incoming end of the loop. With the arrow now going to id-2,
    // nothing leads to the first element any more.
    doc["elements"][0]["prev"] = Json::array();
    second["prev"][0]["ElementId"] = "id-1";
    doc["elements"].push_back(second);
    return doc;
}

// Names come in the order in which the object iterates, not sorted, so comparing the list with an
// expected one also tests the member order.
QStringList keysOf(const Json &object)
{
    QStringList keys;
    for (const auto &item : object.items())
        keys << QString::fromStdString(item.key());
    return keys;
}

} // namespace

// Qt Test runs each private slot as a test and takes the rows for a slot from the one with the
// same name plus _data. The tests keep no state in the class: each builds its own Dashboard, so
// they can run alone or in any order.
class TestDiagramDocument : public QObject
{
    Q_OBJECT

private slots:
    void writerExactForm()
    {
        Dashboard d;
        buildSample(d);
        const QString text = d.prettyJson();
        // Without this check a fixture that can't be found would show up only as a puzzling text
        // difference against an empty string.
        QVERIFY(!sampleText().isEmpty());
        QCOMPARE(text, QString::fromUtf8(sampleText()));
        QVERIFY(!text.endsWith(QLatin1Char('\n')));
        // The compact form must differ from the pretty one in white space only. Parsing the
        // fixture and dumping it without an indent gives the expected text, with the member order
        // kept.
        QCOMPARE(d.toJson(), QString::fromStdString(Json::parse(sampleText().toStdString()).dump()));
    }

    // The stored form is written element by element; it must be the two-blank dump of the whole document's tree,
    // for any number of elements and whatever their texts hold.
    void storedFormIsTheDumpOfTheDocumentTree_data()
    {
        QTest::addColumn<int>("elements");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("dataValue");
        // With no elements the loop in the test doesn't run, which leaves the writer's empty list
        // form and the members around it to be compared.
        QTest::newRow("empty diagram") << 0 << QString() << QByteArray();
        QTest::newRow("one element") << 1 << QStringLiteral("开始") << QByteArray("x");
        // The text mixes characters that JSON must escape (newline, quote, tab, backslash) with
        // U+2028 and a character beyond 16 bits, which a dump without ASCII-only output writes as
        // plain UTF-8.
        QTest::newRow("escapes") << 3 << QStringLiteral("line\nbreak \"quoted\"\t\\ \u2028 \U0001F600")
                                 << QByteArray("a\nb");
        // The bytes 0xff and 0xfe can't occur in UTF-8, and the JSON library's dump() throws on
        // such bytes by default. The expected text therefore uses the replace handler, and the
        // writer must end up with the same replacement.
        QTest::newRow("invalid UTF-8 in data") << 2 << QStringLiteral("t") << QByteArray("bad \xff\xfe end");
    }

    void storedFormIsTheDumpOfTheDocumentTree()
    {
        QFETCH(int, elements);
        QFETCH(QString, text);
        QFETCH(QByteArray, dataValue);
        Dashboard d;
        d.arrowStyle = ArrowStyle::rectangular;
        // The elements form a chain: three of them give the connections 0 to 1 and 1 to 2, so the
        // first has no incoming entry, the last has no outgoing one and the middle one has both.
        for (int i = 0; i < elements; ++i) {
            auto e = FlowElement::create(0xFF102030, Json{{"value", dataValue.toStdString()}, {"index", i}},
                                         {Handler::topCenter}, ElementKind::diamond, {100, 60}, text);
            // Only odd positions get a font family, so diagrams with two or more elements hold
            // both the set and the unset form of that member.
            if (i % 2 == 1)
                e->fontFamily = QStringLiteral("Noto Sans");
            d.addElement(e);
            if (i > 0) {
                // The connection is made from the previous element to the one just added, because
                // the target must already be in the diagram when it is looked up by id.
                d.addNextById(*d.elements[i - 1], e->id, ArrowParams::create({.style = ArrowStyle::segmented}));
                d.elements[i - 1]->next.last().pivots->append(Pivot::create({1.5, -2}));
            }
        }
        // This slower way through the full tree is the reference: indent of two blanks, no
        // ASCII-only escaping, and bad bytes replaced. A change in the writer's layout, separators
        // or escaping shows as a difference from it.
        const QString expected = QString::fromStdString(d.toMap().dump(2, ' ', false, Json::error_handler_t::replace));
        QCOMPARE(d.prettyJson(), expected);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("stored.flow"));
        QVERIFY(d.saveDashboard(path).ok());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The file must hold the bytes of prettyJson() in UTF-8 and nothing more, so saving may
        // not add a byte order mark, a final newline or converted line ends.
        QCOMPARE(f.readAll(), expected.toUtf8());
    }

    // Order matters here because the stored form is compared byte for byte elsewhere; moving a
    // member in toMap() would change saved files even though the reader finds members by name.
    void memberOrders()
    {
        Dashboard d;
        buildSample(d);
        const Json doc = d.toMap();
        QCOMPARE(keysOf(doc), QStringList({"elements", "arrowStyle"}));
        const Json &e = doc["elements"][0];
        // Names such as size.width are flat members whose names contain a dot, not nested objects.
        // They have to be looked up as one key.
        QCOMPARE(keysOf(e), QStringList({"positionDx",  "positionDy",
                                         "size.width",  "size.height",
                                         "text",        "textColor",
                                         "fontFamily",  "textSize",
                                         "textIsBold",  "id",
                                         "kind",        "handlers",
                                         "handlerSize", "backgroundColor",
                                         "borderColor", "borderThickness",
                                         "elevation",   "next",
                                         "prev",        "data"}));
        QCOMPARE(keysOf(e["next"][0]), QStringList({"ElementId", "arrowParams", "index", "pivots"}));
        QCOMPARE(keysOf(e["next"][0]["arrowParams"]),
                 QStringList({"thickness", "headRadius", "tailLength", "color", "style", "tension",
                              "startArrowPositionX", "startArrowPositionY", "endArrowPositionX", "endArrowPositionY"}));
        QCOMPARE(keysOf(e["next"][0]["pivots"][0]), QStringList({"pivot.dx", "pivot.dy"}));
        // Element and connection compact forms are their maps.
        QCOMPARE(d.elements[0]->toJson(), QString::fromStdString(e.dump()));
        // The single connection is compared with its subtree of the document, so the compact text
        // of a part can't drift away from what the whole diagram writes.
        QCOMPARE(d.elements[0]->next[0].toJson(), QString::fromStdString(e["next"][0].dump()));
    }

    void emptyConnectionListsAndFontFamily()
    {
        Dashboard d;
        auto e = FlowElement::create(0xFF000000, Json::object(), {}, ElementKind::diamond, {100, 100},
                                     QStringLiteral("x"), {.fontFamily = QStringLiteral("Noto Sans")});
        d.elements.append(e);
        const QString text = d.prettyJson();
        // The six blanks follow from the depth: two for the document's members, four for an
        // element in the list, six for the element's own members. The empty list must stay on one
        // line as [] instead of being opened and closed on two.
        QVERIFY(text.contains(QStringLiteral("      \"handlers\": [],\n")));
        QVERIFY(text.contains(QStringLiteral("      \"next\": [],\n      \"prev\": [],\n")));
        QVERIFY(text.contains(QStringLiteral("\"fontFamily\": \"Noto Sans\"")));
        // The data object is stored as JSON text inside a string, so an empty object appears as a
        // quoted {} and not as a bare one.
        QVERIFY(text.contains(QStringLiteral("\"data\": \"{}\"")));
        Dashboard back;
        QVERIFY(back.loadDashboardFromString(text).ok());
        // Empty lists must come back as empty lists that can be used at once, and the font name as
        // a set optional, in contrast to the null or absent member, which leaves it unset.
        QVERIFY(back.elements[0]->next.isEmpty());
        QVERIFY(back.elements[0]->prev.isEmpty());
        QCOMPARE(back.elements[0]->fontFamily, std::optional<QString>(QStringLiteral("Noto Sans")));
    }

    void roundTripIsByteIdentical()
    {
        Dashboard d;
        buildSample(d);
        // The quotes, backslashes and newline sit inside data, which is itself stored as text, so
        // they are escaped once for the inner JSON and again for the outer string. A reader or
        // writer that skips one level breaks the comparison below.
        auto e2 = FlowElement::create(0x80123456,
                                      Json::parse("{\"a\":{\"b\":[{\"c\":\"引号\\\"和\\\\反斜杠\\n\"}]},\"z\":0.1}"),
                                      {Handler::topCenter, Handler::bottomCenter}, ElementKind::hexagon,
                                      {123.456, 78.9}, QStringLiteral("第二\t步"), {.textIsBold = true});
        e2->id = QStringLiteral("id-2");
        // A negative fraction and a very small number test that reals are written with enough
        // digits, and with an exponent where needed, to read back as the same double.
        e2->position = {-5.125, 1e-7};
        d.elements.append(e2);
        // The first element now has two outgoing entries, the loop at position 0 and this arrow at
        // position 1. The checks on next[1] and on the incoming index below rely on this order.
        d.addNextById(*d.elements[0], QStringLiteral("id-2"),
                      ArrowParams::create({.color = 0xFFFF0000, .style = ArrowStyle::curve}));
        d.addNextById(*e2, QStringLiteral("id-1"), ArrowParams::create({.style = ArrowStyle::rectangular}));
        const QString text = d.prettyJson();

        Dashboard back;
        QVERIFY(back.loadDashboardFromString(text).ok());
        // Equal text shows that nothing is lost or reordered, but it can't show a member that
        // writer and reader get wrong in the same way. The checks of single values below cover
        // that case.
        QCOMPARE(back.prettyJson(), text);

        const FlowElement &a = *back.elements[0];
        QCOMPARE(a.id, QStringLiteral("id-1"));
        QCOMPARE(a.position, QPointF(10, 20.5));
        QCOMPARE(a.text, QStringLiteral("开始 \"0\""));
        QVERIFY(!a.fontFamily.has_value());
        QCOMPARE(a.data["nested"]["list"][1].get<double>(), 2.5);
        QCOMPARE(a.next.size(), 2);
        QCOMPARE(a.next[0].arrowParams->style, std::optional(ArrowStyle::segmented));
        QCOMPARE(a.next[0].pivots->size(), 1);
        QCOMPARE(a.next[0].pivots->at(0)->pivot(), QPointF(300, -12.25));
        QCOMPARE(a.next[1].arrowParams->color, Argb(0xFFFF0000));
        const FlowElement &b = *back.elements[1];
        QCOMPARE(b.backgroundColor, Argb(0x80123456));
        QCOMPARE(b.kind, ElementKind::hexagon);
        QVERIFY(b.handlers == QList<Handler>({Handler::topCenter, Handler::bottomCenter}));
        QCOMPARE(b.size, QSizeF(123.456, 78.9));
        QVERIFY(b.textIsBold);
        // The arrow from id-1 to id-2 was added after the loop, so its incoming entry at id-2
        // carries index 1, not 0.
        QCOMPARE(b.prev[0].index, qint64(1));
        QCOMPARE(b.next[0].arrowParams->style, std::optional(ArrowStyle::rectangular));

        // A file round trip gives the same bytes.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("flow.flow"));
        QVERIFY(d.saveDashboard(path).ok());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), text.toUtf8());
    }

    // Each row changes one member of a valid two-element document (a JSON pointer; "-" as the value removes it) and
    // states how the read ends.
    void readerStrictness_data()
    {
        QTest::addColumn<QString>("pointer");
        QTest::addColumn<QString>("value");
        // The kinds are stored as int so that success and failure fit in one column; -1 is set
        // aside for success and the test treats anything below zero as such.
        QTest::addColumn<int>("expected"); // -1 ok, else DocumentError::Kind
        QTest::addColumn<QString>("message");

        const int ok = -1;
        const int format = int(DocumentError::Kind::Format);
        const int type = int(DocumentError::Kind::Type);
        const int range = int(DocumentError::Kind::Range);
        // Most rows aim at the first element, since it is the one with an outgoing arrow and a
        // bend point and so holds a member of each sort.
        const QString e = QStringLiteral("/elements/0/");
        const QString arrow = e + QStringLiteral("next/0/arrowParams/");
        const QString pivot = e + QStringLiteral("next/0/pivots/0/");

        // Positions, elevation, handler size, thickness and arrow alignments are read leniently: a
        // number of either sort or text holding a number will do. A value that can't be read as a
        // real gives a Format error quoting its source, while a missing one gives a Type error.
        QTest::newRow("position as text") << e + "positionDx"
                                          << "\"12.5\"" << ok << "";
        QTest::newRow("position as integer") << e + "positionDx"
                                             << "12" << ok << "";
        QTest::newRow("position text with blanks") << e + "positionDy"
                                                   << "\" 7 \"" << ok << "";
        QTest::newRow("position bad text") << e + "positionDx"
                                           << "\"12.5px\"" << format << "Invalid double: 12.5px";
        QTest::newRow("position NaN text") << e + "positionDx"
                                           << "\"NaN\"" << format << "Invalid double: NaN";
        // The literal is valid JSON but too large for a double. It must end as an error and not as
        // infinity.
        QTest::newRow("position overflow") << e + "positionDx"
                                           << "1e999" << format << "";
        QTest::newRow("position missing") << e + "positionDx"
                                          << "-" << type << "";
        QTest::newRow("elevation true") << e + "elevation"
                                        << "true" << format << "Invalid double: true";
        QTest::newRow("elevation null") << e + "elevation"
                                        << "null" << format << "Invalid double: null";
        QTest::newRow("handler size array") << e + "handlerSize"
                                            << "[1]" << format << "Invalid double: [1]";
        QTest::newRow("text number") << e + "text"
                                     << "5" << type << "";
        QTest::newRow("text missing") << e + "text"
                                      << "-" << type << "";
        // The value equals 0xFF000000, a proper colour, yet it is refused because it is written as
        // a real. The reader looks at the JSON type and doesn't round or convert.
        QTest::newRow("colour real") << e + "textColor"
                                     << "4278190080.0" << type << "";
        QTest::newRow("colour text") << e + "textColor"
                                     << "\"1\"" << type << "";
        // A negative integer is accepted and reduced to its low 32 bits; readerValues() shows that
        // -1 becomes 0xFFFFFFFF.
        QTest::newRow("colour negative") << e + "borderColor"
                                         << "-1" << ok << "";
        QTest::newRow("font null") << e + "fontFamily"
                                   << "null" << ok << "";
        QTest::newRow("font absent") << e + "fontFamily"
                                     << "-" << ok << "";
        QTest::newRow("font number") << e + "fontFamily"
                                     << "5" << type << "";
        QTest::newRow("bold as integer") << e + "textIsBold"
                                         << "1" << type << "";
        QTest::newRow("id number") << e + "id"
                                   << "1" << type << "";
        // These rows mark both edges of the accepted kinds: 5 passes, while 6 and -1 are integers
        // of the right type but outside the range, hence Range and not Type.
        QTest::newRow("kind last") << e + "kind"
                                   << "5" << ok << "";
        QTest::newRow("kind out of range") << e + "kind"
                                           << "6" << range << "";
        QTest::newRow("kind negative") << e + "kind"
                                       << "-1" << range << "";
        QTest::newRow("kind as text") << e + "kind"
                                      << "\"1\"" << type << "";
        QTest::newRow("handler out of range") << e + "handlers/0"
                                              << "4" << range << "";
        QTest::newRow("handler as text") << e + "handlers/0"
                                         << "\"0\"" << type << "";
        QTest::newRow("handlers missing") << e + "handlers"
                                          << "-" << type << "";
        QTest::newRow("next missing") << e + "next"
                                      << "-" << type << "";
        QTest::newRow("next object") << e + "next"
                                     << "{}" << type << "";
        QTest::newRow("connection not object") << e + "next/0"
                                               << "1" << type << "";
        // The data member must be text, and the text must hold a JSON object. A list parses but is
        // the wrong type, a lone brace doesn't parse and gives Format, and an object given
        // directly fails because it isn't text.
        QTest::newRow("data list") << e + "data"
                                   << "\"[]\"" << type << "";
        QTest::newRow("data not json") << e + "data"
                                       << "\"{\"" << format << "";
        QTest::newRow("data object") << e + "data"
                                     << "{}" << type << "";
        QTest::newRow("target id number") << e + "next/0/ElementId"
                                          << "7" << type << "";
        QTest::newRow("arrow missing") << e + "next/0/arrowParams"
                                       << "-" << type << "";
        // Optional members differ in how they treat null: index may be left out but not be null,
        // whereas pivots may be either.
        QTest::newRow("index absent") << e + "next/0/index"
                                      << "-" << ok << "";
        QTest::newRow("index null") << e + "next/0/index"
                                    << "null" << type << "";
        QTest::newRow("index real") << e + "next/0/index"
                                    << "2.0" << type << "";
        QTest::newRow("pivots absent") << e + "next/0/pivots"
                                       << "-" << ok << "";
        QTest::newRow("pivots null") << e + "next/0/pivots"
                                     << "null" << ok << "";
        QTest::newRow("pivots object") << e + "next/0/pivots"
                                       << "{}" << type << "";
        // Bend points are read strictly, unlike positions: the number must be written as a real.
        // So 5 is refused, while 5e0 passes because an exponent makes it a real in JSON.
        QTest::newRow("pivot integer") << pivot + "pivot.dx"
                                       << "5" << type << "";
        QTest::newRow("pivot text") << pivot + "pivot.dx"
                                    << "\"5.0\"" << type << "";
        QTest::newRow("pivot exponent") << pivot + "pivot.dy"
                                        << "5e0" << ok << "";
        QTest::newRow("pivot missing") << pivot + "pivot.dy"
                                       << "-" << type << "";
        QTest::newRow("thickness text") << arrow + "thickness"
                                        << "\"2.5\"" << ok << "";
        QTest::newRow("thickness bad") << arrow + "thickness"
                                       << "false" << format << "Invalid double: false";
        QTest::newRow("alignment text") << arrow + "endArrowPositionY"
                                        << "\"-0.55\"" << ok << "";
        QTest::newRow("head radius real") << arrow + "headRadius"
                                          << "6.0" << ok << "";
        // The head radius follows the strict rule for reals, so 6 fails where 6.0 passes. Absent
        // and null are both allowed and lead to a default.
        QTest::newRow("head radius integer") << arrow + "headRadius"
                                             << "6" << type << "";
        QTest::newRow("head radius absent") << arrow + "headRadius"
                                            << "-" << ok << "";
        QTest::newRow("head radius null") << arrow + "headRadius"
                                          << "null" << ok << "";
        QTest::newRow("tail text") << arrow + "tailLength"
                                   << "\"25.0\"" << type << "";
        QTest::newRow("tension integer") << arrow + "tension"
                                         << "1" << type << "";
        QTest::newRow("style null") << arrow + "style"
                                    << "null" << ok << "";
        QTest::newRow("style absent") << arrow + "style"
                                      << "-" << ok << "";
        // Null or absent selects a default style, but a given number must name one of the styles;
        // 3 lies just past them. The colour in the row after next has no such default and is
        // required.
        QTest::newRow("style out of range") << arrow + "style"
                                            << "3" << range << "";
        QTest::newRow("style real") << arrow + "style"
                                    << "1.0" << type << "";
        QTest::newRow("arrow colour missing") << arrow + "color"
                                              << "-" << type << "";
        QTest::newRow("arrow style of document ignored") << "/arrowStyle"
                                                         << "2" << ok << "";
        QTest::newRow("elements object") << "/elements"
                                         << "{}" << type << "";
        QTest::newRow("elements missing") << "/elements"
                                          << "-" << type << "";
        // The fault is in the second element, after the first has been read without trouble. The
        // test then checks that the good first element isn't handed out either.
        QTest::newRow("element not object") << "/elements/1"
                                            << "\"x\"" << type << "";
    }
    void readerStrictness()
    {
        QFETCH(QString, pointer);
        QFETCH(QString, value);
        QFETCH(int, expected);
        QFETCH(QString, message);

        Json doc = plainDocument();
        // Only slashes separate the steps of a JSON pointer, so a name with a dot such as pivot.dx
        // stays one step.
        const Json::json_pointer ptr(pointer.toStdString());
        const bool remove = value == QLatin1String("-");
        // Removal goes through the parent because a member can only be erased from the object that
        // holds it. For /elements the parent is the document itself.
        if (remove)
            doc[ptr.parent_pointer()].erase(ptr.back());
        else
            doc[ptr] = "@value@";
        QByteArray text = QByteArray::fromStdString(doc.dump(2));
        // The marker is replaced together with its quotes, so the row's value lands in the text as
        // raw JSON: for the value 6, a quoted marker after kind becomes a bare 6. Setting the
        // value in the tree instead would lose spellings such as 5e0 or 1e999.
        if (!remove)
            text.replace("\"@value@\"", value.toUtf8()); // as written, also numbers the JSON library would refuse

        const DocumentRead read = readDocumentElements(text);
        // On success both elements must be there. On failure the kind is compared, and the message
        // only where the row gives one, as the other texts aren't fixed by this table.
        if (expected < 0) {
            QVERIFY2(!read.error, qPrintable(read.error ? read.error->toString() : QString()));
            QCOMPARE(read.elements.size(), 2);
        } else {
            QVERIFY(read.error);
            QCOMPARE(int(read.error->kind()), expected);
            if (!message.isEmpty())
                QCOMPARE(read.error->toString(), message);
            QVERIFY(read.elements.isEmpty());
        }
    }

    // readerStrictness() shows only which spellings are accepted; here the accepted unusual ones
    // are checked for the value they turn into.
    void readerValues()
    {
        Json doc = plainDocument();
        Json &e = doc["elements"][0];
        e["positionDx"] = "12.5";
        e["borderColor"] = -1;
        e.erase("fontFamily");
        Json &c = e["next"][0];
        c.erase("index");
        c.erase("pivots");
        c["arrowParams"].erase("headRadius");
        c["arrowParams"]["style"] = nullptr;
        c["arrowParams"]["thickness"] = "2.5";
        const DocumentRead read = readDocumentElements(QByteArray::fromStdString(doc.dump()));
        QVERIFY(!read.error);
        const FlowElement &a = *read.elements[0];
        QCOMPARE(a.position, QPointF(12.5, 20.5));
        // The stored -1 has all of its low 32 bits set, which as a colour is 0xFFFFFFFF, opaque
        // white.
        QCOMPARE(a.borderColor, Argb(0xFFFFFFFF));
        QVERIFY(!a.fontFamily);
        QCOMPARE(a.next[0].index, qint64(0));
        // Even with the member left out, pivots points to a real, empty list, so code that appends
        // a bend point needs no null test.
        QVERIFY(a.next[0].pivots->isEmpty());
        QCOMPARE(a.next[0].arrowParams->headRadius, 6.0);
        QCOMPARE(a.next[0].arrowParams->tailLength, 25.0);
        // The null style falls back to curve, and the erased head radius above to 6. The tail
        // length wasn't touched and shows that its neighbours' defaults don't disturb it.
        QCOMPARE(a.next[0].arrowParams->style, std::optional(ArrowStyle::curve));
        QCOMPARE(a.next[0].arrowParams->thickness, 2.5);
    }

    void lenientMembersAreCheckedFirst()
    {
        Json doc = plainDocument();
        doc["elements"][0]["text"] = 5;         // a type error ...
        // In the stored order text comes before elevation, so a reader that checked members one
        // after another would report the wrong type first. The expected Format error fixes that
        // the lenient reals are looked at before the rest.
        doc["elements"][0]["elevation"] = true; // ... but the unreadable real is reported
        const DocumentRead read = readDocumentElements(QByteArray::fromStdString(doc.dump()));
        QVERIFY(read.error);
        QCOMPARE(read.error->kind(), DocumentError::Kind::Format);
        QCOMPARE(read.error->message(), QStringLiteral("Invalid double"));
        // The error keeps the message and the offending source apart; toString() joins them, as in
        // "Invalid double: true" in the table above.
        QCOMPARE(read.error->source(), QStringLiteral("true"));
    }

    void hostileInputIsRefused_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not json") << QByteArray("elements");
        QTest::newRow("cut off") << sampleText().left(500);
        QTest::newRow("top level list") << QByteArray("[]");
        // With 100000 levels a parser that calls itself for each level could run out of stack, so
        // the refusal has to come from a limit on depth.
        QTest::newRow("deep document") << QByteArray(100000, '[') + QByteArray(100000, ']');
        Json doc = plainDocument();
        // These brackets lie inside a string, so the outer document stays shallow and passes its
        // own depth limit. Only the second parse, that of the data text, meets the nesting and
        // must have a limit too.
        doc["elements"][0]["data"] = std::string(100000, '[') + std::string(100000, ']');
        QTest::newRow("deep data") << QByteArray::fromStdString(doc.dump());
    }
    void hostileInputIsRefused()
    {
        QFETCH(QByteArray, text);
        Dashboard d;
        QVERIFY(d.loadDashboardFromString(QString::fromUtf8(buildSampleText())).ok());
        // The counter is attached after the first load, so it sees only what the refused load
        // sends out. A count of zero together with one remaining element shows that the diagram
        // wasn't touched or announced as changed.
        Counter c(d);
        const DocumentResult r = d.loadDashboardFromString(QString::fromUtf8(text));
        QVERIFY(!r.ok());
        QCOMPARE(d.elements.size(), 1);
        QCOMPARE(c.count, 0);
    }

    void nestingWithinTheLimitIsKept()
    {
        Json doc = plainDocument();
        // The object around the lists counts as one level, so depth - 1 lists bring the data to
        // maxDocumentNesting - 1 levels in all. If the limit were 100, that would be one object
        // and 98 lists, 99 levels.
        const int depth = maxDocumentNesting - 1;
        doc["elements"][0]["data"] = "{\"deep\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
        Dashboard d;
        QVERIFY(d.loadDashboardFromString(QString::fromStdString(doc.dump())).ok());
        Dashboard back;
        // Writing and reading again matters here: a depth that the reader accepts must also
        // survive the writer, or a diagram could be opened and then not be reopened after saving.
        QVERIFY(back.loadDashboardFromString(d.prettyJson()).ok());
        QCOMPARE(back.prettyJson(), d.prettyJson());
    }

    void loadFromStringIsAllOrNothing()
    {
        Json doc = plainDocument();
        // The bad kind is placed in the second element on purpose. A loader that appended elements
        // as it read them would leave the first one behind.
        doc["elements"][1]["kind"] = 9;
        Dashboard d;
        auto existing = FlowElement::create(0, Json::object(), {}, ElementKind::oval, {50, 50}, QStringLiteral("e"));
        d.elements.append(existing);
        Counter c(d);
        const DocumentResult r = d.loadDashboardFromString(QString::fromStdString(doc.dump()));
        QVERIFY(r.error);
        QCOMPARE(r.error->kind(), DocumentError::Kind::Range);
        QCOMPARE(d.elements.size(), 1);
        QCOMPARE(c.count, 0);
    }

    void loadFromStringAppendsAndScalesSizesOnly()
    {
        Dashboard d;
        // The diagram has to be zoomed before the load, as the loader takes the zoom at that
        // moment to scale the lengths it reads.
        d.setZoomFactor(2, QPointF());
        auto existing = FlowElement::create(0, Json::object(), {}, ElementKind::oval, {50, 50}, QStringLiteral("e"));
        d.elements.append(existing);
        Json doc = plainDocument();
        // The second element's id and the arrow's target are blanked together, so the document
        // still agrees with itself while the loader meets an empty id.
        doc["elements"][1]["id"] = "";
        doc["elements"][0]["next"][0]["ElementId"] = "";
        Counter c(d);
        QVERIFY(d.loadDashboardFromString(QString::fromStdString(doc.dump())).ok());
        QCOMPARE(d.elements.size(), 3);
        // Loading text appends to the existing element and notifies for each of the two new ones,
        // then once more. This differs from loadDashboard(), which replaces the elements and
        // notifies once.
        QCOMPARE(c.count, 3); // one per element and one at the end
        const FlowElement &a = *d.elements[1];
        QCOMPARE(a.position, QPointF(10, 20.5)); // positions as stored ...
        // The stored 250 by 350 doubles at zoom 2. In the same way 1.7 becomes a thickness of 3.4
        // and a head radius of 6 becomes 12.
        QCOMPARE(a.size, QSizeF(500, 700));      // ... sizes at the current zoom
        QCOMPARE(a.handlerSize, 30.0);
        QCOMPARE(a.textSize, 48.0);
        QCOMPARE(a.next[0].arrowParams->thickness, 3.4);
        QCOMPARE(a.next[0].arrowParams->headRadius, 12.0);
        QCOMPARE(a.next[0].pivots->at(0)->pivot(), QPointF(300, -12.25)); // bend points as stored
        QCOMPARE(d.elements[2]->prev[0].arrowParams->thickness, 1.7);     // incoming entries are not scaled
        // A UUID written without braces has 36 characters: 32 hexadecimal digits and four hyphens.
        QCOMPARE(d.elements[2]->id.size(), 36);                           // an empty id gets a new one
        QCOMPARE(d.gridBackgroundParams.offset(), QPointF(0, 0));         // nothing is recentred
    }

    void loadDashboardFile()
    {
        QTemporaryDir dir;
        const QString good = dir.filePath(QStringLiteral("good.flow"));
        const QString bad = dir.filePath(QStringLiteral("bad.flow"));
        Json doc = plainDocument();
        // The second element is put exactly 400 to the right of and 100 below the first, which
        // stands at (10, 20.5), so that the recentred position can be worked out by hand.
        doc["elements"][1]["positionDx"] = 410.0;
        doc["elements"][1]["positionDy"] = 120.5;
        QFile f(good);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(doc.dump(2)));
        // The file must be closed before it is loaded by name, otherwise part of the text could
        // still be in the write buffer.
        f.close();
        QFile b(bad);
        QVERIFY(b.open(QIODevice::WriteOnly));
        // One element with a single unreadable position is enough: the real is reported as Format
        // before the many missing members could give a Type error.
        b.write("{\"elements\": [ {\"positionDx\": true} ]}");
        b.close();

        Dashboard d;
        d.dashboardSize = {1000, 800};
        d.setZoomFactor(2);
        auto existing = FlowElement::create(0, Json::object(), {}, ElementKind::oval, {50, 50}, QStringLiteral("e"));
        d.elements.append(existing);
        // The offset is noted after the zoom was set, because only the shift made by the load
        // itself is to be measured.
        const QPointF gridBefore = d.gridBackgroundParams.offset();
        Counter c(d);

        // A missing file and a file that does not read leave the diagram as it was.
        const DocumentResult missing = d.loadDashboard(dir.filePath(QStringLiteral("none.flow")));
        QCOMPARE(missing.error->kind(), DocumentError::Kind::File);
        const DocumentResult unreadable = d.loadDashboard(bad);
        QCOMPARE(unreadable.error->kind(), DocumentError::Kind::Format);
        QCOMPARE(unreadable.error->message(), QStringLiteral("Invalid double"));
        // A directory exists but can't be read as a file, so it counts as a File error like a
        // missing path, not as an empty or badly formed document.
        QCOMPARE(d.loadDashboard(dir.path()).error->kind(), DocumentError::Kind::File);
        const QString latin1 = dir.filePath(QStringLiteral("latin1.flow"));
        QFile l(latin1);
        QVERIFY(l.open(QIODevice::WriteOnly));
        // The byte 0xe9 opens a three-byte UTF-8 sequence, but a quote follows it. The document
        // would be well formed otherwise, so the encoding alone causes the refusal.
        l.write("{\"elements\": [], \"name\": \"caf\xe9\"}"); // not UTF-8
        l.close();
        QCOMPARE(d.loadDashboard(latin1).error->kind(), DocumentError::Kind::Format);
        QCOMPARE(d.elements.size(), 1);
        QVERIFY(d.elements[0] == existing);
        QCOMPARE(c.count, 0);

        QVERIFY(d.loadDashboard(good).ok());
        // The existing element is gone, as two elements remain and not three, and the whole
        // replacement is announced once instead of per element.
        QCOMPARE(c.count, 1);
        QCOMPARE(d.elements.size(), 2);
        QCOMPARE(d.elements[0]->id, QStringLiteral("id-1"));
        // Recentred: the first element's corner at the canvas centre, the others at the stored distances taken to
        // the current zoom (2), as are every length.
        QCOMPARE(d.elements[0]->position, QPointF(500, 400));
        // The stored distance (400, 100) doubles to (800, 200) and is added to the first element's
        // new corner (500, 400), giving (1300, 600).
        QCOMPARE(d.elements[1]->position, QPointF(1300, 600));
        // Unlike in loadDashboardFromString(), bend points move too. The stored point lies (290,
        // -32.75) from the first corner; doubled that is (580, -65.5), and added to (500, 400) it
        // gives (1080, 334.5).
        QCOMPARE(d.elements[0]->next[0].pivots->at(0)->pivot(), QPointF(1080, 334.5));
        QCOMPARE(d.gridBackgroundParams.offset(), gridBefore + QPointF(500, 400));
        QCOMPARE(d.elements[0]->size, QSizeF(500, 700));
        QCOMPARE(d.elements[0]->handlerSize, 30.0);
        QCOMPARE(d.elements[0]->textSize, 48.0);
        QCOMPARE(d.elements[0]->next[0].arrowParams->thickness, 3.4);
        QCOMPARE(d.elements[0]->next[0].arrowParams->headRadius, 12.0);
        // Loading adapts the lengths to the view's zoom and leaves the zoom itself as it was.
        QCOMPARE(d.zoomFactor(), 2.0);
    }

    // A file imported at any zoom and written again at zoom 1 (as a save or an export writes) holds the file's
    // numbers: the view's zoom never leaks into what is stored.
    void importAtAnyZoomWritesTheFileBack_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<bool>("exact"); // a power of two scales without rounding
        QTest::newRow("1") << 1.0 << true;
        QTest::newRow("0.5") << 0.5 << true;
        QTest::newRow("2") << 2.0 << true;
        QTest::newRow("0.25 (the least)") << 0.25 << true;
        QTest::newRow("0.694") << 0.694 << false;
        QTest::newRow("1.44") << 1.44 << false;
    }
    void importAtAnyZoomWritesTheFileBack()
    {
        QFETCH(double, zoom);
        QFETCH(bool, exact);
        // the sample with a second element, the first one's corner where the recentring puts it
        Json doc = plainDocument();
        // With a canvas of 1000 by 800 the centre is (500, 400). Storing the first corner there
        // makes the recentring shift zero; any other value would be moved on load and the written
        // file could never equal the one read.
        doc["elements"][0]["positionDx"] = 500.0;
        doc["elements"][0]["positionDy"] = 400.0;
        doc["elements"][1]["positionDx"] = 910.0;
        doc["elements"][1]["positionDy"] = 520.5;
        doc["elements"][0]["next"][0]["pivots"][0]["pivot.dx"] = 790.5;
        QTemporaryDir dir;
        const QString in = dir.filePath(QStringLiteral("in.flow"));
        const QString out = dir.filePath(QStringLiteral("out.flow"));
        QFile f(in);
        QVERIFY(f.open(QIODevice::WriteOnly));
        const QByteArray file = QByteArray::fromStdString(doc.dump(2));
        f.write(file);
        f.close();

        Dashboard d;
        d.dashboardSize = {1000, 800};
        d.setZoomFactor(zoom);
        QVERIFY(d.loadDashboard(in).ok());
        // shown at the view's zoom
        QCOMPARE(d.zoomFactor(), zoom);
        QVERIFY(qFuzzyCompare(d.elements[1]->size.width(), 250 * zoom));
        QVERIFY(qFuzzyCompare(d.elements[0]->next[0].arrowParams->thickness, 1.7 * zoom));
        // The stored distance between the corners is 910 - 500 = 410, so at zoom 0.5 the elements
        // stand 205 apart on the canvas.
        QVERIFY(qFuzzyCompare(d.elements[1]->position.x() - d.elements[0]->position.x(), 410 * zoom));

        // The zoom goes back to 1 before saving because the elements hold their lengths as scaled
        // for the view, and those are the numbers that get written.
        d.setZoomFactor(1);
        QVERIFY(d.saveDashboard(out).ok());
        QFile o(out);
        QVERIFY(o.open(QIODevice::ReadOnly));
        const QByteArray written = o.readAll();
        // Multiplying by a power of two changes only the exponent of a double, so 1.7 taken to
        // zoom 0.5 and back is the same 1.7 and the bytes can be compared directly.
        if (exact) {
            QCOMPARE(written, file);
            return;
        }
        // other zooms may differ in the last bit of a number, never more
        const Json back = Json::parse(written.toStdString());
        // The comparison walks both trees and calls itself by name, which needs a declared
        // std::function captured by reference; a lambda stored with auto couldn't refer to itself
        // this way.
        std::function<void(const Json &, const Json &, const std::string &)> same;
        same = [&same](const Json &a, const Json &b, const std::string &at) {
            if (a.is_number_float()) {
                const double x = a.get<double>();
                // The allowed difference is 1e-9 for values up to 1 and grows with the value
                // beyond that, so 910 may be off by 9.1e-7. A failed check leaves only this call
                // of the lambda, but the test is still recorded as failed.
                QVERIFY2(b.is_number_float() && qAbs(x - b.get<double>()) <= 1e-9 * std::max(1.0, qAbs(x)), at.c_str());
            } else if (a.is_array()) {
                // The sizes are compared first because indexing a constant JSON array past its end
                // is undefined.
                QVERIFY2(b.is_array() && a.size() == b.size(), at.c_str());
                for (size_t i = 0; i < a.size(); ++i)
                    same(a[i], b[i], at + "/" + std::to_string(i));
            } else if (a.is_object()) {
                // Equal sizes, with each name of one object looked up in the other, also reveal
                // extra members in the written file.
                QVERIFY2(b.is_object() && a.size() == b.size(), at.c_str());
                for (const auto &item : a.items())
                    same(item.value(), b.contains(item.key()) ? b.at(item.key()) : Json(), at + "/" + item.key());
            } else {
                // Integers, texts, booleans and nulls must be exactly equal, since zooming has no
                // reason to change them.
                QVERIFY2(a == b, at.c_str());
            }
        };
        // The path starts empty and grows by one step per level, so a failure names its place,
        // such as /elements/0/positionDx.
        same(doc, back, "");
    }

    void saveDashboardReplacesFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("x.flow"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The old content is a long run of x, so a save that wrote over the start without cutting
        // off or replacing the rest would leave some of it behind and fail the comparison.
        f.write(QByteArray(10000, 'x'));
        f.close();
        Dashboard d;
        buildSample(d);
        QVERIFY(d.saveDashboard(path).ok());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), sampleText());
        f.close();

        // The folder in this path doesn't exist, and the save must report that as a File error
        // instead of creating it.
        const DocumentResult r = d.saveDashboard(dir.filePath(QStringLiteral("no/such/dir/x.flow")));
        QVERIFY(r.error);
        QCOMPARE(r.error->kind(), DocumentError::Kind::File);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({"x.flow"})); // no temporary left behind
    }

private:
    // Declared outside the slots section so that Qt Test doesn't run it as a test; it only makes
    // the fixture reachable as a member.
    static QByteArray buildSampleText() { return sampleText(); }
};

// The GUI-less main creates a QCoreApplication, so the tests run without a display. The class is
// defined in a source file, which is why the generated moc file is included after it.
QTEST_GUILESS_MAIN(TestDiagramDocument)
#include "tst_diagram_document.moc"
