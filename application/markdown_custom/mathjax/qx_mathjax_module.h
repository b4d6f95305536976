#pragma once
// The JavaScript side of MathJaxEngine: the module App_MathJax, which the engine loads with the first formula, so
// that a run without formulas maps neither Qt Qml nor a JavaScript engine. The module answers one entry point with a
// table of the functions the engine calls (all on the engine's thread); nothing else of it is linked into the
// application.
#include <QByteArray>
#include <QString>

struct QX_MathJaxTypesetter;

#define QX_MATHJAX_MODULE_VERSION 1
#define QX_MATHJAX_MODULE_ENTRY "lumoraMathJaxModule"

struct QX_MathJaxModule
{
    int version; // QX_MATHJAX_MODULE_VERSION of the build that made the module
    // A JavaScript engine with the MathJax bundle (the source text `bundle`) evaluated; null when the bundle does not
    // start.
    QX_MathJaxTypesetter *(*create)(const QString &bundle);
    // The SVG of a formula (display or inline form); false when MathJax gave no text (the SVG is then empty).
    bool (*typeset)(QX_MathJaxTypesetter *typesetter, const QString &tex, bool display, QByteArray *svg);
    void (*destroy)(QX_MathJaxTypesetter *typesetter);
};

using QX_MathJaxModuleEntry = const QX_MathJaxModule *(*)();
