#include "backends/qx_be_dashboard_data.h"
#include "client/qx_json.h"
#include "client/qx_redact.h"
#include "client/saturating.h"

#include <QDebug>
#include <cmath>
#include <functional>
#include <optional>

namespace {

QList<TimeSeriesSales> startSeries()
{
    return {TimeSeriesSales::of(QDateTime(QDate(2024, 2, 20), QTime(0, 0)), 10)};
}

// A JSON number as a double; nullopt for anything else.
std::optional<double> asNumber(const Json &value)
{
    if (!value.is_number())
        return std::nullopt;
    const double v = value.get<double>();
    return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

qint64 wholeNumber(const Json &value)
{
    if (value.is_number_integer())
        return jIntegerOf(value).value_or(0);
    const auto v = asNumber(value);
    return v ? jClampedInteger(*v) : 0;
}

// A series element as a chart point: an object with a date that parses (and a number, 0 without one); nullopt else.
std::optional<TimeSeriesSales> pointOf(const Json &e)
{
    if (!e.is_object())
        return std::nullopt;
    const auto date = e.find("date");
    if (date == e.end() || !date->is_string())
        return std::nullopt;
    const QDateTime when = parseSeriesDate(QString::fromStdString(date->get<std::string>()));
    if (!when.isValid())
        return std::nullopt;
    const auto number = e.find("number");
    return TimeSeriesSales::of(when, number == e.end() ? 0 : wholeNumber(*number));
}

// Hands each element of a list item (an array, or the text of one) to `use`, in order, and answers their count;
// nullopt when the item is no list. A text is read element by element: no element outlives its call, so years of
// daily points never stand as a parsed tree. A text that turns out broken has handed on elements already: the
// caller keeps what it made of them only on success.
std::optional<size_t> eachElement(const Json &item, const std::function<void(const Json &)> &use)
{
    size_t count = 0;
    if (item.is_array()) {
        for (const Json &e : item) {
            use(e);
            ++count;
        }
        return count;
    }
    if (!item.is_string())
        return std::nullopt;
    const std::string &text = item.get_ref<const std::string &>();
    const char *begin = text.data();
    const char *end = begin + text.size();
    if (jsonNestingDepth(begin, end) > kMaxJsonNesting)
        return std::nullopt;
    bool isList = false;
    const auto onEvent = [&](int depth, Json::parse_event_t event, Json &parsed) -> bool {
        if (depth == 0 && event == Json::parse_event_t::array_start)
            isList = true;
        const bool element = event == Json::parse_event_t::value || event == Json::parse_event_t::object_end ||
                             event == Json::parse_event_t::array_end;
        if (depth != 1 || !element || !isList)
            return true;
        use(parsed);
        ++count;
        return false; // the element leaves the parse tree at once
    };
    const Json top = Json::parse(begin, end, onEvent, false);
    if (top.is_discarded() || !top.is_array())
        return std::nullopt;
    return count;
}

} // namespace

const QStringList &ConsoleSummary::keys()
{
    static const QStringList k{
        "alldevices",     "prevmonthdevices",  "currentmonthdevices", "currentonlinedevices", "allusers",
        "prevmonthusers", "currentmonthusers", "todayusers",          "activatedevicedata",   "usersdata",
        "allamount",      "prevmonthamount",   "currentmonthamount",  "todayamount",          "activeuser",
        "activeuserdata", "areadata"};
    return k;
}

ConsoleSummary::Kind ConsoleSummary::kindOf(const QString &key)
{
    if (key == QLatin1String("areadata"))
        return Kind::areas;
    if (key == QLatin1String("activatedevicedata") || key == QLatin1String("usersdata") ||
        key == QLatin1String("activeuserdata"))
        return Kind::series;
    return Kind::number;
}

ConsoleSummary::ConsoleSummary()
{
    for (const QString &key : keys())
        if (kindOf(key) == Kind::number)
            m_numbers.insert(key, 0);
        else if (kindOf(key) == Kind::series)
            m_series.insert(key, startSeries());
}

QString ConsoleSummary::numberText(const QString &key) const
{
    const double v = number(key);
    if (v == std::floor(v) && std::abs(v) < 9e15)
        return QString::number(qint64(v));
    return QString::number(v, 'f', 2);
}

QDateTime parseSeriesDate(const QString &text)
{
    const QString t = text.trimmed();
    QDateTime when = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!when.isValid())
        when = QDateTime::fromString(t, Qt::ISODate);
    if (!when.isValid()) {
        QString spaced = t;
        spaced.replace(QLatin1Char(' '), QLatin1Char('T'));
        when = QDateTime::fromString(spaced, Qt::ISODate);
    }
    if (!when.isValid()) {
        const QDate day = QDate::fromString(t, Qt::ISODate);
        if (day.isValid())
            when = QDateTime(day, QTime(0, 0));
    }
    return when;
}

