#include "app/qx_privacy.h"

#include "common/qx_placeholder_page.h"
#include "main/app_localizations.h"

#include <QVBoxLayout>

QX_ChatPrivacy::QX_ChatPrivacy(Tovik_API *api, std::function<void(bool)> onAnswer, QWidget *parent)
    : QWidget(parent), m_api(api), m_onAnswer(std::move(onAnswer))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QX_PlaceholderPage(zhEn("隐私条例", "Privacy terms"), this));
}
