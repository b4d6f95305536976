/*
 * Converts parameter records, ordered JSON objects led by the parameter itself, between the shapes
 * their users need: leaf paths, a nested map, a query string, and an editable row and back.
 * decodeParameterList accepts the stored forms and gives a list of records; ParameterListToMap
 * makes a map of such a list, and GetParameterGen writes that map as a query. The functions keep
 * no state and recurse through nested lists, so their depth follows the data. The path, map, query
 * and list functions answer input of the wrong kind with an empty result.
 */
#include "client/qx_parameter_record.h"
#include "client/qx_json.h"

#include <QUrl>

namespace {

bool isReservedKey(const std::string &key)
{
    return key == "description" || key == "datatype";
}

QString joinPath(const QString &prefix, const std::string &key)
{
    const QString name = QString::fromStdString(key);
    // An empty prefix marks the top level, so no path starts with a dot: "" and "id" give "id",
    // "user" and "id" give "user.id".
    return prefix.isEmpty() ? name : prefix + QLatin1Char('.') + name;
}

QString encodeQueryComponent(const QString &text)
{
    // QUrl::toPercentEncoding leaves exactly the unreserved set (ALPHA, DIGIT, "-", ".", "_", "~") and writes
    // upper-case hexadecimal digits.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

} // namespace

QString parameterValueText(const Json &value)
{
    // Texts are taken out before dump(), which would put them in quotes and escape them; 12 and
    // true need no such care and become "12" and "true".
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_null())
        return {};
    return QString::fromStdString(value.dump());
}

QStringList ParameterkeyGen(const ParameterRecord &record, const QString &prefix)
{
    QStringList out;
    if (!record.is_object())
        return out;
    for (auto it = record.begin(); it != record.end(); ++it) {
        if (isReservedKey(it.key()))
            continue;
        const QString path = joinPath(prefix, it.key());
        // {"user": [{"name": "x"}, {"age": "3"}]} gives "user.name" and "user.age", without "user"
        // itself. An empty list therefore adds no path at all.
        if (it.value().is_array()) {
            for (const Json &item : it.value())
                out << ParameterkeyGen(item, path);
        } else {
            out << path;
        }
    }
    return out;
}

Json ParameterListToMap(const Json &records)
{
    Json out = Json::object();
    if (!records.is_array())
        return out;
    for (const Json &item : records) {
        if (!item.is_object() || item.empty())
            continue;
        // The name is known only by its position: {"city": "Rome", "description": "d"} adds
        // "city": "Rome" and nothing else. The test for an empty object above is what makes
        // reading begin() valid.
        const auto first = item.begin();
        // ordered_json keeps the first position of a key when it is assigned again
        out[first.key()] = first.value().is_array() ? ParameterListToMap(first.value()) : first.value();
    }
    return out;
}

QString GetParameterGen(const Json &map, const QString &prefix)
{
    QString out;
    if (!map.is_object())
        return out;
    for (auto it = map.begin(); it != map.end(); ++it) {
        const QString path = joinPath(prefix, it.key());
        // The dotted path is built in plain form and encoded once, at the leaf: {"a": {"b": "x
        // y"}} gives "&a.b=x%20y". Each pair brings its own "&", so the recursive results join
        // without separators, and an empty nested map adds nothing.
        if (it.value().is_object())
            out += GetParameterGen(it.value(), path);
        else
            out += QLatin1Char('&') + encodeQueryComponent(path) + QLatin1Char('=') +
                   encodeQueryComponent(parameterValueText(it.value()));
    }
    return out;
}

ParameterRow ParameterRow::read(const Json &item)
{
    const Json *record = &item;
    // An empty list has no front() to read, so it becomes a null pointer and ends as the default
    // row below.
    if (record->is_array())
        record = record->empty() ? nullptr : &record->front();
    ParameterRow row;
    if (!record || !record->is_object() || record->empty())
        return row;
    const auto first = record->begin();
    row.name = QString::fromStdString(first.key());
    row.value = first.value();
    // "description" and "datatype" count only after the first entry, which is the parameter itself
    for (auto it = std::next(first); it != record->end(); ++it) {
        if (it.key() == "description")
            row.description = parameterValueText(it.value());
        else if (it.key() == "datatype")
            row.datatype = parameterValueText(it.value());
    }
    return row;
}

ParameterRecord ParameterRow::toRecord() const
{
    ParameterRecord record = Json::object();
    // The parameter goes in first because read() and ParameterListToMap find it by position;
    // ordered_json keeps the order of insertion.
    record[name.toStdString()] = value;
    record["description"] = description.toStdString();
    record["datatype"] = datatype.toStdString();
    return record;
}

ParameterRecord makeParameterRecord(const QString &key, const QString &description, const QString &datatype,
                                    const QString &value, const Json &subRecords)
{
    // A non-empty sub-record list wins over both `value` and `datatype`; with an empty list, or
    // one that is not a list, the record is a leaf.
    const bool dict = subRecords.is_array() && !subRecords.empty();
    ParameterRow row;
    row.name = key;
    row.value = dict ? subRecords : Json(value.toStdString());
    row.description = description;
    row.datatype = dict ? QStringLiteral("dict") : datatype;
    return row.toRecord();
}

Json decodeParameterList(const Json &member)
{
    Json decoded = member;
    if (member.is_string()) {
        // The reference points into `member`, not `decoded`, so it stays valid while `decoded` is
        // assigned.
        const std::string &text = member.get_ref<const std::string &>();
        decoded = parseJsonText(text);
    }
    if (decoded.is_array())
        return decoded;
    if (decoded.is_object() && !decoded.empty())
        return Json::array({decoded});
    return Json::array();
}

QStringList parameterLeafTypes()
{
    return {QStringLiteral("string"), QStringLiteral("integer"), QStringLiteral("float"), QStringLiteral("bool")};
}

int Tovik_DictInputController::countmap(const ParameterRecord &record)
{
    int count = 0;
    if (!record.is_object())
        return count;
    for (auto it = record.begin(); it != record.end(); ++it) {
        if (it.value().is_array()) {
            // A list counts through its sub-records and not as a field itself, so a list of two
            // one-leaf records adds 2.
            for (const Json &item : it.value())
                count += countmap(item);
        } else if (!isReservedKey(it.key())) {
            ++count;
        }
    }
    return count;
}

int Tovik_DictInputController::itemCount() const
{
    int count = 0;
    if (!value.is_array())
        return count;
    for (const Json &record : value)
        count += countmap(record);
    return count;
}
