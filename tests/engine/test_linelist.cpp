/*
 * Checks that TLineList splits bytes into lines at CR, LF or CRLF, stops at the first NUL, and
 * writes every line back ending in CRLF. A TLineReader can walk a list before its table of lines
 * exists, reading the bytes directly, or after lines() has filled that table. Several tests run
 * both ways and require the same lines and indexes from each. Out-of-range indexes must throw the
 * engine's failure types with a fixed message. The ASCII-only text helpers and the file-extension
 * helpers are checked alongside.
 */
#include "engine/disk/failure.h"
#include "engine/disk/paths.h"
#include "engine/text/linelist.h"
#include "engine/text/textrules.h"

#include <QRandomGenerator>
#include <QTest>

using engine::TLineList;

class TestLineList : public QObject {
    Q_OBJECT
private slots:
    void reading_data();
    void reading();
    void skippingToALine();
    void skippingOverManyLines();
    void writingEndsEveryLineWithCrLf();
    void indexOutOfRange();
    void textRules();
    void extensions_data();
    void extensions();
};

// Each row gives raw bytes and the lines they must split into, with the break bytes removed.
void TestLineList::reading_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<QByteArray>>("lines");
    using L = QList<QByteArray>;
    QTest::newRow("empty") << QByteArray() << L{};
    QTest::newRow("crlf") << QByteArray("a\r\nb\r\n") << L{"a", "b"};
    QTest::newRow("lone lf") << QByteArray("a\nb\n") << L{"a", "b"};
    QTest::newRow("lone cr") << QByteArray("a\rb\r") << L{"a", "b"};
    QTest::newRow("mixed") << QByteArray("a\r\nb\nc\rd") << L{"a", "b", "c", "d"};
    // A last line with no break after it is still a line.
    QTest::newRow("no final break") << QByteArray("a\r\nb") << L{"a", "b"};
    // Only a CR directly followed by an LF forms one break. An LF followed by a CR is two breaks,
    // with an empty line between them.
    QTest::newRow("lf cr is two breaks") << QByteArray("a\n\rb") << L{"a", "", "b"};
    // A break at the very end opens no further line, so "\r\n\r\n" gives two empty lines, not
    // three.
    QTest::newRow("blank lines") << QByteArray("\r\n\r\n") << L{"", ""};
    QTest::newRow("only a break") << QByteArray("\n") << L{""};
    // The explicit length of 10 keeps the NUL and the bytes after it in the array. Reading stops
    // at the NUL, so "b" is the last line and "c" and "d" are dropped.
    QTest::newRow("nul ends the text") << QByteArray("a\r\nb\0c\r\nd", 10) << L{"a", "b"};
    // A NUL as the first byte leaves no lines at all, the same result as empty input.
    QTest::newRow("nul first") << QByteArray("\0abc", 4) << L{};
    QTest::newRow("high bytes") << QByteArray("\xc4\xe3\xba\xc3\r\n\xff\xfe")
                                << L{"\xc4\xe3\xba\xc3", "\xff\xfe"};
    // Tabs and control bytes other than CR, LF and NUL stay inside the line.
    QTest::newRow("tabs and controls kept") << QByteArray("\t x \x01\r\n") << L{"\t x \x01"};
    // Breaks are searched for eight bytes at a time: breaks at and across
    // the edges of those words, and lines longer than one.
    QTest::newRow("cr lf across a word")
        << QByteArray("0123456\r\n89abcdef") << L{"0123456", "89abcdef"};
    QTest::newRow("break at a word's last byte")
        << QByteArray("0123456\n0123456\r") << L{"0123456", "0123456"};
    // Here the CR is at byte 15 and the LF at byte 16, spanning the sixteen-byte edge, and the
    // last line is 32 bytes long.
    QTest::newRow("cr lf across sixteen bytes")
        << QByteArray("0123456789abcde\r\nxyz\n0123456789abcdef0123456789abcdef\r")
        << L{"0123456789abcde", "xyz", "0123456789abcdef0123456789abcdef"};
    // "\r\r\n" is a lone CR followed by a CRLF, which gives an empty line after the first line.
    QTest::newRow("long lines") << QByteArray("0123456789abcdefghij\r\r\n0123456789abcdefgh\n\n")
                                << L{"0123456789abcdefghij", "", "0123456789abcdefgh", ""};
    // A length of 17 takes in the NUL at byte 14, so "cd" after it is never read.
    QTest::newRow("nul past a word")
        << QByteArray("0123456789\r\nab\0\r\ncd", 17) << L{"0123456789", "ab"};
    // 0x8a and 0x8d are LF and CR with the top bit set, and 0x0b and 0x0c lie between LF and CR.
    // None of them may be taken for a break.
    QTest::newRow("bytes 0x8a and 0x8d are no breaks")
        << QByteArray("\x8a\x8d\x0b\x0c\x0e\xff\xfe\xfd\x8a\x8d\r\n")
        << L{"\x8a\x8d\x0b\x0c\x0e\xff\xfe\xfd\x8a\x8d"};
}

