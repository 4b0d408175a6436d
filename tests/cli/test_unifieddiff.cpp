/*
 * Tests cli::commonLines and cli::unifiedDiff. The first test builds random pairs of short line
 * lists over a small alphabet. It checks that the returned index pairs rise strictly on both sides
 * and pair equal lines, and that there are as many as the longest common subsequence that
 * lcsLength finds. The second test runs table rows of old bytes, new bytes and a name, and expects
 * unifiedDiff to give the exact text: nothing for equal input, hunks with context, header names
 * written as they are, with a tab or quoted, and a one-line note for binary input.
 */
#include "cli/unifieddiff.h"

#include <QRandomGenerator>
#include <QTest>

class TestUnifiedDiff : public QObject {
    Q_OBJECT
private slots:
    void commonLinesIsALongestCommonSubsequence();
    void format_data();
    void format();
};

// The length of a longest common subsequence, by the textbook table.
static qsizetype lcsLength(const QList<QByteArray>& a, const QList<QByteArray>& b) {
    // t[i][j] holds the length for the suffixes a[i..] and b[j..]; the extra zero row and column
    // stand for an empty suffix.
    std::vector<std::vector<qsizetype>> t(size_t(a.size() + 1),
                                          std::vector<qsizetype>(size_t(b.size() + 1), 0));
    // Filling from the ends means t[i+1][j+1], t[i+1][j] and t[i][j+1] are set before t[i][j]. For
    // a = {a, b} and b = {b}, t[1][0] = 1, so t[0][0] = max(1, t[0][1]) = 1.
    for (qsizetype i = a.size() - 1; i >= 0; --i)
        for (qsizetype j = b.size() - 1; j >= 0; --j)
            t[size_t(i)][size_t(j)] =
                a[i] == b[j] ? t[size_t(i + 1)][size_t(j + 1)] + 1
                             : std::max(t[size_t(i + 1)][size_t(j)], t[size_t(i)][size_t(j + 1)]);
    return t[0][0];
}

void TestUnifiedDiff::commonLinesIsALongestCommonSubsequence() {
    // A fixed seed makes every run draw the same 400 rounds.
    QRandomGenerator random(20240613);
    for (int round = 0; round < 400; ++round) {
        // Few distinct lines, so that matches are many and ambiguous.
        const int alphabet = 1 + random.bounded(5);
        auto sequence = [&] {
            QList<QByteArray> s;
            // The count runs from 0 to 24, so empty lists on one or both sides are tried too.
            for (int n = random.bounded(25); n > 0; --n)
                s.append(QByteArray(1, char('a' + random.bounded(alphabet))));
            return s;
        };
        const QList<QByteArray> a = sequence();
        const QList<QByteArray> b = sequence();
        const auto matches = cli::commonLines(a, b);
        // Starting at -1 lets a first match at index 0 pass the strict check.
        qsizetype lastI = -1;
        qsizetype lastJ = -1;
        for (const auto& [i, j] : matches) {
            QVERIFY(i > lastI && j > lastJ);
            QCOMPARE(a[i], b[j]);
            lastI = i;
            lastJ = j;
        }
        // Rising pairs of equal lines form a common subsequence, and its count equals the table's
        // length, so it is a longest one.
        QCOMPARE(qsizetype(matches.size()), lcsLength(a, b));
    }
}

void TestUnifiedDiff::format_data() {
    QTest::addColumn<QByteArray>("oldBytes");
    QTest::addColumn<QByteArray>("newBytes");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("diff");

    QTest::newRow("equal") << QByteArray("a\nb\n") << QByteArray("a\nb\n") << QByteArray("f")
                           << QByteArray();
    // The carriage returns stay part of each new line, so no line matches. The old "b" has no
    // final newline, so it takes the marker line.
    QTest::newRow("line endings shown as written")
        << QByteArray("a\nb") << QByteArray("a\r\nb\r\n") << QByteArray("f")
        << QByteArray("--- a/f\n+++ b/f\n@@ -1,2 +1,2 @@\n-a\n-b\n\\ No newline at end of file\n"
                      "+a\r\n+b\r\n");
    // An empty old side has the range 0,0. A range of one line is written without its count, as in
    // +1.
    QTest::newRow("from an empty file") << QByteArray() << QByteArray("a\n") << QByteArray("f")
                                        << QByteArray("--- a/f\n+++ b/f\n@@ -0,0 +1 @@\n+a\n");
    // Changes 7 lines apart make two hunks; 6 apart, one.
    QTest::newRow("two hunks") << QByteArray("1\n2\n3\n4\n5\n6\n7\n8\n9\n")
                               << QByteArray("X\n2\n3\n4\n5\n6\n7\n8\nY\n") << QByteArray("f")
                               << QByteArray(
                                      "--- a/f\n+++ b/f\n@@ -1,4 +1,4 @@\n-1\n+X\n 2\n 3\n 4\n"
                                      "@@ -6,4 +6,4 @@\n 6\n 7\n 8\n-9\n+Y\n");
    QTest::newRow("one hunk")
        << QByteArray("1\n2\n3\n4\n5\n6\n7\n8\n") << QByteArray("X\n2\n3\n4\n5\n6\n7\nY\n")
        << QByteArray("f")
        << QByteArray(
               "--- a/f\n+++ b/f\n@@ -1,8 +1,8 @@\n-1\n+X\n 2\n 3\n 4\n 5\n 6\n 7\n-8\n+Y\n");
    // A name with a space gets a tab after it on both header lines.
    QTest::newRow("name with a space")
        << QByteArray("a\n") << QByteArray("b\n") << QByteArray("My Forms/x.dfm")
        << QByteArray("--- a/My Forms/x.dfm\t\n+++ b/My Forms/x.dfm\t\n@@ -1 +1 @@\n-a\n+b\n");
    // A quote, a backslash or a control byte puts the whole path in quotes with C escapes: \" and
    // \\, and byte 1 written as octal \001.
    QTest::newRow("name quoted")
        << QByteArray("a\n") << QByteArray("b\n") << QByteArray("q\"\\\x01.dfm")
        << QByteArray("--- \"a/q\\\"\\\\\\001.dfm\"\n+++ \"b/q\\\"\\\\\\001.dfm\"\n"
                      "@@ -1 +1 @@\n-a\n+b\n");
    // A NUL byte on either side: no lines to show.
    QTest::newRow("binary") << QByteArray("TPF0\x05TForm\n", 11)
                            << QByteArray("TPF0\x06TForm1\x00\n", 13) << QByteArray("F.dfm")
                            << QByteArray("Binary files a/F.dfm and b/F.dfm differ\n");
}

void TestUnifiedDiff::format() {
    QFETCH(QByteArray, oldBytes);
    QFETCH(QByteArray, newBytes);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, diff);
    QCOMPARE(cli::unifiedDiff(oldBytes, newBytes, name), diff);
}

QTEST_APPLESS_MAIN(TestUnifiedDiff)
#include "test_unifieddiff.moc"
