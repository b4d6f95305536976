#include "app/qx_new_filelist.h"

#include "common/qx_placeholder_page.h"
#include "main/app_localizations.h"

#include <QVBoxLayout>

Tovik_FileList::Tovik_FileList(Tovik_API *api, const QString &, const QString &devtype, QWidget *parent)
    : QWidget(parent), m_api(api), m_devtype(devtype)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QX_PlaceholderPage(zhEn("智能录音", "Intelligent Recording"), this));
}
