#pragma once
// The production-test devices of one dealer and device type: the devices produced but not yet imported, 50 a page,
// with "全部导入" / "Import All" (to this page's dealer) and "导出为CSV文件" / "Export as CSV File" (a list the
// service prepares, downloaded to a file the operator picks). The list follows the dealer chosen in the console's
// app bar; the import goes to the page's own dealer.
#include "backends/qx_be_gridpage.h"

#include <QString>

class Tovik_API;
class QPushButton;

class Tovik_Backend_ProductionTest_Devices : public ConsoleGridPage
{
    Q_OBJECT
public:
    Tovik_Backend_ProductionTest_Devices(Tovik_API *api, int odmid, const QString &devtype, QWidget *parent = nullptr);

    QCoro::Task<Json> getDeviceData(qint64 page);
    QPushButton *importButton() const { return m_importButton; }
    QPushButton *exportButton() const { return m_exportButton; }
    // The two header buttons' work; each completes when its requests are done (the download runs on its own).
    QCoro::Task<> importAll();
    QCoro::Task<> exportCsv();

protected:
    QCoro::Task<Json> loadPage(qint64 page) override { return getDeviceData(page); }

private:
    int m_odmid;
    QString m_devtype;
    QPushButton *m_importButton;
    QPushButton *m_exportButton;
};
