/*
 * Keeps one long-lived root and swaps the widget tree it builds, so a restart asked for anywhere
 * below replaces the interface but not the root.
 */
#include "main/restartwidget.h"

#include "main/tovik.h"

#include <QVBoxLayout>

RestartWidget::RestartWidget(Tovik *child, QWidget *parent) : QWidget(parent), m_child(child)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    build();
}

RestartWidget::~RestartWidget()
{
    delete m_current; // the tree goes before the root that owns the client
    delete m_child;
}

void RestartWidget::restartApp(QWidget *context)
{
    for (QWidget *w = context; w; w = w->parentWidget()) {
        if (auto *restart = qobject_cast<RestartWidget *>(w)) {
            restart->restart();
            return;
        }
    }
}

void RestartWidget::restart()
{
    ++m_generation;
    build();
}

void RestartWidget::build()
{
    // Deletion is deferred because the restart may have been requested from inside this tree.
    if (m_current) {
        m_current->hide();
        m_current->deleteLater();
    }
    m_current = m_child->build();
    layout()->addWidget(m_current);
}
