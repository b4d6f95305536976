#include "common/qx_placeholder_page.h"

#include <QLabel>
#include <QVBoxLayout>

QX_PlaceholderPage::QX_PlaceholderPage(const QString &title, QWidget *parent) : QWidget(parent), m_title(title)
{
    setObjectName(QStringLiteral("placeholderPage"));
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(title, this);
    label->setAlignment(Qt::AlignCenter);
    QFont f = label->font();
    f.setPointSize(f.pointSize() + 6);
    label->setFont(f);
    layout->addWidget(label);
}
