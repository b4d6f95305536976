#pragma once
// The details of one console user, shown in a dialog of the user grid: the avatar, nickname and bean totals (as the
// grid row gave them), then the user's devices and orders.
#include "backends/qx_be_console_rows.h"

#include <QCoroTask>
#include <QWidget>

class Tovik_API;
class Tovik_table_display;
class QLabel;
class QX_NetworkImage;

class Tovik_BackendUserDetail : public QWidget
{
    Q_OBJECT
public:
    Tovik_BackendUserDetail(Tovik_API *api, const QString &username, const QString &nickname, qint64 alltoken,
                            qint64 usagetoken, QWidget *parent = nullptr);

    // The avatar's address: https://<host>/tmp/<user name as one path segment>.png.
    static QString avatarAddress(const QString &host, const QString &username);

    QX_NetworkImage *avatar() const { return m_avatar; }
    QString beanLine() const;
    Tovik_table_display *deviceTable() const { return m_devices; }
    Tovik_table_display *orderTable() const { return m_orders; }
    QCoro::Task<Json> getDeviceData();
    QCoro::Task<Json> getOrderData();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void restyle();

    Tovik_API *m_api;
    QString m_username;
    QX_NetworkImage *m_avatar;
    QLabel *m_nickname;
    QLabel *m_beans;
    QList<QLabel *> m_captions;
    QWidget *m_headerRule;
    Tovik_table_display *m_devices;
    Tovik_table_display *m_orders;
};
