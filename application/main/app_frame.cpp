#include "main/app_frame.h"

#include "main/app_localizations.h"
#include "main/main.h"
#include "main/navigator.h"
#include "main/tovik_home_page.h"
#include "state/root_state.h"

#include <QApplication>
#include <QPalette>
#include <QVBoxLayout>

AppFrame::AppFrame(Tovik_API *client, QWidget *parent) : QWidget(parent)
{
    AppLocalizations::activate(localeCode);
    applyTheme();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_navigator = new Navigator(new TovikHomePage(client));
    layout->addWidget(m_navigator);
    connect(&rootStore(), &RootStore::changed, this, &AppFrame::applyTheme);
    if (QWidget *w = window(); w && w != this)
        w->setWindowTitle(QStringLiteral("Lumora云"));
    setWindowTitle(QStringLiteral("Lumora云"));
}

AppFrame::~AppFrame() = default;

void AppFrame::applyTheme()
{
    QApplication::setPalette(themePalette());
}

QPalette AppFrame::themePalette()
{
    const qx_theme_color &c = qx_theme::theme();
    QPalette p;
    p.setColor(QPalette::Window, c.backgroundColor);
    p.setColor(QPalette::WindowText, c.textColor);
    p.setColor(QPalette::Base, c.backgroundColor);
    p.setColor(QPalette::AlternateBase, c.panelColor);
    p.setColor(QPalette::Text, c.textColor);
    p.setColor(QPalette::Button, c.panelColor);
    p.setColor(QPalette::ButtonText, c.textColor);
    p.setColor(QPalette::ToolTipBase, c.panelColor);
    p.setColor(QPalette::ToolTipText, c.textColor);
    p.setColor(QPalette::PlaceholderText, c.menuIconColor);
    p.setColor(QPalette::Highlight, QColor(0xFF2196F3)); // primary swatch blue
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Mid, c.borderColor);
    p.setColor(QPalette::Dark, c.splitterColor);
    p.setColor(QPalette::Light, c.panelColor);
    p.setColor(QPalette::Link, c.accentColor);
    return p;
}
