#pragma once
// The flow picker of the recording summaries: the recording pen's catalogue of flows (categories, each a row of
// flows with picture and title), one flow selected at a time (the first from the start), and a button that closes
// the bottom sheet holding the picker with the selected flow.
#include "client/qx_json.h"

#include <QCoroTask>
#include <QWidget>

class QNetworkAccessManager;
class QPushButton;
class QScrollArea;
class QX_LazyGrid;
class Tovik_API;

class Tovik_Select_Flow : public QWidget
{
    Q_OBJECT
public:
    explicit Tovik_Select_Flow(Tovik_API *api, QWidget *parent = nullptr);

    // Opens the picker in a modal bottom sheet (title "文案总结" and a close button) over the context; completes with
    // the chosen flow map, or an empty map when the sheet is closed without a choice.
    static QCoro::Task<Json> showSheet(Tovik_API *api, QWidget *context);

    int selectedCategory() const { return m_selectedCategory; }
    int selectedFlow() const { return m_selectedFlow; }
    // Selects the flow at a place of the catalogue and redraws.
    void select(int category, int flow);
    // The flow the button would choose; nullopt when the selection points to no flow.
    std::optional<Json> selectedFlowMap() const;
    // The button: closes the sheet with the selected flow (nothing without one).
    void choose();
    QPushButton *button() const { return m_button; }
    bool loading() const { return m_loading; }

signals:
    // The button chose a flow (its map as compact JSON text).
    void chosen(const QString &flowJson);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<> init();
    void rebuild();
    QWidget *makeCategory(int category);
    QWidget *makeCell(int category, int flow);
    void applyTheme();

    Tovik_API *m_api;
    int m_selectedCategory = 0;
    int m_selectedFlow = 0;
    bool m_loading = false;
    QString m_failed;                    // why the catalogue could not be loaded; empty after a good load
    QScrollArea *m_list = nullptr;       // the wait or the failure
    QX_LazyGrid *m_categories = nullptr; // the categories near the view
    QPushButton *m_button = nullptr;
    QNetworkAccessManager *m_http = nullptr;
};
