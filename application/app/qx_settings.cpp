/*
 * Shows the "cloudregnition" entry of the API object's userOptions as a switch. That entry is the
 * shared state: a click writes it, starts the request and calls build(), which reads it back into
 * the switch. The constructor and a language change end in the same build().
 */
#include "app/qx_settings.h"

#include "client/qx_api.h"
#include "client/qx_json.h"
#include "common/qx_app_bar.h"
#include "common/qx_switch.h"
#include "shell/app_localizations.h"
#include "state/root_state.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

QX_ChatSettings::QX_ChatSettings(Tovik_API *api, QWidget *parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("QX_ChatSettings"));
    const auto &c = qx_theme::theme();
    m_title = zhEn("设置", "Settings");
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    m_bar = new QX_AppBar(m_title, true, this);
    col->addWidget(m_bar);
    auto *row = new QFrame(this);
    row->setObjectName(QStringLiteral("settingsRow"));
    row->setFixedHeight(50);
    row->setStyleSheet(
        QStringLiteral("#settingsRow { border: none; border-bottom: 1px solid %1; }").arg(c.borderColor.name()));
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(16, 0, 16, 0);
    auto *label =
        new QLabel(zhEn("设备录音完毕云端自动转写", "Device recording completed, automatic cloud transcription"), row);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(c.textColor.name()));
    h->addWidget(label, 1);
    m_switch = new QX_Switch(false, row);
    m_switch->setObjectName(QStringLiteral("cloudregnition"));
    h->addWidget(m_switch);
    col->addWidget(row);
    col->addStretch(1);
    // clicked comes from a click and not from setChecked(), so the refresh in build() cannot write
    // the option or start another request.
    connect(m_switch, &QAbstractButton::clicked, this, [this](bool on) {
        // Options that are not an object yet are replaced by the defaults first, so that the key
        // joins a full set instead of standing alone.
        if (!m_api->userOptions.is_object())
            m_api->userOptions = Tovik_API::defaultUserOptions();
        m_api->userOptions["cloudregnition"] = on;
        m_api->setuseroption(); // not awaited: the switch shows the new value whatever the service answers
        build();
    });
    build();
}

QAbstractButton *QX_ChatSettings::cloudSwitch() const
{
    return m_switch;
}

void QX_ChatSettings::build()
{
    // An option that is not there counts as on, although the switch was constructed off.
    m_switch->setChecked(jBool(m_api->userOptions, "cloudregnition", true));
    m_bar->setTitle(m_title);
}

void QX_ChatSettings::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        m_title = zhEn("设置", "Settings");
        build();
    }
    QWidget::changeEvent(event);
}
