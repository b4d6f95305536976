#include "app/text_pieces.h"

QStringList splitStringByLength(const QString &text, qsizetype length)
{
    QStringList pieces;
    if (length < 1)
        return pieces;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype size = qMin(length, text.size() - start);
        const qsizetype end = start + size;
        // a cut between the two halves of a surrogate pair moves back before the pair
        if (end < text.size() && text.at(end - 1).isHighSurrogate() && text.at(end).isLowSurrogate())
            size = size > 1 ? size - 1 : 2;
        pieces << text.mid(start, size);
        start += size;
    }
    return pieces;
}
