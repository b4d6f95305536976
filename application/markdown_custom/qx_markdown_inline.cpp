#include "markdown_custom/qx_markdown_inline_p.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <unordered_map>

// ---- inline rules on one block's inline text ------------------------------------------------------------------------

namespace {

// The texts matched here are whole UTF-16 (made by QString::fromUtf8 and cut at line breaks and bars only);
// checking the whole subject again at every look-up would make a scan quadratic.
constexpr auto kNoSubjectCheck = QRegularExpression::DontCheckSubjectStringMatchOption;

bool isAsciiPunct(QChar c)
{
    return c.unicode() < 128 && (c.isPunct() || c.isSymbol());
}

// Finds the constructs whose content inline rules must not see (escapes, code spans, tags, comments, autolinks,
// bare addresses, link destinations) in one block's inline text. Every look-up costs amortised constant time, so a
// scan over the text stays linear however many of them never close.
class ProtectedScanner
{
public:
    explicit ProtectedScanner(const QString &text) : s(text), n(text.size()) {}

    // The offset after the construct that starts at `pos`, or -1 when none starts there.
    qsizetype skip(qsizetype pos)
    {
        const QChar c = s[pos];
        switch (c.unicode()) {
        case '\\':
            return pos + 1 < n && isAsciiPunct(s[pos + 1]) ? pos + 2 : -1;
        case '`':
            return codeSpanEnd(pos);
        case '<':
            return tagEnd(pos);
        case ']':
            return pos + 1 < n && s[pos + 1] == QLatin1Char('(') ? destinationEnd(pos + 1) : -1;
        case 'h':
        case 'w':
            return addressEnd(pos);
        default:
            return -1;
        }
    }

    static bool mayStart(QChar c)
    {
        switch (c.unicode()) {
        case '\\':
        case '`':
        case '<':
        case ']':
        case 'h':
        case 'w':
            return true;
        default:
            return false;
        }
    }

private:
    qsizetype runLength(qsizetype pos, QChar c) const
    {
        qsizetype end = pos;
        while (end < n && s[end] == c)
            ++end;
        return end - pos;
    }

    // A code span runs to the next backtick run of the same length; an unmatched run is literal backticks.
    qsizetype codeSpanEnd(qsizetype pos)
    {
        if (!m_codeIndexed) {
            m_codeIndexed = true;
            std::vector<std::pair<qsizetype, qsizetype>> runs; // (start, length)
            for (qsizetype i = 0; i < n;) {
                if (s[i] == QLatin1Char('\\') && i + 1 < n) {
                    i += 2;
                    continue;
                }
                if (s[i] != QLatin1Char('`')) {
                    ++i;
                    continue;
                }
                const qsizetype len = runLength(i, s[i]);
                runs.emplace_back(i, len);
                i += len;
            }
            std::unordered_map<qsizetype, qsizetype> nextEnd; // run length -> end of the nearest later run
            for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
                const auto later = nextEnd.find(it->second);
                m_codeEnd.insert(it->first, later == nextEnd.end() ? it->first + it->second : later->second);
                nextEnd[it->second] = it->first + it->second;
            }
        }
        return m_codeEnd.value(pos, pos + runLength(pos, QLatin1Char('`')));
    }

    qsizetype tagEnd(qsizetype pos)
    {
        if (QStringView(s).mid(pos).startsWith(QLatin1String("<!--"))) {
            const qsizetype from = pos + 4;
            // searches go forward only: a close found earlier still holds when it lies ahead
            if (m_commentSearched < 0 || (m_commentClose >= 0 && m_commentClose < from)) {
                m_commentSearched = from;
                m_commentClose = s.indexOf(QLatin1String("-->"), from);
            }
            return m_commentClose < 0 ? -1 : m_commentClose + 3;
        }
        static const QRegularExpression tag(
            QStringLiteral("<(?:[A-Za-z][A-Za-z0-9.+-]{1,31}:[^<>\\s]*|/?[A-Za-z][A-Za-z0-9-]*(?:\\s[^<>]*)?/?)>"));
        const auto m = tag.match(s, pos, QRegularExpression::NormalMatch,
                                 QRegularExpression::AnchorAtOffsetMatchOption | kNoSubjectCheck);
        return m.hasMatch() ? m.capturedEnd() : -1;
    }