void TestLineList::reading() {
    QFETCH(QByteArray, bytes);
    QFETCH(QList<QByteArray>, lines);
    const TLineList list = TLineList::fromBytes(bytes);
    // Asked before the lines are found, as a scan asks of a unit.
    QCOMPARE(list.isEmpty(), lines.isEmpty());
    // Read one by one before the table is filled (from the bytes), then
    // from the table: the same lines either way.
    for (int pass = 0; pass < 2; ++pass) {
        engine::TLineReader reader(list);
        QList<QByteArray> read;
        QByteArrayView line;
        while (reader.next(&line)) {
            read.append(line.toByteArray());
            // After each next(), index() equals the number of lines read so far, which is the
            // index of the next line.
            QCOMPARE(reader.index(), read.size());
        }
        QCOMPARE(read, lines);
        QCOMPARE(list.lines(), lines);
    }
    // Filling the table must not change what isEmpty says.
    QCOMPARE(list.isEmpty(), lines.isEmpty());
}

// A fixed seed of 19 makes all 2000 random texts the same on every run, so a failure can be
// reproduced.
void TestLineList::skippingToALine() {
    // Texts of spaces, breaks, the wanted byte and others, long enough to
    // cross several sixteen-byte blocks: the lines skipped to, with their
    // indexes, are those whose first byte that is not a space is the one
    // wanted, from the bytes and from the table alike.
    QRandomGenerator random(19);
    // Spaces and LF appear more than once to weight them. NUL is last, so bounded(8) leaves it out
    // and bounded(9) lets it in.
    const char alphabet[] = {' ', ' ', ' ', 'o', 'x', '\r', '\n', '\n', '\0'};
    for (int round = 0; round < 2000; ++round) {
        QByteArray bytes;
        const int size = random.bounded(120);
        for (int i = 0; i < size; ++i)
            bytes += alphabet[random.bounded(round % 4 == 0 ? 9 : 8)];
        const TLineList list = TLineList::fromBytes(bytes);
        QList<QPair<qsizetype, QByteArray>> wanted;
        // The expected lines come from a second list, so that list's table fills and the list
        // under test stays unfilled for its first pass.
        const QList<QByteArray> lines = TLineList::fromBytes(bytes).lines();
        for (qsizetype i = 0; i < lines.size(); ++i) {
            qsizetype first = 0;
            while (first < lines[i].size() && lines[i][first] == ' ')
                ++first;
            // A line that is empty, or made only of spaces, is never wanted.
            if (first < lines[i].size() && lines[i][first] == 'o')
                wanted.append({i, lines[i]});
        }
        for (int pass = 0; pass < 2; ++pass) {
            engine::TLineReader reader(list);
            QList<QPair<qsizetype, QByteArray>> found;
            QByteArrayView line;
            // Skipping stops in front of the matching line: index() gives that line's index, and
            // next() then returns it in full.
            while (reader.skipToLineStartingWith('o')) {
                const qsizetype index = reader.index();
                QVERIFY(reader.next(&line));
                found.append({index, line.toByteArray()});
            }
            // On failure the percent-encoded bytes are printed, so the text can be copied into a
            // new case.
            QVERIFY2(found == wanted, bytes.toPercentEncoding().constData());
            // Fills the table so the second pass reads from it.
            list.lines(); // the second pass reads the table
        }
    }
}

// The first line is "o" at index 0. The loop then adds 3000 lines, "x\r" when i % 3 == 0 and
// "xy\r\n" otherwise, so "  o" lands at index 3001.
void TestLineList::skippingOverManyLines() {
    // More lines between two wanted ones than the counting keeps apart.
    QByteArray bytes = "o\r\n";
    for (int i = 0; i < 3000; ++i)
        bytes += i % 3 == 0 ? "x\r" : "xy\r\n";
    bytes += "  o\n";
    const TLineList list = TLineList::fromBytes(bytes);
    engine::TLineReader reader(list);
    QByteArrayView line;
    QVERIFY(reader.skipToLineStartingWith('o'));
    QVERIFY(reader.next(&line));
    QVERIFY(reader.skipToLineStartingWith('o'));
    QCOMPARE(reader.index(), 3001);
    QVERIFY(reader.next(&line));
    QCOMPARE(line, QByteArrayView("  o"));
    // Once past the last matching line, skipping returns false.
    QVERIFY(!reader.skipToLineStartingWith('o'));
}

