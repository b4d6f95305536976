#pragma once
// The dashboard's statistics record and how a reply of /backend/getallsummarydata is merged into it, without
// widgets. The reply is a list whose item i fills the i-th of the 17 keys; a null item keeps the value, a series or
// the regional list arrives as the text of a JSON array.
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

// One chart point.
struct TimeSeriesSales
{
    QDateTime date;
    qint64 number = 0;
    // the date in milliseconds since the epoch, worked out once where the point is made (a local date's conversion
    // costs microseconds: hundreds of thousands of points worked out on every paint or tap would stall the window)
    qint64 at = 0;

    static TimeSeriesSales of(const QDateTime &date, qint64 number) { return {date, number, date.toMSecsSinceEpoch()}; }
    bool operator==(const TimeSeriesSales &) const = default;
};

// One slice of the regional pie.
struct AreaSlice
{
    QString genre;
    double sold = 0;
    bool operator==(const AreaSlice &) const = default;
};

class ConsoleSummary
{
public:
    enum class Kind { number, series, areas };

    // The 17 keys in the order of the reply's items.
    static const QStringList &keys();
    static Kind kindOf(const QString &key);

    // The start values: every figure 0, every series the one point 2024-02-20 / 10, no slices.
    ConsoleSummary();

    double number(const QString &key) const { return m_numbers.value(key); }
    QList<TimeSeriesSales> series(const QString &key) const { return m_series.value(key); }
    const QList<AreaSlice> &areadata() const { return m_areas; }
    // A figure as the panels show it: whole numbers without decimals.
    QString numberText(const QString &key) const;

    // Merges a reply's list. otherName names the slice that sums the tenth and later areas and unnamed ones.
    // Items past the 17th, and items of a kind the key cannot take (a text that is no JSON array, a list for a
    // figure), are left out and keep the key's value; series points whose date does not parse are left out.
    // A list item is read element by element (a text of years of daily points is never parsed whole); safe on a worker
    // thread.
    void merge(const Json &items, const QString &otherName);

private:
    QMap<QString, double> m_numbers;
    QMap<QString, QList<TimeSeriesSales>> m_series;
    QList<AreaSlice> m_areas;
};

// The regional slices of a decoded "areadata" array: the first nine named areas, then one slice named otherName
// summing the whole numbers of the others, present once there are at least ten elements.
QList<AreaSlice> areaSlices(const Json &elements, const QString &otherName);

// A date or date-time text of ISO 8601 (also with a blank for the "T"); invalid when it does not parse.
QDateTime parseSeriesDate(const QString &text);
