#pragma once
// The GNU source-highlight side of highlightCode(): the module App_Highlight, loaded with the first code block in a
// known language, so that a run without code maps neither source-highlight nor Boost.Regex. The module answers one
// entry point with a table of its one function; nothing else of it is linked into the application.
#include "markdown_custom/qx_code_highlight.h"

#define QX_HIGHLIGHT_MODULE_VERSION 1
#define QX_HIGHLIGHT_MODULE_ENTRY "lumoraHighlightModule"

struct QX_HighlightModule
{
    int version; // QX_HIGHLIGHT_MODULE_VERSION of the build that made the module
    // The tokens of `code` by the language definition `languageFile` (a file of source-highlight's data folder
    // `dataDir`); empty on any failure. Safe to call from any thread.
    QList<CodeToken> (*highlight)(const QString &code, const QString &languageFile, const QString &dataDir);
};

using QX_HighlightModuleEntry = const QX_HighlightModule *(*)();
