#pragma once
// Arithmetic on numbers the service sends (counts, credits, totals): they may be anything up to the largest integer,
// so sums and page counts made of them are held to the range of a qint64 (a sum past the largest value is the largest
// value) and never wrap round into a negative number.
#include <QtGlobal>
#include <initializer_list>
#include <limits>

// a + b, held to the range.
constexpr qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}

// The sum of the values, held to the range at each step (values of one sign, as counts are, never come back from the
// bound).
constexpr qint64 saturatingSum(std::initializer_list<qint64> values)
{
    qint64 sum = 0;
    for (const qint64 value : values)
        sum = saturatingAdd(sum, value);
    return sum;
}

// How many pages of `pageSize` rows `count` rows fill (the last one may be short); 0 for no rows, a negative count or
// a page size below one.
constexpr qint64 pageCountFor(qint64 count, qint64 pageSize)
{
    if (count <= 0 || pageSize <= 0)
        return 0;
    return count / pageSize + (count % pageSize != 0 ? 1 : 0);
}
