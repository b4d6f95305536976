#pragma once
// Syntax highlighting of code blocks (GNU source-highlight's language definitions, in the module App_Highlight that
// the first call loads), without GUI: the ranges of a text and their kinds ("keyword", "type", "string", "comment",
// "number", "preproc", "function", ...).
#include <QList>
#include <QString>

struct CodeToken
{
    qsizetype start = 0; // UTF-16 offset in the code
    qsizetype length = 0;
    QString kind;
};

// The language file for a fenced block's info word ("python", "py", "js", "c++", ...), or empty when unknown.
QString codeLanguageFile(const QString &language);
// Highlights the code; empty for unknown languages or on any failure.
QList<CodeToken> highlightCode(const QString &code, const QString &language);
