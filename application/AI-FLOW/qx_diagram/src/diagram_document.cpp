// Writers and readers of the diagram document. The writers keep the members in their fixed order and write reals
// always with a decimal point or an exponent; the readers are strict about JSON types except for the members that
// accept any value whose text form reads as a real number.
#include "diagram_document.h"
#include "dashboard.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>

namespace {

// Text that is not valid UTF-8 is written with replacement characters; with the library's default
// handler dump() would throw in the middle of a save.
constexpr auto replaceInvalidUtf8 = Json::error_handler_t::replace;

QString dumpCompact(const Json &j)
{
    return toQ(j.dump(-1, ' ', false, replaceInvalidUtf8));
}

[[noreturn]] void typeError(const char *key, const char *expected)
{
    throw DocumentError(DocumentError::Kind::Type,
                        QStringLiteral("\"%1\" must be %2").arg(QLatin1String(key), QLatin1String(expected)),
                        QLatin1String(key));
}

[[noreturn]] void invalidDouble(const QString &source)
{
    // Only the first 200 characters of the offending text go into the error, so a huge member
    // value cannot flood the message.
    throw DocumentError(DocumentError::Kind::Format, QStringLiteral("Invalid double"), source.left(200));
}

// How a value reads as text: numbers as written, strings unchanged, the words true, false and null.
QString textForm(const Json &v)
{
    if (v.is_string())
        return toQ(v.get<std::string>());
    // The library dumps a non-finite number as null, which would hide the cause in an error
    // message, so these are put into words first.
    if (v.is_number_float() && !std::isfinite(v.get<double>()))
        return std::isnan(v.get<double>()) ? QStringLiteral("NaN") : QStringLiteral("Infinity");
    return dumpCompact(v);
}

// A finite real number written as decimal text (blanks around it allowed), or nothing.
std::optional<double> parseRealText(const QString &text)
{
    // Goes through std::from_chars, which ignores the locale: the decimal separator is a point on
    // every system.
    const std::string s = text.trimmed().toStdString();
    const char *begin = s.data();
    const char *end = begin + s.size();
    // from_chars takes no leading plus, so one is skipped: "+5" reads as 5. Before a second sign
    // it stays in place, so that "+-5" fails instead of reading as -5.
    if (begin != end && *begin == '+' && end - begin > 1 && begin[1] != '-' && begin[1] != '+')
        ++begin;
    if (begin == end)
        return std::nullopt;
    double value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value, std::chars_format::general);
    // The number must use up the whole text: "12px" stops at the p and gives nothing. "1e999"
    // fails as out of range, and "inf" and "nan", which from_chars does accept, fail the finite
    // test.
    if (ec != std::errc() || ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The members that take any value whose text form reads as a real number.
double lenientReal(const Json &v)
{
    // JSON numbers are taken directly, integers included, while anything else goes through its
    // text: the string "12.5" gives 12.5, whereas true and null become words that do not parse and
    // end in a format error.
    if (v.is_number()) {
        const double d = v.get<double>();
        if (!std::isfinite(d))
            invalidDouble(textForm(v));
        return d;
    }
    const QString text = textForm(v);
    const std::optional<double> d = parseRealText(text);
    if (!d)
        invalidDouble(text);
    return *d;
}

// First pass over an object: every lenient member present must read as a real number. Runs before any type check,
// in the document's member order, so that the first unreadable one is the error reported.
void checkLenientMembers(const Json &map, std::initializer_list<const char *> keys)
{
    // The outer loop runs over the document's members and not over the keys, because that order
    // decides which error is reported. Absent keys pass unnoticed here; the later required reads
    // report them.
    for (const auto &item : map.items()) {
        for (const char *key : keys) {
            if (item.key() == key) {
                // The value is dropped; the call is made for the exception it throws.
                lenientReal(item.value());
                break;
            }
        }
    }
}

// An absent member is reported as a type error with the same wording as a member of the wrong
// type. The result refers to a value found in the map, so the map has to outlive it.
const Json &required(const Json &map, const char *key, const char *expected)
{
    const Json *v = jFind(map, key);
    if (!v)
        typeError(key, expected);
    return *v;
}

double requiredLenientReal(const Json &map, const char *key)
{
    return lenientReal(required(map, key, "a real number"));
}

double strictReal(const Json &v, const char *key)
{
    // The parser stores a number without decimal point or exponent as an integer, so 5 is refused
    // here and 5.0 accepted. The writers pass doubles, which dump() writes as 5.0, so their output
    // reads back.
    if (!v.is_number_float())
        typeError(key, "a real number with a decimal point");
    const double d = v.get<double>();
    if (!std::isfinite(d))
        invalidDouble(textForm(v));
    return d;
}

// Absent or null gives the fallback; otherwise a real written with a decimal point or an exponent.
double optionalReal(const Json &map, const char *key, double fallback)
{
    const Json *v = jFind(map, key);
    // Only absence and null select the fallback; a present value of the wrong type still throws.
    if (!v || v->is_null())
        return fallback;
    return strictReal(*v, key);
}

qint64 integerValue(const Json &v, const char *key)
{
    // The library counts unsigned numbers as integers too, and its parser stores non-negative ones
    // as unsigned. They are kept out of this branch so that the next one can check them against
    // the qint64 maximum; a larger value ends in the type error instead of wrapping to a negative
    // number.
    if (v.is_number_integer() && !v.is_number_unsigned())
        return v.get<qint64>();
    if (v.is_number_unsigned() && v.get<quint64>() <= quint64(std::numeric_limits<qint64>::max()))
        return qint64(v.get<quint64>());
    typeError(key, "an integer");
}

qint64 requiredInt(const Json &map, const char *key)
{
    return integerValue(required(map, key, "an integer"), key);
}

// Colours keep their low 32 bits, the ARGB value.
Argb requiredColor(const Json &map, const char *key)
{
    // Signed and unsigned spellings of a colour meet here: 4278190080 and -16777216 both give
    // 0xFF000000, since the conversion to quint64 keeps the low 32 bits of a negative number.
    return Argb(quint64(requiredInt(map, key)) & 0xFFFFFFFFu);
}

int enumIndex(qint64 value, int count, const char *key)
{
    // The test is made on the 64-bit value, before the cast to int could cut a large number down
    // to a valid index. With a count of 3, the values 0 to 2 pass.
    if (value < 0 || value >= count) {
        throw DocumentError(DocumentError::Kind::Range,
                            QStringLiteral("Invalid value: Not in inclusive range 0..%1: %2").arg(count - 1).arg(value),
                            QLatin1String(key));
    }
    return int(value);
}

QString requiredString(const Json &map, const char *key)
{
    const Json &v = required(map, key, "a string");
    if (!v.is_string())
        typeError(key, "a string");
    return toQ(v.get<std::string>());
}

const Json &requiredArray(const Json &map, const char *key)
{
    const Json &v = required(map, key, "an array");
    if (!v.is_array())
        typeError(key, "an array");
    return v;
}

void requireObject(const Json &v, const char *what)
{
    if (!v.is_object())
        typeError(what, "an object");
}

// Parses JSON text; throws a format error for text that is not JSON or is nested too deeply.
Json parseDocumentJson(const std::string &text, const char *what)
{
    // The depth is measured on the raw text, so that a document nested too deeply is refused
    // before a tree is built from it.
    if (jsonNestingDepth(text.data(), text.data() + text.size()) > maxDocumentNesting)
        throw DocumentError(DocumentError::Kind::Format, QStringLiteral("Nested too deeply"), QLatin1String(what));
    try {
        return Json::parse(text);
    } catch (const Json::exception &e) { // syntax errors, and numbers too large for a double
        // Library exceptions become DocumentError here, with `what` telling whether the document
        // itself or the text inside an element's "data" failed to parse.
        throw DocumentError(DocumentError::Kind::Format, QStringLiteral("Invalid JSON"),
                            QLatin1String(what) + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    }
}

QList<ConnectionParams> readConnections(const Json &map, const char *key)
{
    QList<ConnectionParams> list;
    // A single unreadable entry throws and so discards the whole list; no connection is skipped
    // silently.
    for (const Json &item : requiredArray(map, key))
        list.append(ConnectionParams::fromMap(item));
    return list;
}

// The stored form of a diagram, passed to `write` in pieces of UTF-8 text: the text of toMap().dump(2), written
// element by element. An element in the list is written as its own two-blank dump with every line after the first
// indented by four more blanks, which is how the whole document's dump nests it (no value's text holds a line
// break: strings are escaped). One element's tree and text at a time stay within the processor's caches, and no
// text of the whole document is built that the caller does not keep.
template <typename Write>
void writePrettyDocument(const QList<ElementPtr> &elements, ArrowStyle arrowStyle, Write &&write)
{
    // Four blanks are two levels of the two-blank indent: the document object and its "elements"
    // array. Changing the indent of the dump below means changing this and the fixed texts as
    // well.
    constexpr std::string_view nestedIndent = "    ";
    write(std::string_view("{\n  \"elements\": "));
    if (elements.isEmpty()) {
        write(std::string_view("[]"));
    } else {
        write(std::string_view("[\n"));
        std::string piece;
        for (qsizetype i = 0; i < elements.size(); ++i) {
            // The separator goes in front of each element but the first, so no comma follows the
            // last one. assign() also empties the buffer while keeping its memory for the next
            // element.
            piece.assign(i > 0 ? ",\n" : "");
            piece += nestedIndent;
            const std::string element = elements[i]->toMap().dump(2, ' ', false, replaceInvalidUtf8);
            std::string_view rest = element;
            // Each round copies one line with its break and then indents the line that follows.
            // The dump "{\n  \"id\"…\n}" thus gets four blanks before its second and its last
            // line, the first having been indented above.
            for (size_t lineEnd = rest.find('\n'); lineEnd != std::string_view::npos; lineEnd = rest.find('\n')) {
                piece += rest.substr(0, lineEnd + 1);
                piece += nestedIndent;
                rest.remove_prefix(lineEnd + 1);
            }
            // What remains is the last line, which has no break of its own; the separator or the
            // closing text supplies it.
            piece += rest;
            write(std::string_view(piece));
        }
        write(std::string_view("\n  ]"));
    }
    write(std::string_view(",\n  \"arrowStyle\": "));
    write(std::string_view(std::to_string(int(arrowStyle))));
    write(std::string_view("\n}"));
}

Json connectionsToJson(const QList<ConnectionParams> &list)
{
    Json a = Json::array();
    for (const ConnectionParams &c : list)
        a.push_back(c.toMap());
    return a;
}

} // namespace

// ---- DocumentError -------------------------------------------------------------------------------------------------

DocumentError::DocumentError(Kind kind, QString message, QString source)
    : m_kind(kind), m_message(std::move(message)), m_source(std::move(source))
{
    // Must run after the message and source are set, since toString() reads both.
    m_what = toString().toUtf8();
}

QString DocumentError::toString() const
{
    return m_source.isEmpty() ? m_message : m_message + QStringLiteral(": ") + m_source;
}

// ---- writers -------------------------------------------------------------------------------------------------------

Json Pivot::toMap() const
{
    Json m = Json::object();
    m["pivot.dx"] = m_pivot.x();
    m["pivot.dy"] = m_pivot.y();
    return m;
}

Json ArrowParams::toMap() const
{
    Json m = Json::object();
    m["thickness"] = thickness;
    m["headRadius"] = headRadius;
    m["tailLength"] = tailLength;
    m["color"] = color;
    m["style"] = style ? Json(int(*style)) : Json(nullptr);
    m["tension"] = tension;
    m["startArrowPositionX"] = startArrowPosition.x();
    m["startArrowPositionY"] = startArrowPosition.y();
    m["endArrowPositionX"] = endArrowPosition.x();
    m["endArrowPositionY"] = endArrowPosition.y();
    return m;
}

QString ArrowParams::toJson() const
{
    return dumpCompact(toMap());
}

Json ConnectionParams::toMap() const
{
    Json m = Json::object();
    m["ElementId"] = toStd(elementId);
    // The reader insists on an "arrowParams" object, so an entry without parameters is written
    // with the default ones and not with null.
    m["arrowParams"] = arrowParams ? arrowParams->toMap() : ArrowParams().toMap();
    m["index"] = index;
    Json p = Json::array();
    if (pivots) {
        for (const auto &pivot : std::as_const(*pivots))
            p.push_back(pivot->toMap());
    }
    m["pivots"] = std::move(p);
    return m;
}

QString ConnectionParams::toJson() const
{
    return dumpCompact(toMap());
}

Json FlowElement::toMap() const
{
    Json m = Json::object();
    m["positionDx"] = position.x();
    m["positionDy"] = position.y();
    m["size.width"] = size.width();
    m["size.height"] = size.height();
    m["text"] = toStd(text);
    m["textColor"] = textColor;
    m["fontFamily"] = fontFamily ? Json(toStd(*fontFamily)) : Json(nullptr);
    m["textSize"] = textSize;
    m["textIsBold"] = textIsBold;
    m["id"] = toStd(id);
    m["kind"] = int(kind);
    Json h = Json::array();
    for (Handler handler : handlers)
        h.push_back(int(handler));
    m["handlers"] = std::move(h);
    m["handlerSize"] = handlerSize;
    m["backgroundColor"] = backgroundColor;
    m["borderColor"] = borderColor;
    m["borderThickness"] = borderThickness;
    m["elevation"] = elevation;
    m["next"] = connectionsToJson(next);
    m["prev"] = connectionsToJson(prev);
    // The data is stored as a string holding JSON text, not as a nested object, and fromMap parses
    // that string again. Anything but an object is written as "{}", because the reader accepts
    // nothing else.
    m["data"] = (data.is_object() ? data : Json::object()).dump(-1, ' ', false, replaceInvalidUtf8);
    return m;
}

QString FlowElement::toJson() const
{
    return dumpCompact(toMap());
}

Json Dashboard::toMap() const
{
    Json list = Json::array();
    for (const ElementPtr &e : elements)
        list.push_back(e->toMap());
    // writePrettyDocument spells out these same two members by hand, so a member added or moved
    // here has to change there too.
    Json m = Json::object();
    m["elements"] = std::move(list);
    m["arrowStyle"] = int(arrowStyle);
    return m;
}

QString Dashboard::toJson() const
{
    return dumpCompact(toMap());
}

QString Dashboard::prettyJson() const
{
    QString text;
    writePrettyDocument(elements, arrowStyle, [&text](std::string_view piece) {
        // Converting piece by piece is correct because a piece is either fixed ASCII text or one
        // complete element, so no multi-byte character is split between two calls.
        text += QString::fromUtf8(piece.data(), qsizetype(piece.size()));
    });
    return text;
}

// ---- readers -------------------------------------------------------------------------------------------------------

std::shared_ptr<Pivot> Pivot::fromMap(const Json &map)
{
    requireObject(map, "pivot");
    const double dx = strictReal(required(map, "pivot.dx", "a real number"), "pivot.dx");
    const double dy = strictReal(required(map, "pivot.dy", "a real number"), "pivot.dy");
    return create({dx, dy});
}

std::shared_ptr<ArrowParams> ArrowParams::fromMap(const Json &map)
{
    requireObject(map, "arrowParams");
    // Has to come before the reads below: a bad "endArrowPositionY" is then reported ahead of,
    // say, a missing "color".
    checkLenientMembers(
        map, {"thickness", "startArrowPositionX", "startArrowPositionY", "endArrowPositionX", "endArrowPositionY"});
    ArrowParamsInit init;
    init.thickness = requiredLenientReal(map, "thickness");
    // The fallbacks 6, 25 and, for the tension, 1 repeat the defaults of ArrowParamsInit and have
    // to change together with them.
    init.headRadius = optionalReal(map, "headRadius", 6);
    init.tailLength = optionalReal(map, "tailLength", 25);
    init.color = requiredColor(map, "color");
    const Json *style = jFind(map, "style");
    // An absent or null style reads as a curve, so an arrow written without a style comes back
    // with one.
    init.style = !style || style->is_null()
                     ? ArrowStyle::curve
                     : ArrowStyle(enumIndex(integerValue(*style, "style"), arrowStyleCount, "style"));
    init.tension = optionalReal(map, "tension", 1);
    init.startArrowPosition = {requiredLenientReal(map, "startArrowPositionX"),
                               requiredLenientReal(map, "startArrowPositionY")};
    init.endArrowPosition = {requiredLenientReal(map, "endArrowPositionX"),
                             requiredLenientReal(map, "endArrowPositionY")};
    return create(init);
}

ConnectionParams ConnectionParams::fromMap(const Json &map)
{
    requireObject(map, "connection");
    // Starts with an empty bend point list of its own and index 0, which remain when "pivots" or
    // "index" is absent.
    ConnectionParams c;
    c.elementId = requiredString(map, "ElementId");
    const Json &arrow = required(map, "arrowParams", "an object");
    // Each entry read gets a parameter object of its own; the sharing that addNextById sets up
    // between a `next` entry and its `prev` mirror is not rebuilt here.
    c.arrowParams = ArrowParams::fromMap(arrow);
    if (const Json *pivots = jFind(map, "pivots"); pivots && !pivots->is_null()) {
        if (!pivots->is_array())
            typeError("pivots", "an array");
        for (const Json &p : *pivots)
            c.pivots->append(Pivot::fromMap(p));
    }
    if (const Json *index = jFind(map, "index"))
        c.index = integerValue(*index, "index");
    return c;
}

std::shared_ptr<FlowElement> FlowElement::fromMap(const Json &map)
{
    requireObject(map, "element");
    checkLenientMembers(map, {"positionDx", "positionDy", "size.width", "size.height", "textSize", "handlerSize",
                              "borderThickness", "elevation"});
    // From here on the order of the reads decides which of several type errors is reported, so
    // moving a read changes the message for a document with more than one fault.
    const QSizeF size(requiredLenientReal(map, "size.width"), requiredLenientReal(map, "size.height"));
    QString text = requiredString(map, "text");

    FlowElementInit init;
    init.textColor = requiredColor(map, "textColor");
    if (const Json *font = jFind(map, "fontFamily"); font && !font->is_null()) {
        if (!font->is_string())
            typeError("fontFamily", "a string or null");
        init.fontFamily = toQ(font->get<std::string>());
    }
    init.textSize = requiredLenientReal(map, "textSize");
    const Json &bold = required(map, "textIsBold", "a boolean");
    // No conversion takes place: 1 and "true" are refused.
    if (!bold.is_boolean())
        typeError("textIsBold", "a boolean");
    init.textIsBold = bold.get<bool>();
    const auto kind = ElementKind(enumIndex(requiredInt(map, "kind"), elementKindCount, "kind"));
    QList<Handler> handlers;
    for (const Json &h : requiredArray(map, "handlers"))
        handlers.append(Handler(enumIndex(integerValue(h, "handlers"), handlerCount, "handlers")));
    init.handlerSize = requiredLenientReal(map, "handlerSize");
    const Argb backgroundColor = requiredColor(map, "backgroundColor");
    init.borderColor = requiredColor(map, "borderColor");
    init.borderThickness = requiredLenientReal(map, "borderThickness");
    init.elevation = requiredLenientReal(map, "elevation");
    init.next = readConnections(map, "next");
    init.prev = readConnections(map, "prev");
    const QString dataText = requiredString(map, "data");
    // The text inside the string is a document of its own, so it passes the nesting check and the
    // parser separately from the document around it.
    Json data = parseDocumentJson(dataText.toStdString(), "data");
    if (!data.is_object())
        typeError("data", "the text of a JSON object");

    auto element = create(backgroundColor, std::move(data), std::move(handlers), kind, size, std::move(text), init);
    // The stored id and the stored top-left corner replace the constructor's new id and centring.
    element->id = requiredString(map, "id");
    // Stored as read, in the document's units; scaling to the current zoom is left to the
    // Dashboard methods that load.
    element->position = QPointF(requiredLenientReal(map, "positionDx"), requiredLenientReal(map, "positionDy"));
    return element;
}

// Reads all or nothing: the elements collect in a local list that is handed over only after the
// last one succeeded, so a result with an error has no elements. Document and JSON library errors
// are returned in the result and do not leave as exceptions.
DocumentRead readDocumentElements(const QByteArray &utf8Text)
{
    DocumentRead read;
    try {
        const Json doc = parseDocumentJson(utf8Text.toStdString(), "document");
        if (!doc.is_object())
            typeError("document", "an object");
        QList<ElementPtr> elements;
        for (const Json &item : requiredArray(doc, "elements"))
            elements.append(FlowElement::fromMap(item));
        read.elements = std::move(elements);
    } catch (const DocumentError &e) {
        read.error = e;
    } catch (const Json::exception &e) {
        // Catches library errors that no reader has turned into a DocumentError.
        read.error = DocumentError(DocumentError::Kind::Type, QString::fromUtf8(e.what()));
    }
    return read;
}

// ---- Dashboard loading and saving ----------------------------------------------------------------------------------

DocumentResult Dashboard::loadDashboardFromString(const QString &text)
{
    DocumentRead read = readDocumentElements(text.toUtf8());
    if (read.error)
        return {read.error};
    // addElement scales each element from zoom 1 to the current zoom and gives a new id to one
    // whose stored id is empty.
    for (const ElementPtr &e : std::as_const(read.elements))
        addElement(e);
    // addElement has already notified once per element; this call also covers a document whose
    // element list is empty.
    notifyListeners();
    return {};
}

DocumentResult Dashboard::loadDashboard(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {DocumentError(DocumentError::Kind::File, QStringLiteral("File not found"), path)};
    QFile file(path);
    // A directory passes the existence test above, so it is turned away here as unreadable.
    if (!info.isFile() || !file.open(QIODevice::ReadOnly))
        return {DocumentError(DocumentError::Kind::File, QStringLiteral("Cannot read file"), path)};
    const QByteArray bytes = file.readAll();
    // readAll() returns whatever it got before a failure, so only the error state tells a cut-off
    // read from a complete one.
    if (file.error() != QFileDevice::NoError)
        return {DocumentError(DocumentError::Kind::File, QStringLiteral("Cannot read file"), path)};
    DocumentRead read = readDocumentElements(bytes);
    if (read.error)
        return {read.error};
    // The old elements are given up only here, after every way to fail has been passed.
    elements = std::move(read.elements);
    // A document is in zoom-1 units: shown at another zoom, its elements take that zoom (about the canvas centre,
    // where the recentring puts the first one), or the next save would write every length grown or shrunk.
    if (zoomFactor() != 1)
        scaleElements(1, zoomFactor(), canvasCentre());
    // Comes after the scaling, as it shifts everything by the first element's final position. It
    // also notifies the listeners, so no further call is needed.
    recenter();
    return {};
}

DocumentResult Dashboard::saveDashboard(const QString &path) const
{
    QSaveFile file(path);
    bool written = file.open(QIODevice::WriteOnly);
    if (written) {
        writePrettyDocument(elements, arrowStyle, [&](std::string_view piece) {
            // Once a write fails or falls short, the && skips file.write() for the remaining
            // pieces, and `written` stays false.
            written = written && file.write(piece.data(), qint64(piece.size())) == qint64(piece.size());
        });
    }
    // After a failed write commit() is not reached, and QSaveFile drops its temporary file when
    // destroyed, leaving an existing target as it was.
    if (!written || !file.commit()) {
        return {DocumentError(DocumentError::Kind::File, QStringLiteral("Cannot write file"),
                              path + QStringLiteral(" (") + file.errorString() + QLatin1Char(')'))};
    }
    return {};
}
