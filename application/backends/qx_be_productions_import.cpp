/*
 * Lists the produced devices of one device type and runs the two whole-list jobs, import and
 * export, from header buttons. getDeviceData loads a page through the client's productionTestList
 * and productionTestCount; both jobs look at that same count first and stop with a message when it
 * is zero. They are coroutines that test a QPointer after a wait before using the page again. A
 * successful import refills the grid, while an export leaves it as it is.
 */
#include "backends/qx_be_productions_import.h"

#include "client/qx_api.h"
#include "client/qx_redact.h"
#include "common/qx_common.h"
#include "common/qx_form_parts.h"
#include "common/qx_other.h"
#include "shell/app_localizations.h"

#include <QDebug>
#include <QPointer>
#include <QPushButton>

namespace {

// Builds one column entry by hand, with a width that must be given. The title is converted because
// Json stores std::string text.
Json column(const QString &title, const char *field, double width)
{
    return Json{{"title", title.toStdString()}, {"field", field}, {"width", width}};
}

} // namespace

Tovik_Backend_ProductionTest_Devices::Tovik_Backend_ProductionTest_Devices(Tovik_API *api, int odmid,
                                                                           const QString &devtype, QWidget *parent)
    : ConsoleGridPage(api, QStringLiteral("Tovik_Backend_ProductionTest_Devices"), parent), m_odmid(odmid),
      m_devtype(devtype)
{
    const Json columns = Json::array({column(zhEn("设备ID", "Device ID"), "device_id", 150),
                                      column(zhEn("设备ICCID", "Device ICCID"), "iccid", 180),
                                      column(zhEn("设备类型", "Device Type"), "device_type", 130),
                                      column(zhEn("生产日期", "Production Date"), "create_at", 250)});
    // The search hint is empty and there are no row actions, so onAction is not overridden here.
    buildPage(zhEn("已生产未导入设备管理", "Produced But Not Imported Device Management"), QString(), columns, {},
              zhEn("生产设备导入管理", "Production Device Import Management"));
    m_importButton = makeFormTextButton(zhEn("全部导入", "Import All"), 16, this);
    m_importButton->setObjectName(QStringLiteral("importAll"));
    m_exportButton = makeFormTextButton(zhEn("导出为CSV文件", "Export as CSV File"), 16, this);
    m_exportButton->setObjectName(QStringLiteral("exportCsv"));
    header()->addAction(m_importButton);
    header()->addAction(m_exportButton);
    // The returned task is dropped and the coroutine carries on by itself, which is why importAll
    // and exportCsv guard against the page going away.
    connect(m_importButton, &QPushButton::clicked, this, [this]() { importAll(); });
    connect(m_exportButton, &QPushButton::clicked, this, [this]() { exportCsv(); });
}

QCoro::Task<Json> Tovik_Backend_ProductionTest_Devices::getDeviceData(qint64 page)
{
    storeSlot();
    const QString devtype = m_devtype;
    // Converts the cached list when loadCached asks for it, so it reads what the client holds at
    // that moment.
    const auto rows = [this]() { return productionTestRows(m_api->productionTestList); };
    return loadCached(page, m_api->getproductiontestlist(devtype, page), rows, &m_api->productionTestCount);
}

QCoro::Task<> Tovik_Backend_ProductionTest_Devices::importAll()
{
    QPointer<Tovik_Backend_ProductionTest_Devices> self(this);
    // Tests the cached count, so an empty list costs neither a question nor a request.
    if (m_api->productionTestCount == 0) {
        ShowMessage(zhEn("提示", "Tip"), zhEn("没有需要导入的设备", "No devices to import"), false, nullptr, this);
        co_return;
    }
    const QString title = zhEn("确认", "Confirm");
    const QString question = zhEn("确认", "Confirm") + QStringLiteral("把所有未导入设备导入到经销商《") +
                             m_api->getodmname(m_odmid) + QStringLiteral("》归属？");
    auto asking = showMessageAsync(title, question, true, this);
    const std::optional<MessageResult> answer = co_await asking;
    // Both a closed dialog (empty answer) and any answer other than 1 end here, before anything is
    // imported.
    if (!self || answer != 1)
        co_return;
    const QString devtype = m_devtype;
    const qint64 odmid = m_odmid;
    // The request names a device type and a dealer but no page or rows, so it is not limited to
    // the page on view.
    const bool ok = co_await m_api->importproductiontestdevice(devtype, odmid);
    if (!self)
        co_return;
    if (!ok) {
        ShowFailureToast(zhEn("导入失败", "Import failed"), this);
        co_return;
    }
    ShowToast(zhEn("导入成功", "Import successful"), this);
    // Awaited, so whoever awaits importAll also waits for the fresh first page. Nothing uses the
    // page afterwards, so no further check of self is needed.
    co_await refill(1, false);
}

QCoro::Task<> Tovik_Backend_ProductionTest_Devices::exportCsv()
{
    QPointer<Tovik_Backend_ProductionTest_Devices> self(this);
    if (m_api->productionTestCount == 0) {
        ShowMessage(zhEn("提示", "Tip"), zhEn("没有需要导出的设备", "No devices to export"), false, nullptr, this);
        co_return;
    }
    const QString devtype = m_devtype;
    // The service answers with the address of a prepared file; an empty text means failure.
    const QString url = co_await m_api->exportproductiontestdevice(devtype);
    if (!self)
        co_return;
    if (url.isEmpty()) {
        ShowFailureToast(zhEn("导出失败", "Export failed"), this);
        co_return;
    }
    // The log gets the redacted address, the download below the full one.
    qInfo().noquote() << redactUrl(url);
    downloadFile(url, QStringLiteral("export.csv")); // not awaited: the download reports nothing here
}