void TestLineList::writingEndsEveryLineWithCrLf() {
    // Every line gains a CRLF, the last one included. An empty list writes no bytes at all.
    QCOMPARE(TLineList::fromBytes("a\nb\rc").toBytes(), QByteArray("a\r\nb\r\nc\r\n"));
    QCOMPARE(TLineList::fromBytes("").toBytes(), QByteArray());
    TLineList list = TLineList::fromBytes("x\r\ny\r\n");
    list.set(0, "\xb1\xed");
    QCOMPARE(list.toBytes(), QByteArray("\xb1\xed\r\ny\r\n"));
}

void TestLineList::indexOutOfRange() {
    TLineList list = TLineList::fromBytes("a\r\n");
    try {
        // at(1) on a one-line list must throw, with the bad index shown in the message.
        list.at(1);
        QFAIL("no failure");
    } catch (const engine::Failure& e) {
        QCOMPARE(e.message(), QStringLiteral("List index out of bounds (1)"));
    }
    // A negative index and any index on an empty list throw ListIndexError.
    QVERIFY_THROWS_EXCEPTION(engine::ListIndexError, list.set(-1, "x"));
    QVERIFY_THROWS_EXCEPTION(engine::ListIndexError, TLineList().at(0));
}

void TestLineList::textRules() {
    using namespace engine;
    QVERIFY(sameText("TAdoQuery", "TADOQUERY"));
    // Strings of different lengths are never the same text, whatever their case.
    QVERIFY(!sameText("TAdoQuery", "TAdoQuery1"));
    // Only ASCII letters fold: Latin-1 letters stay distinct.
    QVERIFY(!sameText("\xc0", "\xe0"));
    QCOMPARE(lowerCased("AbC\xc0z"), QByteArray("abc\xc0z"));
    // trimmed drops spaces and control bytes such as 0x01 and 0x1f from both ends, but keeps the
    // space inside.
    QCOMPARE(trimmed("\t\x01 a b \r\x1f"), QByteArray("a b"));
    // Only the space byte is removed; the tab stays.
    QCOMPARE(spacesRemoved(" a\tb c "), QByteArray("a\tbc"));
    // Asking for more bytes than the text has returns the whole text.
    QCOMPARE(firstChars("abc", 5).toByteArray(), QByteArray("abc"));
    // The result is the byte offset of the match, here 2, found regardless of case.
    QCOMPARE(indexOfIgnoringCase("x tadoquery", "TADOQuery"), 2);
    QCOMPARE(indexOfIgnoringCase("abc", "abcd"), -1);
    // A period is added unless the text already ends in ".", ")" or "-". "full 1" shows that a
    // final digit still gets one.
    QCOMPARE(errorReportText(QStringLiteral("boom")), QStringLiteral("boom."));
    QCOMPARE(errorReportText(QStringLiteral("done.")), QStringLiteral("done."));
    QCOMPARE(errorReportText(QStringLiteral("(1)")), QStringLiteral("(1)"));
    QCOMPARE(errorReportText(QStringLiteral("full 1")), QStringLiteral("full 1."));
    QCOMPARE(errorReportText(QStringLiteral("a-")), QStringLiteral("a-"));
}

// Each row gives a path, the extension fileExtension must find, and the path after
// changeFileExtension to ".pas".
void TestLineList::extensions_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("changed");
    QTest::newRow("plain") << "/p/Main.dfm"
                           << ".dfm"
                           << "/p/Main.pas";
    // Only the last dot in the file name starts the extension.
    QTest::newRow("two dots") << "/p/a.b.dfm"
                              << ".dfm"
                              << "/p/a.b.pas";
    // With no extension the result is empty, and ".pas" is simply appended.
    QTest::newRow("none") << "/p/Main"
                          << ""
                          << "/p/Main.pas";
    // A dot in a folder name is not an extension.
    QTest::newRow("dot in folder") << "/p.d/Main"
                                   << ""
                                   << "/p.d/Main.pas";
    // A name made only of a dot and letters counts as an extension with an empty base name.
    QTest::newRow("hidden") << "/p/.dfm"
                            << ".dfm"
                            << "/p/.pas";
}

void TestLineList::extensions() {
    QFETCH(QString, path);
    QFETCH(QString, ext);
    QFETCH(QString, changed);
    QCOMPARE(engine::fileExtension(path), ext);
    QCOMPARE(engine::changeFileExtension(path, QStringLiteral(".pas")), changed);
}

QTEST_GUILESS_MAIN(TestLineList)
#include "test_linelist.moc"
