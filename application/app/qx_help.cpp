/*
 * Lays out a fixed page with an app bar on top and a picture with a line of text under it, centred
 * in the space that remains.
 */
#include "app/qx_help.h"

#include "common/qx_app_bar.h"
#include "common/qx_assets.h"
#include "shell/app_localizations.h"
#include "state/root_state.h"

#include <QLabel>
#include <QVBoxLayout>

QX_Chathelp::QX_Chathelp(Tovik_API *, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("QX_Chathelp"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(new QX_AppBar(zhEn("帮助和客服", "Help and Customer Service"), true, this));
    // This stretch and the equal one at the end share the spare height, which keeps the picture
    // and text in the middle.
    col->addStretch(1);
    auto *picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("officialAccountQr"));
    picture->setPixmap(assetPicture(QStringLiteral("mp_qrcode.jpg"), QSize(300, 300)));
    // Holds the place at 300 by 300 even if the picture loaded is smaller.
    picture->setFixedSize(300, 300);
    col->addWidget(picture, 0, Qt::AlignHCenter);
    col->addSpacing(20);
    auto *line =
        new QLabel(zhEn("请关注公众号获取客服帮助", "Please follow the official account for customer service"), this);
    line->setStyleSheet(QStringLiteral("color: %1;").arg(qx_theme::theme().textColor.name()));
    col->addWidget(line, 0, Qt::AlignHCenter);
    col->addStretch(1);
}
