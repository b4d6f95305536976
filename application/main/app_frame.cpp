#include "main/app_frame.h"

#include "shell/app_localizations.h"
#include "main/main.h"
#include "shell/navigator.h"
#include "shell/theme_palette.h"
#include "main/tovik_home_page.h"
#include "state/root_state.h"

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
    applyAppThemePalette();
}
