/*
 * Turns the client's user record into a pane of read-only widgets: a header, then a box of caption
 * and value rows, two of them with a copy button. The constructor makes an empty layout and calls
 * build(); a change of the root store calls build() again. Each build drops the previous content
 * widget and makes a new one from the record and theme of that moment, so nothing is updated in
 * place and a changed record shows only after the next build.
 */
#include "AI-FLOW/af_devinfo.h"

#include "client/qx_api.h"
#include "client/qx_json.h"
#include "client/saturating.h"
#include "common/qx_common.h"
#include "common/qx_font.h"
#include "common/qx_icon_button.h"
#include "common/qx_icons.h"
#include "common/qx_network_image.h"
#include "common/qx_plain_text.h"
#include "shell/app_localizations.h"
#include "state/root_state.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {
constexpr int kMaxContentWidth = 1280;
constexpr int kMaskLength = 16;
constexpr int kLabelSize = 16;
} // namespace

AIFlow_DevInfo::AIFlow_DevInfo(Tovik_API *api, QWidget *parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("AIFlow_DevInfo"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    build();
    // the page takes its colours when it is built
    connect(&rootStore(), &RootStore::changed, this, &AIFlow_DevInfo::build);
}

QString AIFlow_DevInfo::creditSum(const Json &record, const char *a, const char *b)
{
    // A missing member counts as an integer, so a record holding only one of the two stays on the
    // integer path: 120 and nothing gives "120".
    const Json *x = jFind(record, a);
    const Json *y = jFind(record, b);
    const bool whole = (!x || x->is_number_integer()) && (!y || y->is_number_integer());
    // Integers are not sent through double, which cannot hold each whole number above 2^53
    // exactly.
    if (whole)
        return QString::number(saturatingAdd(jInt(record, a), jInt(record, b)));
    // One value that is not an integer moves both to double. Fifteen significant digits hide
    // binary rounding: 0.1 + 0.2 gives "0.3". A sum of 1e15 or more comes out in exponent form.
    return QString::number(jDouble(record, a) + jDouble(record, b), 'g', 15);
}

QString AIFlow_DevInfo::maskedSecret()
{
    return QString(kMaskLength, QChar(0x2022));
}

// The row is made without a parent and belongs to the box once build() adds it to the box's
// layout. The value takes the spare width; the action keeps its own.
QWidget *AIFlow_DevInfo::labelRow(const QString &label, QWidget *value, QWidget *action)
{
    const qx_theme_color &c = qx_theme::theme();
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *text = new QLabel(label, row);
    text->setObjectName(QStringLiteral("infoLabel"));
    text->setFont(qxPixelFont(kLabelSize));
    text->setStyleSheet(QStringLiteral("color: %1; border: none;").arg(c.textColor.name()));
    layout->addWidget(text);
    // valueLabel() makes its labels without a parent; from here the row owns the value and deletes
    // it with itself.
    value->setParent(row);
    layout->addWidget(value, 1);
    // The layout is already installed on the row, so adding the button also makes the row its
    // parent. That is why build() can create the buttons with a null parent.
    if (action)
        layout->addWidget(action);
    return row;
}

void AIFlow_DevInfo::build()
{
    // Deletion waits for the event loop, because build() runs from a signal and a widget of the
    // old content may still be handling an event. On the first call there is nothing to drop.
    if (m_content)
        m_content->deleteLater();
    const qx_theme_color &c = qx_theme::theme();
    const Json &user = m_api->userRecord;
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("devInfoContent"));
    m_content->setMaximumWidth(kMaxContentWidth);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(40, 40, 40, 16);
    column->setSpacing(16);

    // the header: avatar, name, a line below
    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    auto *avatar = new QX_NetworkImage(QSize(48, 48), m_content);
    avatar->setObjectName(QStringLiteral("devAvatar"));
    avatar->setCircular(true);
    avatar->setFailureIcon(qxIcon(QStringLiteral("person"), c.textColor, 48), 48);
    avatar->setUrl(m_api->avatarUrl);
    header->addWidget(avatar);
    auto *name = new QLabel(jStr(user, "username"), m_content);
    name->setObjectName(QStringLiteral("devName"));
    name->setFont(qxPixelFont(32, true));
    name->setStyleSheet(QStringLiteral("color: %1;").arg(c.textColor.name()));
    header->addWidget(name, 1);
    column->addLayout(header);
    auto *rule = new QFrame(m_content);
    rule->setFixedHeight(1);
    rule->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(c.borderColor.name()));
    column->addWidget(rule);

    // the box: thin border, corners of radius 15
    auto *box = new QFrame(m_content);
    box->setObjectName(QStringLiteral("devInfoBox"));
    box->setMaximumWidth(720);
    // The selector names the box alone, so its border and rounded corners do not pass to the
    // labels inside.
    box->setStyleSheet(QStringLiteral("#devInfoBox { border: 1px solid %1; border-radius: 15px; background: %2; }")
                           .arg(c.borderColor.name(), c.backgroundColor.name()));
    auto *rows = new QVBoxLayout(box);
    rows->setContentsMargins(24, 16, 24, 16);
    rows->setSpacing(12);
    auto *heading = new QLabel(zhEn("开发者信息", "Developer Information"), box);
    heading->setFont(qxPixelFont(20, true));
    heading->setStyleSheet(QStringLiteral("color: %1; border: none;").arg(c.textColor.name()));
    rows->addWidget(heading);

    const QString valueStyle = QStringLiteral("color: %1; border: none;").arg(c.textColor.name());
    auto valueLabel = [&](const QString &text, const char *objectName, Qt::Alignment align) {
        auto *label = new QLabel(text);
        label->setObjectName(QLatin1String(objectName));
        label->setFont(qxPixelFont(kLabelSize, true));
        label->setStyleSheet(valueStyle);
        label->setAlignment(align | Qt::AlignVCenter);
        return label;
    };
    rows->addWidget(
        labelRow(zhEn("总可用AI豆：", "Total Available AI Beans:"),
                 valueLabel(creditSum(user, "all_charge_token", "all_free_token"), "totalAvailable", Qt::AlignRight)));
    rows->addWidget(
        labelRow(zhEn("已用AI豆：", "Used AI Beans:"),
                 valueLabel(creditSum(user, "free_token_usage", "charge_token_usage"), "totalUsed", Qt::AlignRight)));

    // The copy handlers hold a guarded pointer and do nothing once the pane is gone.
    QPointer<AIFlow_DevInfo> self(this);
    const QString appid = jStr(user, "appid");
    auto *appidLabel = valueLabel(QString(), "appId", Qt::AlignLeft);
    qx::setPlainToolTip(appidLabel, appid);
    // The label's text may be cut, so the whole id is kept beside it, here and in the tooltip.
    appidLabel->setProperty("fullText", appid);
    appidLabel->setMinimumWidth(0);
    // With an ignored width the id no longer sets a minimum for the row, so a long one cannot
    // widen the pane.
    appidLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The cut is made at a fixed 360 pixels and measured in the label's own font, which
    // valueLabel() has set by now.
    appidLabel->setText(appidLabel->fontMetrics().elidedText(appid, Qt::ElideRight, 360));
    // Copies the captured id, not the label's text, which may end in an ellipsis.
    auto *copyId = new QX_IconButton(
        24, 24, qxIcon(QStringLiteral("copy"), c.textColor, 24),
        [self, appid]() {
            if (self)
                copymsg(appid, self);
        },
        nullptr);
    copyId->setObjectName(QStringLiteral("copyAppId"));
    rows->addWidget(labelRow(zhEn("用户APP ID：", "User APP ID:"), appidLabel, copyId));

    // on screen only the mask; the copy button holds the whole key for the clipboard
    auto *secretLabel = valueLabel(maskedSecret(), "secretKey", Qt::AlignLeft);
    // Unlike the id, the key goes into no property or tooltip; in this pane it is held by the copy
    // handler until the next build.
    const QString secret = jStr(user, "appsecretkey");
    auto *copySecret = new QX_IconButton(
        24, 24, qxIcon(QStringLiteral("copy"), c.textColor, 24),
        [self, secret]() {
            if (self)
                copymsg(secret, self);
        },
        nullptr);
    copySecret->setObjectName(QStringLiteral("copySecret"));
    rows->addWidget(labelRow(zhEn("用户Secret Key：", "User Secret Key:"), secretLabel, copySecret));

    column->addWidget(box);
    // Takes the spare height, so the box stays directly under the header.
    column->addStretch(1);
    layout()->addWidget(m_content);
}
