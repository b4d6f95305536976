#pragma once
// The pieces a long text is translated in: consecutive runs of at most a fixed number of UTF-16 code units, cut
// wherever the count lands (inside a word or a line), except that a character outside the BMP (a surrogate pair)
// is never cut in two: the piece ends before it. Joined in order the pieces give the text back.
// No widget includes: shared by the translation of the recording summaries and the single-flow summary page.
#include <QStringList>

// The translation pieces' length in UTF-16 code units.
constexpr qsizetype kTranslatePieceLength = 1000;

// Piece k starts where piece k - 1 ended and holds `length` units, one less when its last unit would be the first
// half of a surrogate pair (a length of 1 then takes the whole pair). An empty text (or a length below 1) gives none.
QStringList splitStringByLength(const QString &text, qsizetype length = kTranslatePieceLength);
