#include "cli/unifieddiff.h"

#include <QHash>
#include <algorithm>

namespace cli {

QList<QByteArray> diffLines(const QByteArray& bytes) {
    QList<QByteArray> lines;
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype nl = bytes.indexOf('\n', start);
        const qsizetype end = nl < 0 ? bytes.size() : nl + 1;
        lines.append(bytes.mid(start, end - start));
        start = end;
    }
    return lines;
}

namespace {

using Matches = std::vector<std::pair<qsizetype, qsizetype>>;

// Myers' O(ND) difference algorithm in linear space: each step finds the
// middle snake of the remaining rectangle and recurses on both sides of it.
class Myers {
public:
    Myers(const std::vector<int>& a, const std::vector<int>& b, Matches& out)
        : m_a(a), m_b(b), m_out(out) {
        const size_t size = a.size() + b.size() + 3;
        m_forward.resize(2 * size + 1);
        m_backward.resize(2 * size + 1);
    }

    void run(qsizetype a0, qsizetype a1, qsizetype b0, qsizetype b1) {
        while (a0 < a1 && b0 < b1 && m_a[size_t(a0)] == m_b[size_t(b0)])
            m_out.emplace_back(a0++, b0++);
        qsizetype suffix = 0;
        while (a0 < a1 && b0 < b1 && m_a[size_t(a1 - 1)] == m_b[size_t(b1 - 1)]) {
            --a1;
            --b1;
            ++suffix;
        }
        if (a0 < a1 && b0 < b1) {
            const Snake s = middleSnake(a0, a1, b0, b1);
            run(a0, a0 + s.x0, b0, b0 + s.y0);
            for (qsizetype k = 0; k < s.x1 - s.x0; ++k)
                m_out.emplace_back(a0 + s.x0 + k, b0 + s.y0 + k);
            run(a0 + s.x1, a1, b0 + s.y1, b1);
        }
        for (qsizetype k = 0; k < suffix; ++k)
            m_out.emplace_back(a1 + k, b1 + k);
    }

private:
    // A diagonal run of equal lines from (x0, y0) to (x1, y1), relative to
    // the rectangle's corner.
    struct Snake {
        qsizetype x0, y0, x1, y1;
    };

    Snake middleSnake(qsizetype a0, qsizetype a1, qsizetype b0, qsizetype b1) {
        const qsizetype n = a1 - a0;
        const qsizetype m = b1 - b0;
        const qsizetype delta = n - m;
        const bool odd = (delta & 1) != 0;
        const qsizetype off = n + m + 1;
        auto fwd = [&](qsizetype k) -> qsizetype& { return m_forward[size_t(off + k)]; };
        auto bwd = [&](qsizetype k) -> qsizetype& { return m_backward[size_t(off + k)]; };
        auto sameFwd = [&](qsizetype x, qsizetype y) {
            return m_a[size_t(a0 + x)] == m_b[size_t(b0 + y)];
        };
        // The backward search runs over both sequences reversed.
        auto sameBwd = [&](qsizetype x, qsizetype y) {
            return m_a[size_t(a1 - 1 - x)] == m_b[size_t(b1 - 1 - y)];
        };
        fwd(1) = 0;
        bwd(1) = 0;
        for (qsizetype d = 0; d <= (n + m + 1) / 2; ++d) {
            for (qsizetype k = -d; k <= d; k += 2) {
                qsizetype x =
                    (k == -d || (k != d && fwd(k - 1) < fwd(k + 1))) ? fwd(k + 1) : fwd(k - 1) + 1;
                qsizetype y = x - k;
                const qsizetype x0 = x;
                const qsizetype y0 = y;
                while (x < n && y < m && sameFwd(x, y)) {
                    ++x;
                    ++y;
                }
                fwd(k) = x;
                // Backward diagonal delta - k was reached in d - 1 steps.
                if (odd && k >= delta - (d - 1) && k <= delta + (d - 1) && x + bwd(delta - k) >= n)
                    return {x0, y0, x, y};
            }
            for (qsizetype k = -d; k <= d; k += 2) {
                qsizetype x =
                    (k == -d || (k != d && bwd(k - 1) < bwd(k + 1))) ? bwd(k + 1) : bwd(k - 1) + 1;
                qsizetype y = x - k;
                const qsizetype x0 = x;
                const qsizetype y0 = y;
                while (x < n && y < m && sameBwd(x, y)) {
                    ++x;
                    ++y;
                }
                bwd(k) = x;
                // Forward diagonal delta - k was reached in d steps.
                if (!odd && k >= delta - d && k <= delta + d && x + fwd(delta - k) >= n)
                    return {n - x, m - y, n - x0, m - y0};
            }
        }
        return {0, 0, 0, 0}; // not reached: the two searches always meet
    }

