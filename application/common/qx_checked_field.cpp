/*
 * Adds a red message label beneath a captioned line edit and drives it from an emptiness test. The
 * label's text is the only record of the last result, so a message set by a caller lasts until the
 * next check() replaces or clears it.
 */
#include "common/qx_checked_field.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {
const QColor kMessageRed(0xFFD32F2F);
}

QX_CheckedField::QX_CheckedField(const QString &caption, const QString &text, bool readOnly, QWidget *parent)
    : QX_CaptionedField(caption, text, parent), m_caption(caption)
{
    field()->setReadOnly(readOnly);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("fieldMessage"));
    m_message->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(kMessageRed.name()));
    m_message->hide();
    layout()->addWidget(m_message);
}

QString QX_CheckedField::text() const
{
    return field()->text();
}

bool QX_CheckedField::check()
{
    // The text is not trimmed, so a single space passes.
    const bool ok = !field()->text().isEmpty();
    setMessage(ok ? QString() : QStringLiteral("请输入") + m_caption);
    return ok;
}

void QX_CheckedField::setMessage(const QString &message)
{
    m_message->setText(message);
    m_message->setVisible(!message.isEmpty());
}

QString QX_CheckedField::message() const
{
    return m_message->text();
}

bool checkFields(const QList<QX_CheckedField *> &fields)
{
    bool ok = true;
    for (QX_CheckedField *f : fields)
        ok = f->check() && ok;
    return ok;
}
