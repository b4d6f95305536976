#include "backends/qx_be_setup.h"

#include "backends/qx_be_grid_panel.h"
#include "backends/qx_be_setup_pricebase.h"
#include "backends/qx_be_setup_role.h"
#include "shell/app_localizations.h"

#include "common/qx_be_table.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

namespace {

constexpr int kPanelHeight = 300; // each panel's box, for its header and its grid's rows

// Keeps a panel's box `height` high for its rows, and taller by the grid's horizontal scroll bar while that shows
// (a window narrower than the columns): the bar takes its height below the rows, which stand clear of it as they do
// at full width, instead of the last one running under it.
class RowsClearOfBar : public QObject
{
public:
    RowsClearOfBar(QX_BeGridPanel *panel, int height) : QObject(panel), m_panel(panel), m_height(height)
    {
        m_bar = panel->table()->grid()->horizontalScrollBar();
        m_bar->installEventFilter(this);
        fit();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_bar && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
            fit();
        return QObject::eventFilter(watched, event);
    }

private:
    void fit() { m_panel->setFixedHeight(m_height + (m_bar->isVisibleTo(m_panel) ? m_bar->sizeHint().height() : 0)); }

    QX_BeGridPanel *m_panel;
    QScrollBar *m_bar;
    int m_height;
};

} // namespace

Tovik_Backend_Setup::Tovik_Backend_Setup(Tovik_API *api, QWidget *parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("Tovik_Backend_Setup"));
    QVBoxLayout *column = makeConsolePageColumn(this, QStringLiteral("setupScroll"));
    QWidget *body = column->parentWidget();
    column->setContentsMargins(16, 0, 16, 16);
    QWidget *header = makeConsolePageHeader(zhEn("系统设置", "System Settings"), body);
    column->addWidget(header);
    column->addSpacing(16);
    m_role = new Tovik_Backend_Setup_role(api, body);
    followGrid(header, m_role);
    new RowsClearOfBar(m_role, kPanelHeight);
    column->addWidget(m_role);
    column->addSpacing(16);
    m_priceBase = new Tovik_Backend_Setup_PriceBase(api, body);
    new RowsClearOfBar(m_priceBase, kPanelHeight);
    column->addWidget(m_priceBase);
    column->addStretch(1);
}
