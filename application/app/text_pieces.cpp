#include "app/text_pieces.h"

QStringList splitStringByLength(const QString &text, qsizetype length)
{
    QStringList pieces;
    if (length < 1)
        return pieces;
    for (qsizetype start = 0; start < text.size(); start += length)
        pieces << text.mid(start, length);
    return pieces;
}
