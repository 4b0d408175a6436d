// Line-list reading over arbitrary bytes: the lines are those the reading
// rules of src/engine/text/linelist.h give, none holds a line break or NUL, the
// list keeps the bytes its lines refer into, and writing then reading again
// gives the same lines. Read one by one before the table is filled, from
// the bytes, the list gives the same lines, and skipping to the lines that
// begin (past spaces) with "o" finds exactly those, at their indexes.

#include "fuzzcheck.h"

#include "engine/disk/failure.h"
#include "engine/text/linelist.h"

using engine::TLineList;

static void checkOutOfRange(const TLineList& list, qsizetype index) {
    try {
        list.at(index);
    } catch (const engine::ListIndexError&) {
        return;
    }
    fuzz::fail("an index outside the list gave a line");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QList<QByteArray> expected = fuzz::expectedLines(bytes);

    TLineList copy;
    {
        // The only owner of the bytes, once read, is the list itself.
        const bool hasNul = bytes.contains('\0');
        const TLineList list = TLineList::fromBytes(bytes);
        bytes = QByteArray();
        {
            engine::TLineReader reader(list);
            QList<QByteArray> read;
            QByteArrayView line;
            while (reader.next(&line))
                read.append(line.toByteArray());
            fuzz::check(read == expected, "the reader's lines differ from the list's");
            engine::TLineReader skipping(list);
            qsizetype from = 0;
            while (skipping.skipToLineStartingWith('o')) {
                const qsizetype at = skipping.index();
                fuzz::check(at >= from && at < expected.size(), "skipped to no line");
                for (qsizetype i = from; i <= at; ++i) {
                    const QByteArray text = expected[i];
                    qsizetype first = 0;
                    while (first < text.size() && text[first] == ' ')
                        ++first;
                    const bool wanted = first < text.size() && text[first] == 'o';
                    fuzz::check(wanted == (i == at), "skipped past or to the wrong line", text);
                }
                fuzz::check(skipping.next(&line) && line == QByteArrayView(expected[at]),
                            "the line skipped to is not read next");
                from = at + 1;
            }
            for (qsizetype i = from; i < expected.size(); ++i) {
                const QByteArray text = expected[i];
                qsizetype first = 0;
                while (first < text.size() && text[first] == ' ')
                    ++first;
                fuzz::check(first == text.size() || text[first] != 'o',
                            "a line beginning with o passed over", text);
            }
        }
        fuzz::check(list.count() == expected.size(), "line count");
        fuzz::check(list.lines() == expected, "lines differ from those linelist.h describes");
        fuzz::check(list.endedAtNul() == hasNul, "a NUL byte not told");
        for (const QByteArray& line : list.lines())
            fuzz::check(!fuzz::holdsBreakOrNul(line), "a line holds CR, LF or NUL", line);
        copy = list;
    }
    fuzz::check(copy.lines() == expected, "a copy outlived by its source lost its lines");

    const QByteArray written = copy.toBytes();
    fuzz::check(written == fuzz::expectedBytes(expected), "writing is not every line plus CR LF");
    fuzz::check(TLineList::fromBytes(written).lines() == expected, "write then read changed lines");

    checkOutOfRange(copy, -1);
    checkOutOfRange(copy, copy.count());

    if (!copy.isEmpty()) {
        // Changing one line of a copy leaves every other line, and the
        // original, as they were.
        TLineList changed = copy;
        const qsizetype index = qsizetype(size % size_t(copy.count()));
        changed.set(index, QByteArray("object X: TBexarinthQuery"));
        fuzz::check(changed.count() == copy.count(), "set changed the line count");
        for (qsizetype i = 0; i < copy.count(); ++i) {
            if (i != index)
                fuzz::check(changed.at(i) == expected[i], "set changed another line");
        }
        fuzz::check(copy.lines() == expected, "set on a copy changed the original");
    }
    return 0;
}
