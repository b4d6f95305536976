#pragma once
// The details of one console device, shown in a dialog of the device grid: the device's orders and its status text
// as the service reports it.
#include "backends/qx_be_console_rows.h"

#include <QCoroTask>
#include <QWidget>

class Tovik_API;
class Tovik_table_display;
class QLabel;
class QPlainTextEdit;

class Tovik_BackendDeviceDetail : public QWidget
{
    Q_OBJECT
public:
    Tovik_BackendDeviceDetail(Tovik_API *api, const QString &devid, QWidget *parent = nullptr);

    QString statusText() const { return m_statusText; }
    Tovik_table_display *orderTable() const { return m_table; }
    QPlainTextEdit *statusField() const { return m_status; }
    // The order loader (the page number is ignored: all orders on one page).
    QCoro::Task<Json> getOrderData();

signals:
    void statusLoaded();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<> init();
    void relayout();

    Tovik_API *m_api;
    QString m_devid;
    Json m_columns;
    QString m_statusText;
    QLabel *m_title;
    QLabel *m_caption;
    Tovik_table_display *m_table;
    QPlainTextEdit *m_status;
};
