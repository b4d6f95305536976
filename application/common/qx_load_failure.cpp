/*
 * Shows a failed load as a centred line with a button beside it, and puts failures into words. The
 * two static methods make a reason from a raw message or from a RequestFailure; setReason tidies
 * it, adds the prefix and calls fitLine, which works out the side margins and the label's width.
 * fitLine runs again on each resize and column change, applyTheme on each change of the store. The
 * button only emits retry, so the loading itself is left to whoever listens.
 */
#include "common/qx_load_failure.h"

#include "client/qx_api.h"
#include "common/qx_font.h"
#include "shell/app_localizations.h"
#include "state/root_state.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kMaxReasonChars = 200;
} // namespace

QX_LoadFailure::QX_LoadFailure(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("loadFailure"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    outer->addStretch(1);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    row->addStretch(1);
    m_line = new QLabel(this);
    m_line->setObjectName(QStringLiteral("loadFailureText"));
    m_line->setTextFormat(Qt::PlainText);
    m_line->setWordWrap(true);
    m_line->setFont(qxPixelFont(15));
    row->addWidget(m_line, 0, Qt::AlignVCenter);
    m_retry = new QPushButton(zhEn("重试", "Retry"), this);
    m_retry->setObjectName(QStringLiteral("loadFailureRetry"));
    m_retry->setFont(qxPixelFont(15));
    m_retry->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_retry, 0, Qt::AlignVCenter);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);
    connect(m_retry, &QPushButton::clicked, this, &QX_LoadFailure::retry);
    // the line's own width (fitLine) must not hold the pane wide: the pane's width decides it
    setMinimumWidth(1);
    connect(&rootStore(), &RootStore::changed, this, &QX_LoadFailure::applyTheme);
    // setReason ends in fitLine, which reads the layout, the label and the button, so all three
    // must exist by now.
    setReason(QString());
    applyTheme();
}

void QX_LoadFailure::setReason(const QString &reason)
{
    // Line breaks and runs of blanks become single spaces, so a message of many lines still makes
    // one. The cut counts QChars without the prefix: 250 become 200 and the ellipsis.
    QString shown = reason.simplified();
    if (shown.size() > kMaxReasonChars)
        shown = shown.left(kMaxReasonChars) + QStringLiteral("…");
    // A blank reason gets the general words, so the line does not stop at its prefix.
    if (shown.isEmpty())
        shown = reasonFromMessage(QString());
    m_line->setText(zhEn("加载失败：", "Loading failed: ") + shown);
    fitLine();
}

void QX_LoadFailure::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitLine();
}

void QX_LoadFailure::setColumn(int maxWidth, int sideMargin)
{
    m_columnWidth = qMax(0, maxWidth);
    m_sideMargin = qMax(0, sideMargin);
    fitLine();
}

void QX_LoadFailure::fitLine()
{
    // the column starts at the pane's left, as the header does: the line is centred on the column and wraps
    // within it
    const int beyond = m_columnWidth > 0 ? qMax(0, width() - m_columnWidth) : 0;
    // Only left and right change; the margins above and below stay as the constructor set them. A
    // pane of 1000 with a column of 600 and side margins of 16 has 400 beyond, so left is 16 and
    // right is 416.
    QMargins margins = layout()->contentsMargins();
    if (margins.left() != m_sideMargin || margins.right() != m_sideMargin + beyond) {
        margins.setLeft(m_sideMargin);
        margins.setRight(m_sideMargin + beyond);
        layout()->setContentsMargins(margins);
    }
    // A wrapping label between two stretches is given a narrow column of its own; asking for the text's width (as
    // far as the pane has room beside the button) keeps the line on one row wherever it fits.
    const int room = width() - margins.left() - margins.right() - 12 - m_retry->sizeHint().width();
    const int oneRow = m_line->fontMetrics().horizontalAdvance(m_line->text()) + 2;
    m_line->setMinimumWidth(qBound(0, room, oneRow));
}

QString QX_LoadFailure::text() const
{
    return m_line->text();
}

QString QX_LoadFailure::reasonFromMessage(const QString &msg)
{
    const QString m = msg.trimmed();
    // The bare word Exception tells the user nothing, so it counts as no message.
    if (m.isEmpty() || m == QLatin1String("Exception"))
        return zhEn("服务没有回应或回复无法读取", "the service did not answer or its reply could not be read");
    return m;
}

QString QX_LoadFailure::reasonOf(const RequestFailure &failure)
{
    using Kind = RequestFailure::Kind;
    switch (failure.kind) {
    case Kind::NoAnswer: {
        // The message goes in brackets after the fixed words, as in "the service did not answer
        // (Connection refused)".
        const QString said = failure.message.trimmed();
        const QString line = zhEn("服务没有回应", "the service did not answer");
        return said.isEmpty() ? line : line + QStringLiteral(" (") + said + QStringLiteral(")");
    }
    case Kind::TimedOut:
        return zhEn("服务没有及时回应", "the service did not answer in time");
    case Kind::Status:
        return zhEn("服务回复了 HTTP %1", "the service answered with HTTP status %1").arg(failure.status);
    case Kind::NotJson:
        return zhEn("服务的回复不是 JSON", "the service's reply is not JSON");
    case Kind::TooLarge:
        return zhEn("服务的回复过大", "the service's reply is too large");
    case Kind::Refused:
        // the service's own words; a refusal without any says its code
        if (!failure.message.trimmed().isEmpty())
            return failure.message.trimmed();
        return zhEn("服务拒绝了请求（代码 %1）", "the service refused the request (code %1)").arg(failure.code);
    case Kind::Incomplete:
        return zhEn("服务的回复缺少所需的数据", "the service's reply lacks the data asked for");
    // None has no words of its own and gets the general reason after the switch.
    case Kind::None:
        break;
    }
    return reasonFromMessage(QString());
}

void QX_LoadFailure::applyTheme()
{
    const qx_theme_color &c = qx_theme::theme();
    m_line->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(c.textColor.name()));
    // arg replaces both %1 marks with the one colour, so the button's text and border match.
    m_retry->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid %1; "
                                          "border-radius: 6px; padding: 4px 14px; }")
                               .arg(c.progressColor.name()));
}