QList<AreaSlice> areaSlices(const Json &elements, const QString &otherName)
{
    QList<AreaSlice> out;
    if (!elements.is_array())
        return out;
    qint64 rest = 0;
    int j = 0;
    for (const Json &e : elements) {
        QString area;
        Json number = 0;
        if (e.is_object()) {
            const auto a = e.find("area");
            if (a != e.end() && a->is_string())
                area = QString::fromStdString(a->get<std::string>());
            const auto n = e.find("number");
            if (n != e.end())
                number = *n;
        }
        if (j < 9 && !area.isEmpty()) {
            out.push_back(AreaSlice{area, asNumber(number).value_or(0)});
        } else {
            rest = saturatingAdd(rest, wholeNumber(number));
            if (j == 9)
                out.push_back(AreaSlice{otherName, double(rest)});
            else if (j > 9)
                out.last().sold = double(rest);
        }
        ++j;
    }
    return out;
}

void ConsoleSummary::merge(const Json &items, const QString &otherName)
{
    if (!items.is_array())
        return;
    const QStringList &k = keys();
    for (int i = 0; i < int(items.size()) && i < k.size(); ++i) {
        const Json &item = items[size_t(i)];
        const QString &key = k[i];
        const Kind kind = kindOf(key);
        if (item.is_null())
            continue;
        if (kind == Kind::number) {
            // a figure; a text holding a number is taken as that number
            std::optional<double> v = asNumber(item);
            if (!v && item.is_string()) {
                bool ok = false;
                const double parsed = QString::fromStdString(item.get<std::string>()).toDouble(&ok);
                if (ok && std::isfinite(parsed))
                    v = parsed;
            }
            if (v)
                m_numbers[key] = *v;
            else
                qWarning().noquote() << "summary item" << i << "is no number for" << key;
            continue;
        }
        // a list key: the text of a JSON array (an array itself is taken as well). Each element is written to the
        // console, up to a bound: a year of daily points is read by no one, and a list of millions would fill the
        // console with tens of megabytes
        constexpr size_t kElementsShown = 100;
        QStringList shown;
        QList<TimeSeriesSales> points;
        Json elements = Json::array(); // the regional list's, which is short
        const std::optional<size_t> count = eachElement(item, [&](const Json &e) {
            if (size_t(shown.size()) < kElementsShown)
                shown << consoleJson(e, 512);
            if (kind == Kind::areas)
                elements.push_back(e);
            else if (const std::optional<TimeSeriesSales> point = pointOf(e))
                points.push_back(*point);
        });
        if (!count) {
            qWarning().noquote() << "summary item" << i << "is no list for" << key;
            continue;
        }
        for (const QString &line : shown)
            qInfo().noquote() << line;
        if (*count > kElementsShown)
            qInfo().noquote()
                << QStringLiteral("… %1 more elements of %2 not written").arg(*count - kElementsShown).arg(key);
        if (kind == Kind::series)
            m_series[key] = std::move(points);
        else
            m_areas = areaSlices(elements, otherName);
    }
}
