#include "common/qx_app_bar.h"

#include "main/navigator.h"
#include "state/root_state.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>

QX_AppBar::QX_AppBar(const QString &title, bool withBack, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("appBar"));
    setFixedHeight(56);
    const auto &c = qx_theme::theme();
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(8);
    if (withBack) {
        m_back = new QToolButton(this);
        m_back->setObjectName(QStringLiteral("appBarBack"));
        m_back->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
        m_back->setAutoRaise(true);
        m_back->setCursor(Qt::PointingHandCursor);
        m_back->hide();
        connect(m_back, &QToolButton::clicked, this, [this]() {
            if (QWidget *page = routePage())
                Navigator::of(this)->pop({}, page);
        });
        row->addWidget(m_back);
    }
    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("appBarTitle"));
    m_title->setStyleSheet(QStringLiteral("font-size: 20px; color: %1;").arg(c.textColor.name()));
    row->addWidget(m_title, 1);
    m_actions = new QHBoxLayout;
    m_actions->setSpacing(8);
    row->addLayout(m_actions);
}

QWidget *QX_AppBar::routePage() const
{
    // the page of the navigator that holds this bar, when it lies above the navigator's home
    for (const QWidget *w = this; w; w = w->parentWidget()) {
        if (auto *nav = qobject_cast<Navigator *>(w->parentWidget()))
            return nav->indexOf(const_cast<QWidget *>(w)) > 0 ? const_cast<QWidget *>(w) : nullptr;
    }
    return nullptr;
}

void QX_AppBar::showEvent(QShowEvent *event)
{
    if (m_back)
        m_back->setVisible(routePage() != nullptr);
    QWidget::showEvent(event);
}

void QX_AppBar::setTitle(const QString &title)
{
    m_title->setText(title);
}

QString QX_AppBar::title() const
{
    return m_title->text();
}

void QX_AppBar::addAction(QWidget *action)
{
    action->setParent(this);
    m_actions->addWidget(action);
}
