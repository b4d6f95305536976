#pragma once
// Parameter records of the AI Flow editors and the flow designer, and the pure routines over them. GUI-free.
//
// A ParameterRecord is an ordered JSON object whose FIRST entry is the parameter's name and value (a text for a
// leaf, a list of sub-records for a "dict" record), followed by "description" and "datatype". The order of members
// is part of the format, so records are always held in nlohmann::ordered_json.
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;
using ParameterRecord = Json;

// Dotted paths of the record's leaves, in entry order ("description" and "datatype" skipped). A list value is
// walked as sub-records with the entry's path as prefix; any other value (a nested map too) is one leaf.
QStringList ParameterkeyGen(const ParameterRecord &record, const QString &prefix = {});

// A list of records to a parameter map: name -> text, or name -> nested map for a list of sub-records. Only the
// first entry of each record counts; items that are not objects are passed over; a name met again keeps its first
// position and takes the later value.
Json ParameterListToMap(const Json &records);

// The query text of a GET flow run: "&path=value" for every leaf of the map, in order, path and value written as
// URL query components (unreserved characters stay, everything else is %XX of its UTF-8 bytes). Empty for an empty
// map. Values that are not texts are written as their JSON text (null as the empty text).
QString GetParameterGen(const Json &map, const QString &prefix = {});

// A value as the forms show it: a text as it is, nothing as the empty text, anything else as its compact JSON text.
QString parameterValueText(const Json &value);

// One record as a row of the key-value list shows it, and as the record dialog opens it: name and value are the first
// entry's key and value; description and datatype come from their keys when present, else empty and "string". A
// list item that is itself a list is read through its first record. A record without entries reads as an empty
// name and an empty text value.
struct ParameterRow
{
    QString name;
    Json value = "";
    QString description;
    QString datatype = QStringLiteral("string");

    static ParameterRow read(const Json &item);
    // The row as a fresh record: {name: value, "description": ..., "datatype": ...}.
    ParameterRecord toRecord() const;
};

// The record the record dialog gives back: a leaf {key: value text, description, datatype}, or, when subRecords is
// a non-empty list, {key: subRecords, description, "dict"}.
ParameterRecord makeParameterRecord(const QString &key, const QString &description, const QString &datatype,
                                    const QString &value, const Json &subRecords);

// The data types a leaf may be given by hand ("dict" is set only by sub-records).
QStringList parameterLeafTypes();

// The records of a parameter list that a record member holds as JSON text (a plugin's "headers", "input" and
// "output"): a list as it is, a single record as a one-item list, anything empty or unreadable as no records. A member
// that already holds a list or a record (not text) is taken the same way.
Json decodeParameterList(const Json &member);

// The holder object of the key-value list: the records shown, changed in place by the list.
class keyValueListController
{
public:
    Json value = Json::array();
};

// The holder object of the parameter form: the records whose leaves the form shows.
class Tovik_DictInputController
{
public:
    Json value = Json::array();

    // The number of text fields the form shows for `value`.
    int itemCount() const;
    // The leaf count of one record: every entry but "description" and "datatype", recursing into sub-record lists.
    static int countmap(const ParameterRecord &record);
};
