/*
 * Packs a row's cells into one string and cuts them out again by their stored end positions.
 */
#include "client/knowledge_documents.h"

#include "client/qx_json.h"

KnowledgeDocument::KnowledgeDocument(const Json &row)
{
    std::array<QString, kColumns> cells;
    qsizetype length = 0;
    for (int c = 0; c < kColumns; ++c) {
        cells[size_t(c)] = jStr(row, kKeys[size_t(c)]);
        length += cells[size_t(c)].size();
    }
    m_text.reserve(length);
    for (int c = 0; c < kColumns; ++c) {
        m_text += cells[size_t(c)];
        // Cells "ab", "" and "12" give the ends 2, 2 and 4: an empty cell repeats the end before
        // it, and cell() then reads a length of 0.
        if (c < kColumns - 1)
            m_ends[size_t(c)] = int(m_text.size());
    }
}

QString KnowledgeDocument::cell(int column) const
{
    if (column < 0 || column >= kColumns)
        return {};
    const int begin = column == 0 ? 0 : m_ends[size_t(column - 1)];
    const int end = column == kColumns - 1 ? int(m_text.size()) : m_ends[size_t(column)];
    return m_text.mid(begin, end - begin);
}
