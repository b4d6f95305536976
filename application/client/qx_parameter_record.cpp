#include "client/qx_parameter_record.h"

#include <QUrl>

namespace {

bool isReservedKey(const std::string &key)
{
    return key == "description" || key == "datatype";
}

QString joinPath(const QString &prefix, const std::string &key)
{
    const QString name = QString::fromStdString(key);
    return prefix.isEmpty() ? name : prefix + QLatin1Char('.') + name;
}

QString encodeQueryComponent(const QString &text)
{
    // QUrl::toPercentEncoding leaves exactly the unreserved set (ALPHA, DIGIT, "-", ".", "_", "~") and writes
    // upper-case hexadecimal digits.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString valueText(const Json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_null())
        return {};
    return QString::fromStdString(value.dump());
}

} // namespace

QStringList ParameterkeyGen(const ParameterRecord &record, const QString &prefix)
{
    QStringList out;
    if (!record.is_object())
        return out;
    for (auto it = record.begin(); it != record.end(); ++it) {
        if (isReservedKey(it.key()))
            continue;
        const QString path = joinPath(prefix, it.key());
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
        if (it.value().is_object())
            out += GetParameterGen(it.value(), path);
        else
            out += QLatin1Char('&') + encodeQueryComponent(path) + QLatin1Char('=') +
                   encodeQueryComponent(valueText(it.value()));
    }
    return out;
}

int Tovik_DictInputController::countmap(const ParameterRecord &record)
{
    int count = 0;
    if (!record.is_object())
        return count;
    for (auto it = record.begin(); it != record.end(); ++it) {
        if (it.value().is_array()) {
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
