#pragma once
// A knowledge base's documents as its page shows them: per document the five cells of the table (name, status,
// character count, creation and update time) as the texts shown, kept in one text with the cells' ends, so that a
// list of many documents costs little more than those texts. Made from the reply's rows on the worker that reads them.
#include <QString>
#include <array>
#include <nlohmann/json.hpp>
#include <vector>

class KnowledgeDocument
{
public:
    static constexpr int kColumns = 5;
    // The members of a row that fill the cells, in column order.
    static constexpr std::array<const char *, kColumns> kKeys{"filename", "status", "tokens", "createtime",
                                                              "updatetime"};

    // The cells of a row of the reply: each member as text (a number in digits, a missing member or one of another
    // kind empty).
    explicit KnowledgeDocument(const nlohmann::ordered_json &row);
    // The text of cell `column`; empty for a column outside the table.
    QString cell(int column) const;

private:
    QString m_text;                         // the cells one after another
    std::array<int, kColumns - 1> m_ends{}; // where each cell but the last ends in m_text
};

using KnowledgeDocuments = std::vector<KnowledgeDocument>;
