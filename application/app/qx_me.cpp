/*
 * Fills the tab with a single placeholder page that reaches its edges and keeps the API pointer it
 * gets.
 */
#include "app/qx_me.h"

#include "common/qx_placeholder_page.h"
#include "main/app_localizations.h"

#include <QVBoxLayout>

Tovik_MeContainer::Tovik_MeContainer(Tovik_API *api, QWidget *parent) : QWidget(parent), m_api(api)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QX_PlaceholderPage(zhEn("我的", "My"), this));
}