    const std::vector<int>& m_a;
    const std::vector<int>& m_b;
    Matches& m_out;
    std::vector<qsizetype> m_forward;
    std::vector<qsizetype> m_backward;
};

} // namespace

Matches commonLines(const QList<QByteArray>& a, const QList<QByteArray>& b) {
    // Lines become numbers; a line that occurs on one side only can never be
    // matched, so it is left out of the search. A file whose every line
    // changed (new line endings, say) then costs nothing to compare.
    QHash<QByteArray, int> ids;
    std::vector<int> idsA, idsB;
    for (const QByteArray& line : a) {
        auto it = ids.find(line);
        if (it == ids.end())
            it = ids.insert(line, int(ids.size()));
        idsA.push_back(it.value());
    }
    QList<bool> inB(ids.size(), false);
    for (const QByteArray& line : b) {
        const auto it = ids.constFind(line);
        const int id = it == ids.constEnd() ? -1 : it.value();
        idsB.push_back(id);
        if (id >= 0)
            inB[id] = true;
    }
    QList<bool> inA(ids.size(), false);
    for (int id : idsA)
        inA[id] = true;

    std::vector<int> keptA, keptB;
    std::vector<qsizetype> whereA, whereB;
    for (size_t i = 0; i < idsA.size(); ++i) {
        if (inB[idsA[i]]) {
            keptA.push_back(idsA[i]);
            whereA.push_back(qsizetype(i));
        }
    }
    for (size_t j = 0; j < idsB.size(); ++j) {
        if (idsB[j] >= 0 && inA[idsB[j]]) {
            keptB.push_back(idsB[j]);
            whereB.push_back(qsizetype(j));
        }
    }

    Matches kept;
    Myers(keptA, keptB, kept).run(0, qsizetype(keptA.size()), 0, qsizetype(keptB.size()));
    Matches matches;
    matches.reserve(kept.size());
    for (const auto& [i, j] : kept)
        matches.emplace_back(whereA[size_t(i)], whereB[size_t(j)]);
    return matches;
}

namespace {

// A file name for a "---" or "+++" line. A name with a quote, a backslash or
// a control character is quoted in C style; a name with a space is followed
// by a tab, so that patch takes the spaces as part of the name.
QByteArray headerName(const QByteArray& name) {
    bool quote = false;
    for (char c : name)
        quote = quote || c == '"' || c == '\\' || static_cast<unsigned char>(c) < 32 || c == 127;
    if (!quote)
        return name.contains(' ') ? name + '\t' : name;
    QByteArray out("\"");
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (u < 32 || u == 127) {
            out += '\\';
            out += char('0' + (u >> 6));
            out += char('0' + ((u >> 3) & 7));
            out += char('0' + (u & 7));
        } else {
            out += c;
        }
    }
    return out + '"';
}

struct Op {
    char kind; // ' ', '-' or '+'
    const QByteArray* line;
};

QByteArray range(qsizetype before, qsizetype count) {
    // A hunk with no lines on a side names the line before it.
    const qsizetype start = count == 0 ? before : before + 1;
    QByteArray out = QByteArray::number(start);
    if (count != 1)
        out += ',' + QByteArray::number(count);
    return out;
}

