#include "markdown_custom/qx_code_highlight.h"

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
#include <memory>

namespace {

const char *kDataDir = "/usr/share/source-highlight";

// Collects the ranges of one element kind.
class RangeFormatter : public srchilite::Formatter
{
public:
    RangeFormatter(std::string kind, std::vector<std::pair<std::pair<int, int>, std::string>> *out)
        : m_kind(std::move(kind)), m_out(out)
    {
    }
    void format(const std::string &s, const srchilite::FormatterParams *params) override
    {
        if (!s.empty() && params && params->start >= 0)
            m_out->push_back({{params->start, int(s.size())}, m_kind});
    }

private:
    std::string m_kind;
    std::vector<std::pair<std::pair<int, int>, std::string>> *m_out;
};

class NullFormatter : public srchilite::Formatter
{
public:
    void format(const std::string &, const srchilite::FormatterParams *) override { }
};

QString dataDir()
{
    const QByteArray env = qgetenv("SOURCE_HIGHLIGHT_DATADIR");
    return env.isEmpty() ? QString::fromLatin1(kDataDir) : QString::fromLocal8Bit(env);
}

} // namespace

QString codeLanguageFile(const QString &language)
{
    static const QHash<QString, QString> aliases = {
        {QStringLiteral("c++"), QStringLiteral("cpp.lang")},        {QStringLiteral("cxx"), QStringLiteral("cpp.lang")},
        {QStringLiteral("hpp"), QStringLiteral("cpp.lang")},        {QStringLiteral("h"), QStringLiteral("c.lang")},
        {QStringLiteral("c"), QStringLiteral("c.lang")},            {QStringLiteral("cpp"), QStringLiteral("cpp.lang")},
        {QStringLiteral("python"), QStringLiteral("python.lang")},  {QStringLiteral("py"), QStringLiteral("python.lang")},
        {QStringLiteral("python3"), QStringLiteral("python.lang")}, {QStringLiteral("javascript"), QStringLiteral("javascript.lang")},
        {QStringLiteral("js"), QStringLiteral("javascript.lang")},  {QStringLiteral("jsx"), QStringLiteral("javascript.lang")},
        {QStringLiteral("typescript"), QStringLiteral("javascript.lang")}, {QStringLiteral("ts"), QStringLiteral("javascript.lang")},
        {QStringLiteral("tsx"), QStringLiteral("javascript.lang")}, {QStringLiteral("json"), QStringLiteral("json.lang")},
        {QStringLiteral("java"), QStringLiteral("java.lang")},      {QStringLiteral("kotlin"), QStringLiteral("java.lang")},
        {QStringLiteral("go"), QStringLiteral("go.lang")},          {QStringLiteral("golang"), QStringLiteral("go.lang")},
        {QStringLiteral("rust"), QStringLiteral("rust.lang")},      {QStringLiteral("rs"), QStringLiteral("rust.lang")},
        {QStringLiteral("bash"), QStringLiteral("sh.lang")},        {QStringLiteral("sh"), QStringLiteral("sh.lang")},
        {QStringLiteral("shell"), QStringLiteral("sh.lang")},       {QStringLiteral("zsh"), QStringLiteral("sh.lang")},
        {QStringLiteral("console"), QStringLiteral("sh.lang")},     {QStringLiteral("sql"), QStringLiteral("sql.lang")},
        {QStringLiteral("html"), QStringLiteral("html.lang")},      {QStringLiteral("xml"), QStringLiteral("xml.lang")},
        {QStringLiteral("css"), QStringLiteral("css.lang")},        {QStringLiteral("csharp"), QStringLiteral("csharp.lang")},
        {QStringLiteral("cs"), QStringLiteral("csharp.lang")},      {QStringLiteral("c#"), QStringLiteral("csharp.lang")},
        {QStringLiteral("php"), QStringLiteral("php.lang")},        {QStringLiteral("ruby"), QStringLiteral("ruby.lang")},
        {QStringLiteral("rb"), QStringLiteral("ruby.lang")},        {QStringLiteral("lua"), QStringLiteral("lua.lang")},
        {QStringLiteral("perl"), QStringLiteral("perl.lang")},      {QStringLiteral("scala"), QStringLiteral("scala.lang")},
        {QStringLiteral("haskell"), QStringLiteral("haskell.lang")}, {QStringLiteral("r"), QStringLiteral("r.lang")},
        {QStringLiteral("makefile"), QStringLiteral("makefile.lang")}, {QStringLiteral("diff"), QStringLiteral("diff.lang")},
        {QStringLiteral("ini"), QStringLiteral("conf.lang")},       {QStringLiteral("toml"), QStringLiteral("conf.lang")},
        {QStringLiteral("yaml"), QStringLiteral("conf.lang")},      {QStringLiteral("yml"), QStringLiteral("conf.lang")},
        {QStringLiteral("latex"), QStringLiteral("latex.lang")},    {QStringLiteral("tex"), QStringLiteral("latex.lang")},
        {QStringLiteral("swift"), QStringLiteral("javascript.lang")}, {QStringLiteral("dart"), QStringLiteral("java.lang")},
    };
    return aliases.value(language.trimmed().toLower());
}

QList<CodeToken> highlightCode(const QString &code, const QString &language)
{
    const QString file = codeLanguageFile(language);
    if (file.isEmpty() || code.isEmpty())
        return {};
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    QList<CodeToken> tokens;
    try {
        static QHash<QString, srchilite::HighlightStatePtr> states;
        srchilite::HighlightStatePtr state = states.value(file);
        if (!state) {
            state = srchilite::Instances::getLangDefManager()->getHighlightState(dataDir().toStdString(),
                                                                                file.toStdString());
            states.insert(file, state);
        }
        std::vector<std::pair<std::pair<int, int>, std::string>> ranges;
        static const char *kinds[] = {"keyword", "type",     "string", "comment",  "number", "preproc",
                                      "function", "classname", "usertype", "symbol", "specialchar", "variable",
                                      "label",   "regexp",   "todo",   "url",      "value",  "attribute",
                                      "property", "selector", "predef_var", "predef_func", "cbracket", "italics"};
        srchilite::FormatterManager manager(srchilite::FormatterPtr(new NullFormatter));
        for (const char *kind : kinds)
            manager.addFormatter(kind, srchilite::FormatterPtr(new RangeFormatter(kind, &ranges)));
        srchilite::SourceHighlighter highlighter(state);
        highlighter.setFormatterManager(&manager);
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
                const qsizetype start = QString::fromUtf8(utf8.constData(), b).size();
                const qsizetype length = QString::fromUtf8(utf8.constData() + b, len).size();
                tokens.append({lineStart + start, length, QString::fromStdString(r.second)});
            }
            lineStart += line.size() + 1;
        }
    } catch (const std::exception &e) {
        qWarning() << "code highlighting failed:" << e.what();
        return {};
    } catch (...) {
        return {};
    }
    return tokens;
}
