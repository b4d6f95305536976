#include "common/qx_common.h"

#include "common/qx_overlay.h"
#include "main/app_localizations.h"
#include "state/root_state.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

void ShowMessage(const QString &title, const QString &message, bool cancelable, MessageCallback callback,
                 QWidget *context, bool yesNo)
{
    auto *dialog = new QX_OverlayDialog(context, true);
    dialog->setObjectName(QStringLiteral("ShowMessage"));
    const auto &c = qx_theme::theme();

    auto *titleRow = new QHBoxLayout;
    auto *icon = new QLabel(dialog->panel());
    const QStyle::StandardPixmap which =
        cancelable ? QStyle::SP_MessageBoxQuestion : QStyle::SP_MessageBoxInformation;
    icon->setPixmap(dialog->style()->standardIcon(which).pixmap(24, 24));
    auto *titleLabel = new QLabel(title, dialog->panel());
    titleLabel->setObjectName(QStringLiteral("messageTitle"));
    titleLabel->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 16px; color: %1;").arg(c.textColor.name()));
    titleRow->addWidget(icon);
    titleRow->addWidget(titleLabel, 1);
    dialog->panelLayout()->addLayout(titleRow);

    auto *body = new QLabel(message, dialog->panel());
    body->setObjectName(QStringLiteral("messageBody"));
    body->setWordWrap(true);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body->setMinimumWidth(280);
    body->setMaximumWidth(560);
    body->setStyleSheet(QStringLiteral("color: %1;").arg(c.textColor.name()));
    dialog->panelLayout()->addWidget(body);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto addButton = [&](const QString &text, MessageResult value) {
        auto *button = new QPushButton(text, dialog->panel());
        button->setProperty("messageResult", value);
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QPushButton { color: #2196F3; padding: 6px 14px; font-size: 14px; }"));
        QObject::connect(button, &QPushButton::clicked, dialog, [dialog, callback, value]() {
            dialog->closeWithResult(value);
            if (callback)
                callback(value);
        });
        buttons->addWidget(button);
        return button;
    };
    QPushButton *first = addButton(yesNo ? zhEn("是", "Yes") : zhEn("确定", "Confirm"), 1);
    if (yesNo)
        addButton(zhEn("否", "No"), 2);
    if (cancelable)
        addButton(zhEn("取消", "Cancel"), 0);
    dialog->panelLayout()->addLayout(buttons);
    dialog->open();
    first->setDefault(true);
    first->setFocus();
}