// The lines of a and b as one edit script: each common line once, kept, and
// between two the lines of a taken out before the lines of b put in.
std::vector<Op> editScript(const QList<QByteArray>& a, const QList<QByteArray>& b) {
    std::vector<Op> ops;
    qsizetype i = 0;
    qsizetype j = 0;
    auto changesUpTo = [&](qsizetype ai, qsizetype bj) {
        for (; i < ai; ++i)
            ops.push_back({'-', &a[i]});
        for (; j < bj; ++j)
            ops.push_back({'+', &b[j]});
    };
    for (const auto& [mi, mj] : commonLines(a, b)) {
        changesUpTo(mi, mj);
        ops.push_back({' ', &a[i]});
        ++i;
        ++j;
    }
    changesUpTo(a.size(), b.size());
    return ops;
}

// The first change of ops at or after from; ops.size() when there is none.
qsizetype nextChange(const std::vector<Op>& ops, qsizetype from) {
    const qsizetype total = qsizetype(ops.size());
    while (from < total && ops[size_t(from)].kind == ' ')
        ++from;
    return from;
}

// The last change of the hunk that begins at change: the hunk runs on while
// the next change is within twice the context.
qsizetype lastChangeOfHunk(const std::vector<Op>& ops, qsizetype change, int context) {
    const qsizetype total = qsizetype(ops.size());
    qsizetype last = change;
    for (;;) {
        qsizetype k = last + 1;
        while (k < total && ops[size_t(k)].kind != ' ')
            ++k;
        last = k - 1;
        const qsizetype next = nextChange(ops, k);
        if (next >= total || next - k > 2 * context)
            return last;
        last = next;
    }
}

// The lines of a hunk, ops[start] to ops[end - 1], and how many of them each
// side has.
struct HunkLines {
    QByteArray body;
    qsizetype oldCount = 0;
    qsizetype newCount = 0;
};

HunkLines hunkLines(const std::vector<Op>& ops, qsizetype start, qsizetype end) {
    HunkLines hunk;
    for (qsizetype pos = start; pos < end; ++pos) {
        const Op& op = ops[size_t(pos)];
        hunk.oldCount += op.kind != '+' ? 1 : 0;
        hunk.newCount += op.kind != '-' ? 1 : 0;
        hunk.body += op.kind;
        hunk.body += *op.line;
        if (!op.line->endsWith('\n'))
            hunk.body += "\n\\ No newline at end of file\n";
    }
    return hunk;
}

} // namespace

QByteArray unifiedDiff(const QByteArray& oldBytes, const QByteArray& newBytes,
                       const QByteArray& name, int context) {
    if (oldBytes == newBytes)
        return QByteArray();
    // Bytes with a NUL in them (a binary form file) are no lines to show, as
    // diff says of them.
    if (oldBytes.contains('\0') || newBytes.contains('\0'))
        return "Binary files a/" + name + " and b/" + name + " differ\n";
    const QList<QByteArray> a = diffLines(oldBytes);
    const QList<QByteArray> b = diffLines(newBytes);
    const std::vector<Op> ops = editScript(a, b);

    QByteArray out = "--- " + headerName("a/" + name) + "\n+++ " + headerName("b/" + name) + '\n';
    const qsizetype total = qsizetype(ops.size());
    qsizetype oldLine = 0; // lines of a before ops[pos]
    qsizetype newLine = 0;
    qsizetype pos = 0;
    for (qsizetype change = nextChange(ops, 0); change < total; change = nextChange(ops, pos)) {
        const qsizetype start = std::max(pos, change - context);
        const qsizetype end = std::min(total, lastChangeOfHunk(ops, change, context) + 1 + context);
        oldLine += start - pos;
        newLine += start - pos;
        const HunkLines hunk = hunkLines(ops, start, end);
        out +=
            "@@ -" + range(oldLine, hunk.oldCount) + " +" + range(newLine, hunk.newCount) + " @@\n";
        out += hunk.body;
        oldLine += hunk.oldCount;
        newLine += hunk.newCount;
        pos = end;
    }
    return out;
}

} // namespace cli
