// The module App_Highlight: GNU source-highlight behind the table of qx_highlight_module.h.
#include "markdown_custom/highlight/qx_highlight_module.h"

#include <srchilite/formatter.h>
#include <srchilite/formattermanager.h>
#include <srchilite/formatterparams.h>
#include <srchilite/instances.h>
#include <srchilite/langdefmanager.h>
#include <srchilite/langmap.h>
#include <srchilite/sourcehighlighter.h>

#include <QDebug>
#include <QHash>
#include <QMutex>
#include <QStringList>

namespace {

// Collects the ranges of one element kind.
class RangeFormatter : public srchilite::Formatter
{
public:
    // `out` is borrowed and shared by the formatters of all kinds, so it must outlive them.
    RangeFormatter(std::string kind, std::vector<std::pair<std::pair<int, int>, std::string>> *out)
        : m_kind(std::move(kind)), m_out(out)
    {
    }
    // The start and size are counted in bytes of the UTF-8 line; highlight() turns them into
    // QString positions.
    void format(const std::string &s, const srchilite::FormatterParams *params) override
    {
        if (!s.empty() && params && params->start >= 0)
            m_out->push_back({{params->start, int(s.size())}, m_kind});
    }

private:
    std::string m_kind;
    std::vector<std::pair<std::pair<int, int>, std::string>> *m_out;
};

// Takes the text of kinds that have no formatter of their own, so such text yields no token.
class NullFormatter : public srchilite::Formatter
{
public:
    void format(const std::string &, const srchilite::FormatterParams *) override {}
};

QList<CodeToken> highlight(const QString &code, const QString &file, const QString &dataDir)
{
    // One call at a time: the state cache below and source-highlight's global instances are shared
    // by all threads.
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    QList<CodeToken> tokens;
    try {
        // Keyed by the file name alone, so a definition once loaded is used again whatever
        // `dataDir` a later call passes. A load that throws stores nothing and is tried again next
        // time.
        static QHash<QString, srchilite::HighlightStatePtr> states;
        srchilite::HighlightStatePtr state = states.value(file);
        if (!state) {
            state =
                srchilite::Instances::getLangDefManager()->getHighlightState(dataDir.toStdString(), file.toStdString());
            states.insert(file, state);
        }
        std::vector<std::pair<std::pair<int, int>, std::string>> ranges;
        static const char *kinds[] = {"keyword",  "type",      "string",     "comment",     "number",      "preproc",
                                      "function", "classname", "usertype",   "symbol",      "specialchar", "variable",
                                      "label",    "regexp",    "todo",       "url",         "value",       "attribute",
                                      "property", "selector",  "predef_var", "predef_func", "cbracket",    "italics"};
        srchilite::FormatterManager manager(srchilite::FormatterPtr(new NullFormatter));
        for (const char *kind : kinds)
            manager.addFormatter(kind, srchilite::FormatterPtr(new RangeFormatter(kind, &ranges)));
        // One highlighter serves all lines in order, since it carries its state onward: a block
        // comment opened on one line is still open on the next.
        srchilite::SourceHighlighter highlighter(state);
        highlighter.setFormatterManager(&manager);
        // The highlighter writes each element's start in here; without it RangeFormatter would
        // have no position and drop every range.
        srchilite::FormatterParams params;
        highlighter.setFormatterParams(&params);
        const QStringList lines = code.split(QLatin1Char('\n'));
        qsizetype lineStart = 0;
        for (const QString &line : lines) {
            const QByteArray utf8 = line.toUtf8();
            ranges.clear();
            highlighter.highlightParagraph(std::string(utf8.constData(), utf8.size()));
            for (const auto &r : ranges) {
                const int b = r.first.first;
                const int len = r.first.second;
                if (b < 0 || b + len > utf8.size())
                    continue;
                // Counts UTF-16 units by decoding the bytes in front: in "é = 1" the digit is at
                // byte 5 but at position 4, as é takes two bytes.
                const qsizetype start = QString::fromUtf8(utf8.constData(), b).size();
                const qsizetype length = QString::fromUtf8(utf8.constData() + b, len).size();
                tokens.append({lineStart + start, length, QString::fromStdString(r.second)});
            }
            // The 1 stands for the newline that split() removed: in "ab\ncd" the second line
            // starts at 3.
            lineStart += line.size() + 1;
        }
    } catch (const std::exception &e) {
        // No exception may leave through the module's function table. Tokens of earlier lines are
        // dropped too, so the caller gets all or nothing.
        qWarning() << "code highlighting failed:" << e.what();
        return {};
    } catch (...) {
        return {};
    }
    return tokens;
}

const QX_HighlightModule kModule{QX_HIGHLIGHT_MODULE_VERSION, highlight};

} // namespace

// C linkage keeps the symbol name plain for lookup at run time; it must stay equal to
// QX_HIGHLIGHT_MODULE_ENTRY.
extern "C" Q_DECL_EXPORT const QX_HighlightModule *lumoraHighlightModule()
{
    return &kModule;
}
