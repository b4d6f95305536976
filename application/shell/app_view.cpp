/*
 * Builds the view as a frameless single-cell layout and keeps two maps by plug-in name. A
 * registrar is created on first request, and its publish() fills the facility map that lookups
 * read. Construction also makes the view the process-wide instance.
 */
#include "shell/app_view.h"

#include <QCoroTask>
#include <QVBoxLayout>

// The application's entry, defined by the start-up layer (main/main.cpp) above this one: the view starts it and
// knows nothing else of it.
QCoro::Task<> appMain(AppView *view);

namespace {
AppView *g_view = nullptr;
}

void PluginRegistrar::publish(QObject *facility)
{
    // Parenting hands ownership to the view, so QWidget's destructor deletes the facility.
    facility->setParent(m_view);
    m_view->m_facilities.insert(m_name, facility);
}

AppView::AppView(QWidget *parent) : QWidget(parent)
{
    g_view = this;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

AppView::~AppView()
{
    // Registrars are not QObjects and have no parent, so they are deleted by hand.
    qDeleteAll(m_registrars);
    if (g_view == this)
        g_view = nullptr;
}

AppView *AppView::instance()
{
    return g_view;
}

PluginRegistrar *AppView::registrarForPlugin(const QString &pluginName)
{
    auto it = m_registrars.find(pluginName);
    if (it != m_registrars.end())
        return *it;
    auto *registrar = new PluginRegistrar(this, pluginName);
    m_registrars.insert(pluginName, registrar);
    m_order << pluginName;
    return registrar;
}

void AppView::setRootWidget(QWidget *root)
{
    // m_root is a QPointer, so a root already deleted elsewhere reads as null here.
    if (m_root)
        m_root->deleteLater();
    m_root = root;
    layout()->addWidget(root);
}

void AppView::run()
{
    appMain(this);
}
