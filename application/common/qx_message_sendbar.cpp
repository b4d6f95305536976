// The chat input bar.
#include "common/qx_message_sendbar.h"

#include "common/qx_icon_button.h"
#include "common/qx_icons.h"
#include "common/qx_theme_style.h"
#include "state/root_state.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextDocument>

namespace {
constexpr int kMaxLines = 3;
constexpr int kFieldPadding = 8;
} // namespace

QX_MessageBar::QX_MessageBar(const QList<QWidget *> &actions_, const QString &hint_,
                             std::function<void(QString)> onSend_, QWidget *parent)
    : QWidget(parent), actions(actions_), hint(hint_), onSend(std::move(onSend_))
{
    setObjectName(QStringLiteral("QX_MessageBar"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(0);
    for (QWidget *action : actions) {
        action->setParent(this);
        row->addWidget(action, 0, Qt::AlignVCenter);
    }

    m_field = new QPlainTextEdit(this);
    m_field->setObjectName(QStringLiteral("messageField"));
    m_field->setPlaceholderText(hint);
    m_field->setTabChangesFocus(true);
    m_field->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_field->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_field->setInputMethodHints(Qt::ImhMultiLine);
    QFont font = m_field->font();
    font.setPixelSize(16);
    m_field->setFont(font);
    m_field->document()->setDocumentMargin(kFieldPadding / 2);
    m_field->installEventFilter(this);
    connect(m_field->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &QX_MessageBar::fitFieldHeight);
    row->addWidget(m_field, 1, Qt::AlignVCenter);

    row->addSpacing(16);
    m_send = new QX_IconButton(
        24, 24, QIcon(), [this]() { send(); }, this);
    m_send->setObjectName(QStringLiteral("sendButton"));
    row->addWidget(m_send, 0, Qt::AlignVCenter);
    // the look first: the field's padding is part of its height
    applyTheme();
    fitFieldHeight();
    connect(&rootStore(), &RootStore::changed, this, &QX_MessageBar::applyTheme);
}

QColor QX_MessageBar::barColor()
{
    // light grey with a white field in the light look; in the dark look a dark bar and field, so that the icons
    // of the dark palette stand out on it
    return isDark() ? qx_theme::theme().selectorColor : QColor(0xee, 0xee, 0xee);
}

void QX_MessageBar::applyTheme()
{
    const qx_theme_color &c = qx_theme::theme();
    const bool dark = isDark();
    const QColor field = dark ? c.backgroundColor : QColor(Qt::white);
    const QColor text = dark ? c.textColor : QColor(Qt::black);
    const QColor outline = dark ? c.borderColor : QColor(0x9e, 0x9e, 0x9e);
    m_field->setStyleSheet(QStringLiteral("QPlainTextEdit#messageField { background: %1; color: %2; "
                                          "border: 0.2px solid %3; border-radius: 4px; padding: 2px 4px; }")
                               .arg(field.name(), text.name(), outline.name()));
    qx_style::applyScrollBars(m_field);
    QPalette hint = m_field->palette();
    hint.setColor(QPalette::PlaceholderText, dark ? QColor(0xa0, 0xa0, 0xa4) : QColor(0x75, 0x75, 0x75));
    m_field->setPalette(hint);
    m_send->setIcon(qxIcon(QStringLiteral("send"), dark ? c.textColor : QColor(0x42, 0x42, 0x42)));
    update();
}

void QX_MessageBar::send()
{
    const QString text = m_field->toPlainText().trimmed();
    if (text.isEmpty())
        return;
    // empty the field first: onSend may take a while (it may open a dialog), and a repeated key must find it empty
    m_field->clear();
    if (onSend)
        onSend(text);
}

bool QX_MessageBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // only the main Enter key; the keypad's Enter is Qt::Key_Enter with the keypad modifier
        const bool mainEnter = key->key() == Qt::Key_Return && !(key->modifiers() & Qt::KeypadModifier);
        if (mainEnter && !(key->modifiers() & Qt::ShiftModifier)) {
            send();
            // the Enter that sends puts no line break into the emptied field
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void QX_MessageBar::fitFieldHeight()
{
    // one to three visible lines, growing with the content, then scrolling
    const QFontMetrics fm(m_field->font());
    // the plain-text layout measures its document in lines
    const int lines = qBound(1, int(m_field->document()->documentLayout()->documentSize().height()), kMaxLines);
    const int frame = 2 * m_field->frameWidth() + int(2 * m_field->document()->documentMargin()) + 4;
    m_field->setFixedHeight(lines * fm.lineSpacing() + frame);
}

void QX_MessageBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), barColor());
}
