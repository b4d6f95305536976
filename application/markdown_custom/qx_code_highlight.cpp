/*
 * Turns the code of a fenced block and its info word into coloured ranges by passing both to a
 * highlighter module loaded at run time. The info word is first mapped to a language definition
 * file, and an unknown word or empty code ends there with an empty list. Otherwise the module is
 * called with the code, the file name and the data directory. When the module could not be loaded
 * the result is the same empty list, so a caller cannot tell an unknown language from a missing
 * highlighter.
 */
#include "markdown_custom/qx_code_highlight.h"

#include "common/qx_module_loader.h"
#include "markdown_custom/highlight/qx_highlight_module.h"

#include <QHash>

namespace {

const char *kDataDir = "/usr/share/source-highlight";

// The environment is read on each call, so a changed variable counts from the next highlighted
// block on. A variable set to nothing is treated like an unset one, because qgetenv gives an empty
// array for both.
QString dataDir()
{
    const QByteArray env = qgetenv("SOURCE_HIGHLIGHT_DATADIR");
    return env.isEmpty() ? QString::fromLatin1(kDataDir) : QString::fromLocal8Bit(env);
}

// The highlighter's module, loaded on the first call (and kept); null when it is missing.
const QX_HighlightModule *highlightModule()
{
    // The initialiser of the static runs once, also when it yields null: a failed load is not
    // tried again while the program runs.
    static const QX_HighlightModule *module =
        qx_module::loadOrWarn<QX_HighlightModule>(QStringLiteral(LUMORA_HIGHLIGHT_MODULE), QX_HIGHLIGHT_MODULE_ENTRY,
                                                  QX_HIGHLIGHT_MODULE_VERSION, "code blocks stay uncoloured");
    return module;
}

} // namespace

QString codeLanguageFile(const QString &language)
{
    // Keys must be lower case, since the lookup lowers the word first. Some languages borrow the
    // file of a similar one: kotlin and dart use java.lang, swift and typescript javascript.lang,
    // yaml and toml conf.lang.
    static const QHash<QString, QString> aliases = {
        {QStringLiteral("c++"), QStringLiteral("cpp.lang")},
        {QStringLiteral("cxx"), QStringLiteral("cpp.lang")},
        {QStringLiteral("hpp"), QStringLiteral("cpp.lang")},
        {QStringLiteral("h"), QStringLiteral("c.lang")},
        {QStringLiteral("c"), QStringLiteral("c.lang")},
        {QStringLiteral("cpp"), QStringLiteral("cpp.lang")},
        {QStringLiteral("python"), QStringLiteral("python.lang")},
        {QStringLiteral("py"), QStringLiteral("python.lang")},
        {QStringLiteral("python3"), QStringLiteral("python.lang")},
        {QStringLiteral("javascript"), QStringLiteral("javascript.lang")},
        {QStringLiteral("js"), QStringLiteral("javascript.lang")},
        {QStringLiteral("jsx"), QStringLiteral("javascript.lang")},
        {QStringLiteral("typescript"), QStringLiteral("javascript.lang")},
        {QStringLiteral("ts"), QStringLiteral("javascript.lang")},
        {QStringLiteral("tsx"), QStringLiteral("javascript.lang")},
        {QStringLiteral("json"), QStringLiteral("json.lang")},
        {QStringLiteral("java"), QStringLiteral("java.lang")},
        {QStringLiteral("kotlin"), QStringLiteral("java.lang")},
        {QStringLiteral("go"), QStringLiteral("go.lang")},
        {QStringLiteral("golang"), QStringLiteral("go.lang")},
        {QStringLiteral("rust"), QStringLiteral("rust.lang")},
        {QStringLiteral("rs"), QStringLiteral("rust.lang")},
        {QStringLiteral("bash"), QStringLiteral("sh.lang")},
        {QStringLiteral("sh"), QStringLiteral("sh.lang")},
        {QStringLiteral("shell"), QStringLiteral("sh.lang")},
        {QStringLiteral("zsh"), QStringLiteral("sh.lang")},
        {QStringLiteral("console"), QStringLiteral("sh.lang")},
        {QStringLiteral("sql"), QStringLiteral("sql.lang")},
        {QStringLiteral("html"), QStringLiteral("html.lang")},
        {QStringLiteral("xml"), QStringLiteral("xml.lang")},
        {QStringLiteral("css"), QStringLiteral("css.lang")},
        {QStringLiteral("csharp"), QStringLiteral("csharp.lang")},
        {QStringLiteral("cs"), QStringLiteral("csharp.lang")},
        {QStringLiteral("c#"), QStringLiteral("csharp.lang")},
        {QStringLiteral("php"), QStringLiteral("php.lang")},
        {QStringLiteral("ruby"), QStringLiteral("ruby.lang")},
        {QStringLiteral("rb"), QStringLiteral("ruby.lang")},
        {QStringLiteral("lua"), QStringLiteral("lua.lang")},
        {QStringLiteral("perl"), QStringLiteral("perl.lang")},
        {QStringLiteral("scala"), QStringLiteral("scala.lang")},
        {QStringLiteral("haskell"), QStringLiteral("haskell.lang")},
        {QStringLiteral("r"), QStringLiteral("r.lang")},
        {QStringLiteral("makefile"), QStringLiteral("makefile.lang")},
        {QStringLiteral("diff"), QStringLiteral("diff.lang")},
        {QStringLiteral("ini"), QStringLiteral("conf.lang")},
        {QStringLiteral("toml"), QStringLiteral("conf.lang")},
        {QStringLiteral("yaml"), QStringLiteral("conf.lang")},
        {QStringLiteral("yml"), QStringLiteral("conf.lang")},
        {QStringLiteral("latex"), QStringLiteral("latex.lang")},
        {QStringLiteral("tex"), QStringLiteral("latex.lang")},
        {QStringLiteral("swift"), QStringLiteral("javascript.lang")},
        {QStringLiteral("dart"), QStringLiteral("java.lang")},
    };
    // " C++ " is trimmed and lowered to "c++" and gives cpp.lang. Only the ends are trimmed, so a
    // word followed by further text is not found and gives the empty string that highlightCode()
    // tests for.
    return aliases.value(language.trimmed().toLower());
}

QList<CodeToken> highlightCode(const QString &code, const QString &language)
{
    const QString file = codeLanguageFile(language);
    // Tested before highlightModule(), so that blocks without a known language do not cause the
    // module to be loaded.
    if (file.isEmpty() || code.isEmpty())
        return {};
    const QX_HighlightModule *module = highlightModule();
    return module ? module->highlight(code, file, dataDir()) : QList<CodeToken>();
}