    // The parenthesis that closes the one at `open` on the same line (backslash escapes honoured).
    qsizetype destinationEnd(qsizetype open)
    {
        if (!m_parensIndexed) {
            m_parensIndexed = true;
            std::vector<qsizetype> stack;
            for (qsizetype i = 0; i < n; ++i) {
                const QChar c = s[i];
                if (c == QLatin1Char('\\')) {
                    ++i;
                } else if (c == QLatin1Char('\n')) {
                    stack.clear();
                } else if (c == QLatin1Char('(')) {
                    stack.push_back(i);
                } else if (c == QLatin1Char(')') && !stack.empty()) {
                    m_parenClose.insert(stack.back(), i);
                    stack.pop_back();
                }
            }
        }
        const auto it = m_parenClose.constFind(open);
        return it == m_parenClose.cend() ? -1 : *it + 1;
    }

    // A bare web address (as the GitHub dialect links it) keeps its dollars.
    qsizetype addressEnd(qsizetype pos) const
    {
        if (pos > 0) {
            const QChar before = s[pos - 1];
            if (!before.isSpace() && before != QLatin1Char('(') && before != QLatin1Char('*') &&
                before != QLatin1Char('_') && before != QLatin1Char('~'))
                return -1;
        }
        const QStringView rest = QStringView(s).mid(pos);
        qsizetype prefix = 0;
        if (rest.startsWith(QLatin1String("https://")))
            prefix = 8;
        else if (rest.startsWith(QLatin1String("http://")))
            prefix = 7;
        else if (rest.startsWith(QLatin1String("www.")))
            prefix = 4;
        else
            return -1;
        qsizetype end = pos + prefix;
        while (end < n && !s[end].isSpace() && s[end] != QLatin1Char('<'))
            ++end;
        return end > pos + prefix ? end : -1;
    }

    const QString &s;
    const qsizetype n;
    bool m_codeIndexed = false;
    QHash<qsizetype, qsizetype> m_codeEnd;
    bool m_parensIndexed = false;
    QHash<qsizetype, qsizetype> m_parenClose;
    qsizetype m_commentSearched = -1; // where the last search for "-->" began
    qsizetype m_commentClose = -1;    // what it found (-1: none from there on)
};

} // namespace

// Runs the inline rules over one block's inline text: at each position the earliest match of any rule, the rules
// in their order, unless a protected construct starts before it.
std::vector<qx_markdown::RuleMatch> qx_markdown::findMatches(const QString &text, const MdInlineRules &rules)
{
    std::vector<RuleMatch> found;
    const qsizetype n = text.size();
    struct Next
    {
        qsizetype start = -1;
        QRegularExpressionMatch match;
    };
    std::vector<Next> next(rules.size());
    ProtectedScanner scanner(text);
    qsizetype pos = 0;
    while (pos < n) {
        int best = -1;
        for (int r = 0; r < rules.size(); ++r) {
            if (next[r].start < pos && next[r].start != n) {
                next[r].match = rules[r]->pattern().match(text, pos, QRegularExpression::NormalMatch, kNoSubjectCheck);
                next[r].start = next[r].match.hasMatch() ? next[r].match.capturedStart() : n;
            }
            if (next[r].start < n && (best < 0 || next[r].start < next[best].start))
                best = r;
        }
        const qsizetype limit = best < 0 ? n : next[best].start;
        qsizetype skipped = -1;
        for (qsizetype q = pos; q < limit && skipped < 0; ++q)
            if (ProtectedScanner::mayStart(text[q]))
                skipped = scanner.skip(q);
        if (skipped > 0) {
            pos = skipped;
            continue;
        }
        if (best < 0)
            break;
        bool consumed = false;
        for (int r = 0; r < rules.size() && !consumed; ++r) {
            if (next[r].start != limit)
                continue;
            MdInlineOutput output;
            if (rules[r]->onMatch(output, next[r].match)) {
                consumed = true;
                const qsizetype end = next[r].match.capturedEnd();
                found.push_back({limit, end, std::move(output.elements)});
                pos = std::max(end, limit + 1);
            }
        }
        if (!consumed)
            pos = limit + 1;
    }
    return found;
}
