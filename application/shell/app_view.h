#pragma once
// AppView is the view that hosts the application inside the program's main window. It is also the registry of the
// native facilities ("plug-ins") that the program registers for the application: each facility is published under
// its plug-in's class name through the registrar the view hands out, and the application looks it up by that name.
#include <QHash>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QWidget>
#include <functional>

class AppView;

class PluginRegistrar
{
public:
    PluginRegistrar(AppView *view, QString name) : m_view(view), m_name(std::move(name)) {}
    AppView *view() const { return m_view; }
    const QString &pluginName() const { return m_name; }
    // Publishes the facility object of this plug-in (owned by the view from here on).
    void publish(QObject *facility);

private:
    AppView *m_view;
    QString m_name;
};

// Facilities the application uses at start. Implementations are registered by the program.
class WindowManagerApi : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    struct Options
    {
        QSize size;
        bool center = true;
        QColor backgroundColor;
        bool skipTaskbar = false;
        QString titleBarStyle;
    };
    virtual void ensureInitialized() = 0;
    virtual void waitUntilReadyToShow(const Options &options, std::function<void()> onReady) = 0;
    virtual void show() = 0;
    virtual void focus() = 0;
    virtual void maximize() = 0;
    virtual bool isMaximized() const = 0;
};

class DeviceInfoApi : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QString deviceInfo() const = 0;
};

class ScreenInfoApi : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // The view's size in physical pixels.
    virtual QSizeF viewSize() const = 0;
};

class AppView : public QWidget
{
    Q_OBJECT
public:
    explicit AppView(QWidget *parent = nullptr);
    ~AppView() override;

    // The one view of the process (nullptr before the program made it).
    static AppView *instance();

    PluginRegistrar *registrarForPlugin(const QString &pluginName);
    QStringList registeredPlugins() const { return m_order; }
    QObject *facility(const QString &pluginName) const { return m_facilities.value(pluginName); }
    template<typename T> T *facility(const QString &pluginName) const
    {
        return qobject_cast<T *>(facility(pluginName));
    }

    // Puts the application's root widget into the view.
    void setRootWidget(QWidget *root);
    QWidget *rootWidget() const { return m_root; }

    // Starts the application's entry inside this view (what the engine does once the library is loaded).
    void run();

private:
    friend class PluginRegistrar;
    QHash<QString, QObject *> m_facilities;
    QHash<QString, PluginRegistrar *> m_registrars;
    QStringList m_order;
    QPointer<QWidget> m_root;
};
