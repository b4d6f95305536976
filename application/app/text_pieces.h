#pragma once
// The pieces a long text is translated in: consecutive runs of a fixed number of UTF-16 code units, cut wherever the
// count lands (inside a word, or between the two halves of a surrogate pair); joined in order they give the text back.
// No widget includes: shared by the translation of the recording summaries and the single-flow summary page.
#include <QStringList>

// The translation pieces' length in UTF-16 code units.
constexpr qsizetype kTranslatePieceLength = 1000;

// Piece k holds the units [length * k, length * (k + 1)) of the text; an empty text (or a length below 1) gives none.
QStringList splitStringByLength(const QString &text, qsizetype length = kTranslatePieceLength);
