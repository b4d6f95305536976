#include "backends/qx_be_dashboard_data.h"
#include "client/qx_json.h"
#include "client/qx_redact.h"

#include <QDebug>
#include <cmath>
#include <optional>

namespace {

QList<TimeSeriesSales> startSeries()
{
    return {TimeSeriesSales{QDateTime(QDate(2024, 2, 20), QTime(0, 0)), 10}};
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
        return value.get<qint64>();
    const auto v = asNumber(value);
    return v ? qint64(*v) : 0;
}

QList<TimeSeriesSales> seriesOf(const Json &elements)
{
    QList<TimeSeriesSales> out;
    for (const Json &e : elements) {
        if (!e.is_object())
            continue;
        const auto date = e.find("date");
        if (date == e.end() || !date->is_string())
            continue;
        const QDateTime when = parseSeriesDate(QString::fromStdString(date->get<std::string>()));
        if (!when.isValid())
            continue;
        const auto number = e.find("number");
        out.push_back(TimeSeriesSales{when, number == e.end() ? 0 : wholeNumber(*number)});
    }
    return out;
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
            rest += wholeNumber(number);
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
        // a list key: the text of a JSON array (an array itself is taken as well)
        Json elements;
        if (item.is_string()) {
            elements = parseJsonText(item.get<std::string>());
        } else {
            elements = item;
        }
        if (!elements.is_array()) {
            qWarning().noquote() << "summary item" << i << "is no list for" << key;
            continue;
        }
        // each element is written to the console, up to a bound: a year of daily points is read by no one, and a
        // list of millions would fill the console with tens of megabytes
        constexpr size_t kElementsShown = 100;
        for (size_t n = 0; n < elements.size() && n < kElementsShown; ++n)
            qInfo().noquote() << consoleJson(elements[n], 512);
        if (elements.size() > kElementsShown)
            qInfo().noquote() << QStringLiteral("… %1 more elements of %2 not written")
                                     .arg(elements.size() - kElementsShown)
                                     .arg(key);
        if (kind == Kind::series)
            m_series[key] = seriesOf(elements);
        else
            m_areas = areaSlices(elements, otherName);
    }
}
