// Edits as values: which sets of edits can be made together, and the bytes
// they give.

#include "engine/changes/textedit.h"

#include <QTest>

using engine::TextEdit;
using Edits = std::vector<TextEdit>;
// Registers the vector of edits as a meta type so QTest columns and QFETCH can carry a whole set
// as one value.
Q_DECLARE_METATYPE(Edits)

class TestTextEdit : public QObject {
    Q_OBJECT
private slots:
    void normalize_data();
    void normalize();
};

// Each row gives edits as offset, byte count and new bytes on "0123456789"; for example {6, 2,
// "ab"} puts "ab" where "67" stood.
void TestTextEdit::normalize_data() {
    QTest::addColumn<Edits>("edits");
    QTest::addColumn<bool>("usable");
    QTest::addColumn<QByteArray>("result"); // of the edits made on "0123456789"

    QTest::newRow("none") << Edits{} << true << QByteArray("0123456789");
    // Given in reverse order, the edits are still applied by offset: X replaces the 1, then ab
    // replaces 67.
    QTest::newRow("out of order") << Edits{{6, 2, "ab"}, {1, 1, "X"}} << true
                                  << QByteArray("0X2345ab89");
    // One ends where the next begins: they share no byte.
    QTest::newRow("touching replacements")
        << Edits{{2, 2, "ab"}, {4, 3, "cde"}} << true << QByteArray("01abcde789");
    QTest::newRow("insertion at the end of a replacement")
        << Edits{{4, 0, "+"}, {2, 2, "ab"}} << true << QByteArray("01ab+456789");
    // At one offset the insertion goes before the replacement, so the + lands ahead of ab.
    QTest::newRow("insertion before a replacement at the same place")
        << Edits{{2, 2, "ab"}, {2, 0, "+"}} << true << QByteArray("01+ab456789");
    // Two identical edits count as one and are accepted, unlike the differing pairs at one place
    // below.
    QTest::newRow("a repeat is dropped")
        << Edits{{3, 1, "X"}, {3, 1, "X"}} << true << QByteArray("012X456789");
    QTest::newRow("deletion and insertion at the text's ends")
        << Edits{{0, 1, ""}, {10, 0, "!"}} << true << QByteArray("123456789!");
    // Not usable: two edits that claim the same bytes or the same place.
    QTest::newRow("overlapping by one byte")
        << Edits{{2, 3, "abc"}, {4, 2, "de"}} << false << QByteArray();
    QTest::newRow("one inside another") << Edits{{2, 5, "x"}, {3, 1, "y"}} << false << QByteArray();
    QTest::newRow("insertion inside a replacement")
        << Edits{{2, 3, "abc"}, {3, 0, "+"}} << false << QByteArray();
    QTest::newRow("two different replacements of the same bytes")
        << Edits{{2, 2, "ab"}, {2, 2, "cd"}} << false << QByteArray();
    QTest::newRow("two insertions at one place")
        << Edits{{2, 0, "a"}, {2, 0, "b"}} << false << QByteArray();
}

// Offsets must come out in order even when normalizeEdits refuses the set, so the order check runs
// on every row; bytes are compared only for usable sets.
void TestTextEdit::normalize() {
    QFETCH(Edits, edits);
    QFETCH(bool, usable);
    QFETCH(QByteArray, result);
    QCOMPARE(engine::normalizeEdits(edits), usable);
    for (size_t i = 1; i < edits.size(); ++i)
        QVERIFY(edits[i - 1].offset <= edits[i].offset);
    if (usable)
        QCOMPARE(engine::applyEdits(QByteArray("0123456789"), edits), result);
}

// Runs with a core application and no GUI.
QTEST_GUILESS_MAIN(TestTextEdit)
#include "test_textedit.moc"
