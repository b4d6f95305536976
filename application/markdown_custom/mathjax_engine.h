#pragma once
// TeX typesetting with MathJax (TeX input, SVG output) in a JavaScript engine on a worker thread of its own. The
// engine starts on the first request, loading the module App_MathJax (Qt Qml and the engine, markdown_custom/mathjax/)
// then; every formula is typeset once and its SVG kept.
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

class QThread;
class MathJaxWorker;

class MathJaxEngine : public QObject
{
    Q_OBJECT
public:
    struct Svg
    {
        bool done = false; // typesetting finished
        bool ok = false;   // MathJax accepted the formula
        QByteArray svg;
    };

    static MathJaxEngine &instance();
    // The SVG of a formula (display or inline form). The first call queues it and answers an unfinished result;
    // typeset() is emitted when it is done.
    const Svg &svg(const QString &tex, bool display);
    // Starts the engine without typesetting anything.
    void warmUp();
    // Runs the event loop until nothing is queued; false on time-out.
    bool waitForIdle(int timeoutMs = 60000);
    int queued() const { return m_inFlight; }
    // Forgets every typeset formula (the engine keeps running).
    void clearCache() { m_cache.clear(); }

signals:
    void typeset();

private:
    MathJaxEngine();
    ~MathJaxEngine() override;
    void ensureThread();
    void onDone(const QString &key, bool ok, const QByteArray &svg);
    static void shutdown();

    QThread *m_thread = nullptr;
    MathJaxWorker *m_worker = nullptr;
    QHash<QString, Svg> m_cache;
    int m_inFlight = 0;
};
