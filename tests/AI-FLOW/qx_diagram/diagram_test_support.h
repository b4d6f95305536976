#pragma once
// Readable QCOMPARE failures for the diagram model's enumerations and optional values.
#include "AI-FLOW/qx_diagram/src/dashboard.h"

#include <QtTest>

namespace QTest {
template <> inline char *toString(const ElementKind &v)
{
    return qstrdup(qPrintable(toText(v)));
}
template <> inline char *toString(const Handler &v)
{
    return qstrdup(qPrintable(toText(v)));
}
template <> inline char *toString(const ArrowStyle &v)
{
    return qstrdup(qPrintable(toText(v)));
}
template <> inline char *toString(const std::optional<ArrowStyle> &v)
{
    return qstrdup(v ? qPrintable(toText(*v)) : "none");
}
template <> inline char *toString(const std::optional<QString> &v)
{
    return qstrdup(v ? qPrintable(*v) : "none");
}
template <> inline char *toString(const DocumentError::Kind &v)
{
    return qstrdup(QByteArray::number(int(v)).constData());
}
} // namespace QTest

// Counts the notifications of one observable.
struct Counter
{
    explicit Counter(Observable &o) : sub(o.subscribe([this] { ++count; })) {}
    int count = 0;
    Subscription sub;
};
