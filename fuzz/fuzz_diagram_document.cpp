// Fuzz target: the diagram document reader and the model operations on what it reads. Checks, beyond the
// sanitizers: a refused document adds nothing, an accepted one is written as text that reads back to the same text,
// and zooming, recentring and removing connections and elements work on any document that was accepted (connections
// may name missing elements, ids may repeat).
#include "AI-FLOW/qx_diagram/src/dashboard.h"

#include <QByteArray>
#include <QtGlobal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void discardMessages(QtMsgType, const QMessageLogContext &, const QString &) {}

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "diagram fuzz invariant broken: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(discardMessages);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    // The file reader sees the raw bytes (it refuses text that is not UTF-8).
    const DocumentRead raw = readDocumentElements(bytes);
    if (raw.error && !raw.elements.isEmpty())
        fail("a refused document returned elements");

    Dashboard d;
    d.dashboardSize = {1000, 800};
    auto existing = FlowElement::create(0xFFFFFFFF, Json::object(), {Handler::rightCenter}, ElementKind::rectangle,
                                        {100, 50}, QStringLiteral("existing"));
    d.elements.append(existing);
    const DocumentResult result = d.loadDashboardFromString(QString::fromUtf8(bytes));
    if (!result.ok()) {
        if (d.elements.size() != 1)
            fail("a refused document changed the diagram");
        return 0;
    }

    Dashboard written;
    for (qsizetype i = 1; i < d.elements.size(); ++i)
        written.elements.append(d.elements[i]);
    const QString once = written.prettyJson();
    Dashboard again;
    const DocumentResult reread = again.loadDashboardFromString(once);
    if (!reread.ok())
        fail("written text does not read back");
    if (again.prettyJson() != once)
        fail("written text reads back to different text");

    if (d.elements.size() > 1)
        d.addNextById(*d.elements.last(), d.elements[0]->id, ArrowParams::create());
    d.setZoomFactor(1.5, QPointF(10, 10));
    d.recenter();
    d.panBy({3, -4});
    d.setZoomFactor(0.5);
    const QList<ElementPtr> elements = d.elements;
    for (const ElementPtr &e : elements)
        d.removeElementConnections(*e);
    while (!d.elements.isEmpty())
        d.removeElement(*d.elements.first());
    return 0;
}
