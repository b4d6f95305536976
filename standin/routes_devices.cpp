// The files the console downloads from the stand-in: "/export/productiontest-<device type>.csv", the CSV list of
// the produced devices of that type that /backend/export_productiontest_device points at.
#include "standin.h"

namespace {

QByteArray productionTestCsv(Standin &s, const QString &type)
{
    QByteArray csv("device_id,iccid,device_type,create_at\n");
    for (const Json &d : s.table("productiontest")) {
        if (!d.is_array() || d.size() < 5 || QString::fromStdString(d[4].get<std::string>()) != type)
            continue;
        // Rows hold the creation time at 3 and the type at 4, while the header puts the type
        // first. The time therefore goes last, and index 3 is what ends the line below.
        for (int i : {1, 2, 4, 3}) {
            // Values are written without quotes, so a comma inside one would shift the columns
            // after it.
            csv += QByteArray::fromStdString(d[size_t(i)].get<std::string>()).replace(',', ' ');
            csv += i == 3 ? '\n' : ',';
        }
    }
    return csv;
}

void registerDeviceFileRoutes(Standin &s)
{
    s.routePrefix("GET", QStringLiteral("/export/"), [&s](const HttpRequest &req, Responder r) {
        const QString name = req.path.section(QLatin1Char('/'), -1);
        const QString prefix = QStringLiteral("productiontest-");
        const QString suffix = QStringLiteral(".csv");
        if (!name.startsWith(prefix) || !name.endsWith(suffix)) {
            r->send(404, "text/plain", "not found");
            return;
        }
        // "productiontest-2.csv" has 20 characters; less 15 for the prefix and 4 for the suffix,
        // that leaves "2". A type without devices still answers 200, with the header line alone.
        const QString type = name.mid(prefix.size(), name.size() - prefix.size() - suffix.size());
        r->send(200, "text/csv; charset=utf-8", productionTestCsv(s, type));
    });
}

} // namespace

STANDIN_ROUTES(registerDeviceFileRoutes);
