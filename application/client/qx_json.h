#pragma once
// Tolerant accessors for service JSON: a missing key or a value of the wrong type gives the fallback, never throws.
#include <QString>
#include <nlohmann/json.hpp>

#include <climits>
#include <cmath>
#include <optional>
#include <string>

using Json = nlohmann::ordered_json;

inline std::string toStd(const QString &s)
{
    return s.toStdString();
}
inline QString toQ(const std::string &s)
{
    return QString::fromStdString(s);
}

// The member `key` of an object, or nullptr.
inline const Json *jFind(const Json &j, const char *key)
{
    if (!j.is_object())
        return nullptr;
    auto it = j.find(key);
    return it == j.end() ? nullptr : &*it;
}

// Text of a member; numbers and bools are written as text; anything else gives the fallback.
inline QString jStr(const Json &j, const char *key, const QString &fallback = {})
{
    const Json *v = jFind(j, key);
    if (!v)
        return fallback;
    if (v->is_string())
        return toQ(v->get<std::string>());
    if (v->is_number_unsigned())
        return QString::number(v->get<unsigned long long>());
    if (v->is_number_integer())
        return QString::number(v->get<long long>());
    if (v->is_number_float())
        return QString::number(v->get<double>());
    if (v->is_boolean())
        return v->get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    return fallback;
}

// A real as an integer: truncated toward zero and held to the integer's range (casting a value beyond it is undefined
// behaviour: a service that sends 1e300 gets the largest integer, not whatever the processor makes of it); NaN gives
// the fallback.
inline long long jClampedInteger(double d, long long fallback = 0)
{
    if (std::isnan(d))
        return fallback;
    constexpr double kTwoTo63 = 9223372036854775808.0; // exact in a double, and the first value past LLONG_MAX
    if (d >= kTwoTo63)
        return LLONG_MAX;
    if (d < -kTwoTo63)
        return LLONG_MIN;
    return static_cast<long long>(d);
}

// A JSON number as an integer: integers as they are (an unsigned one past the range held to it), reals as
// jClampedInteger; nullopt for anything that is no number.
inline std::optional<long long> jIntegerOf(const Json &v)
{
    if (v.is_number_unsigned()) {
        const auto u = v.get<unsigned long long>();
        return u > static_cast<unsigned long long>(LLONG_MAX) ? LLONG_MAX : static_cast<long long>(u);
    }
    if (v.is_number_integer())
        return v.get<long long>();
    if (v.is_number_float())
        return jClampedInteger(v.get<double>());
    return std::nullopt;
}

// Integer of a member; reals are truncated (and held to the integer's range), numeric texts are parsed.
inline long long jInt(const Json &j, const char *key, long long fallback = 0)
{
    const Json *v = jFind(j, key);
    if (!v)
        return fallback;
    if (v->is_number_float() && std::isnan(v->get<double>()))
        return fallback;
    if (const std::optional<long long> n = jIntegerOf(*v))
        return *n;
    if (v->is_string()) {
        bool ok = false;
        const long long n = toQ(v->get<std::string>()).toLongLong(&ok);
        return ok ? n : fallback;
    }
    return fallback;
}

inline double jDouble(const Json &j, const char *key, double fallback = 0)
{
    const Json *v = jFind(j, key);
    if (!v)
        return fallback;
    if (v->is_number())
        return v->get<double>();
    if (v->is_string()) {
        bool ok = false;
        const double d = toQ(v->get<std::string>()).toDouble(&ok);
        return ok ? d : fallback;
    }
    return fallback;
}

inline bool jBool(const Json &j, const char *key, bool fallback = false)
{
    const Json *v = jFind(j, key);
    if (!v)
        return fallback;
    if (v->is_boolean())
        return v->get<bool>();
    if (v->is_number_integer())
        return v->get<long long>() != 0;
    return fallback;
}

// A member that must be an array (or an empty array).
inline Json jArray(const Json &j, const char *key)
{
    const Json *v = jFind(j, key);
    return v && v->is_array() ? *v : Json::array();
}

inline Json jObject(const Json &j, const char *key)
{
    const Json *v = jFind(j, key);
    return v && v->is_object() ? *v : Json::object();
}

// The deepest nesting of arrays and objects in JSON text (brackets inside strings do not count).
inline int jsonNestingDepth(const char *begin, const char *end)
{
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char *p = begin; p != end; ++p) {
        const char c = *p;
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > deepest)
                deepest = depth;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

// Replies nest a few levels; anything deeper than this is refused before it is parsed, so that copying,
// comparing or printing a value can never run out of stack.
inline constexpr int kMaxJsonNesting = 512;

// Parses text; a discarded (invalid) value when it is not JSON or nests deeper than kMaxJsonNesting.
inline Json parseJsonText(const char *begin, const char *end)
{
    if (jsonNestingDepth(begin, end) > kMaxJsonNesting)
        return Json(Json::value_t::discarded);
    return Json::parse(begin, end, nullptr, false);
}
inline Json parseJsonText(const QByteArray &text)
{
    return parseJsonText(text.constData(), text.constData() + text.size());
}
inline Json parseJsonText(const std::string &text)
{
    return parseJsonText(text.data(), text.data() + text.size());
}
inline Json parseJsonText(const QString &text)
{
    return parseJsonText(text.toUtf8());
}
