/*
 * Typesets TeX on a worker thread and keeps the results on the application's thread. svg() stores
 * an unfinished entry and queues the formula; the worker starts the JavaScript side when first
 * needed, typesets and posts the result back to onDone(), which completes the entry and announces
 * it. The cache and the in-flight count are touched only on the application's side, so they need
 * no lock.
 */
#include "markdown_custom/mathjax_engine.h"

#include "common/qx_module_loader.h"
#include "markdown_custom/mathjax/qx_mathjax_module.h"
#include "markdown_custom/qx_markdown_nodes.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QThread>

namespace {

// The typesetter's module, loaded on the first call (kept for the life of the process); null when it is missing.
const QX_MathJaxModule *loadModule()
{
    return qx_module::loadOrWarn<QX_MathJaxModule>(QStringLiteral(LUMORA_MATHJAX_MODULE), QX_MATHJAX_MODULE_ENTRY,
                                                   QX_MATHJAX_MODULE_VERSION, "formulas stay as text");
}

} // namespace

// Lives on the engine's thread; owns the typesetter, made on the first request.
class MathJaxWorker : public QObject
{
public:
    using Done = std::function<void(const QString &, bool, const QByteArray &)>;
    explicit MathJaxWorker(Done done) : m_done(std::move(done)) {}
    // Has to run on the worker's thread, where the typesetter was made; ~MathJaxEngine sees to
    // that.
    ~MathJaxWorker() override
    {
        if (m_typesetter)
            m_module->destroy(m_typesetter);
    }

    void start()
    {
        if (m_started)
            return;
        // Set before the attempt, so a missing bundle or module is tried once and not again for
        // each formula.
        m_started = true;
        QFile bundle(QStringLiteral(":/mathjax/mathjax-lumora.js"));
        if (!bundle.open(QIODevice::ReadOnly)) {
            qWarning() << "MathJax bundle missing from the resources";
            return;
        }
        m_module = loadModule();
        if (m_module)
            m_typesetter = m_module->create(QString::fromUtf8(bundle.readAll()));
    }

    void typeset(const QString &key, const QString &tex, bool display)
    {
        start();
        bool ok = false;
        QByteArray svg;
        // MathJax reports bad TeX as an SVG with an error mark in it, so the text is checked as
        // well as the return value.
        if (m_typesetter && m_module->typeset(m_typesetter, tex, display, &svg))
            ok = !svg.contains("data-mjx-error") && svg.startsWith("<svg");
        // Called on failure too; otherwise the in-flight count would never come back to zero.
        m_done(key, ok, svg);
    }

private:
    Done m_done;
    const QX_MathJaxModule *m_module = nullptr;
    QX_MathJaxTypesetter *m_typesetter = nullptr;
    bool m_started = false;
};

namespace {
MathJaxEngine *g_engine = nullptr;
QString cacheKey(const QString &tex, bool display)
{
    return (display ? QStringLiteral("D") : QStringLiteral("I")) + tex;
}
} // namespace

MathJaxEngine &MathJaxEngine::instance()
{
    if (!g_engine) {
        g_engine = new MathJaxEngine;
        // Runs shutdown() when the application object is destroyed, so the thread doesn't outlive
        // it.
        qAddPostRoutine(&MathJaxEngine::shutdown);
    }
    return *g_engine;
}

MathJaxEngine::MathJaxEngine() = default;

MathJaxEngine::~MathJaxEngine()
{
    if (m_thread) {
        MathJaxWorker *worker = m_worker;
        // Must come before quit(): with the event loop gone, the blocking call would never return.
        // Formulas queued earlier are still typeset first.
        QMetaObject::invokeMethod(
            worker, [worker] { delete worker; }, Qt::BlockingQueuedConnection);
        m_thread->quit();
        m_thread->wait();
        delete m_thread;
    }
}

void MathJaxEngine::shutdown()
{
    delete g_engine;
    g_engine = nullptr;
}

void MathJaxEngine::ensureThread()
{
    if (m_thread)
        return;
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("MathJax"));
    QPointer<MathJaxEngine> self(this);
    // This callback runs on the worker's thread, so it only posts to the application's thread,
    // where `self` is checked.
    m_worker = new MathJaxWorker([self](const QString &key, bool ok, const QByteArray &svg) {
        QMetaObject::invokeMethod(
            qApp,
            [self, key, ok, svg] {
                if (self)
                    self->onDone(key, ok, svg);
            },
            Qt::QueuedConnection);
    });
    m_worker->moveToThread(m_thread);
    m_thread->start();
}

void MathJaxEngine::warmUp()
{
    ensureThread();
    MathJaxWorker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker] { worker->start(); }, Qt::QueuedConnection);
}

const MathJaxEngine::Svg &MathJaxEngine::svg(const QString &tex, bool display)
{
    const QString key = cacheKey(tex, display);
    auto it = m_cache.find(key);
    if (it != m_cache.end())
        return *it;
    ensureThread();
    ++m_inFlight;
    MathJaxWorker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker, key, tex, display] { worker->typeset(key, tex, display); }, Qt::QueuedConnection);
    // Inserts the unfinished entry, so a second request for the same formula finds it and queues
    // nothing. The reference holds only until the cache next changes.
    return m_cache[key];
}

void MathJaxEngine::onDone(const QString &key, bool ok, const QByteArray &svg)
{
    --m_inFlight;
    // Creates the entry anew if clearCache() removed it while the formula was being typeset.
    Svg &entry = m_cache[key];
    entry.done = true;
    entry.ok = ok;
    entry.svg = svg;
    emit typeset();
    MdAsync::instance().notifyReady();
}

bool MathJaxEngine::waitForIdle(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (m_inFlight > 0) {
        if (timer.hasExpired(timeoutMs))
            return false;
        // Results arrive as queued events on this thread, so sleeping alone would never bring the
        // count down.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (m_inFlight > 0)
            QThread::msleep(1);
    }
    QCoreApplication::processEvents();
    return true;
}
