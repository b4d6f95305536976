#pragma once
// The order history: the signed-in user's orders, fetched once, as cards of labelled lines in a wrapping flow.
#include <QCoroTask>
#include <QWidget>
#include <nlohmann/json.hpp>

class Tovik_API;
class QScrollArea;

class Tovik_OrdersHistory : public QWidget
{
    Q_OBJECT
public:
    explicit Tovik_OrdersHistory(Tovik_API *api, QWidget *parent = nullptr);

    const nlohmann::ordered_json &orders() const { return m_orders; }
    QList<QWidget *> cards() const;
    QCoro::Task<> init();

signals:
    void loaded();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void build();
    QWidget *makeCard(const nlohmann::ordered_json &order, bool wide);

    Tovik_API *m_api;
    nlohmann::ordered_json m_orders;
    QScrollArea *m_scroll;
    QWidget *m_flow = nullptr;
    bool m_wide = true;
};
