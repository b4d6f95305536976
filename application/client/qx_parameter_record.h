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
