// The change set: one entry per file, joined by every reader of that file,
// and the bytes each entry gives.

#include "enginetest.h"

#include "engine/changes/changeset.h"
#include "engine/disk/failure.h"

#include <stdexcept>

using engine::ChangeSet;
using engine::FileStamp;

class TestChangeSet : public QObject {
    Q_OBJECT
private slots:
    void secondReadingJoins_data();
    void secondReadingJoins();
    void editsOfOneFileMerge();
    void oneFileUnderTwoNames();
    void editsByStep();
    void newBytes_data();
    void newBytes();
};

void TestChangeSet::secondReadingJoins_data() {
    QTest::addColumn<QByteArray>("second"); // what the second reader read
    QTest::addColumn<bool>("sameBuffer");   // the very bytes the first holds
    QTest::addColumn<bool>("joins");
    const QByteArray first("uses Forms;\r\n");
    QTest::newRow("the same bytes, shared") << first << true << true;
    QTest::newRow("the same bytes, read again") << first << false << true;
    QTest::newRow("changed, same size") << QByteArray("uses Frame;\r\n") << false << false;
    QTest::newRow("changed, other size") << QByteArray("uses Forms, DB;\r\n") << false << false;
}

// Two forms that share a unit each read it: the second reading joins the
// first's entry when it read the same bytes, and is refused when the file
// changed in between, as edits made against two texts cannot be merged.
void TestChangeSet::secondReadingJoins() {
    QFETCH(QByteArray, second);
    QFETCH(bool, sameBuffer);
    QFETCH(bool, joins);
    const QByteArray first("uses Forms;\r\n");
    FileStamp a;
    FileStamp b;
    ChangeSet changes;
    QCOMPARE(changes.addFile(QStringLiteral("/p/Unit1.pas"), first, &a, true), size_t(0));
    // A copy of the bytes in a buffer of its own, unless the reader shares them.
    const QByteArray read = sameBuffer ? first : QByteArray(second.constData(), second.size());
    if (joins) {
        QCOMPARE(changes.addFile(QStringLiteral("/p/Unit1.pas"), read, &b, false), size_t(0));
        QCOMPARE(changes.files().size(), size_t(1));
        QCOMPARE(changes.files()[0].stamps, (std::vector<FileStamp*>{&a, &b}));
        QVERIFY(changes.files()[0].asLines);
        // The same reader again adds no second stamp.
        changes.addFile(QStringLiteral("/p/Unit1.pas"), read, &b, false);
        QCOMPARE(changes.files()[0].stamps.size(), size_t(2));
    } else {
        QVERIFY_THROWS_EXCEPTION(engine::FileCreateError,
                                 changes.addFile(QStringLiteral("/p/Unit1.pas"), read, &b, false));
        QCOMPARE(changes.files()[0].stamps, std::vector<FileStamp*>{&a});
    }
}

// The steps that touch one file add their edits to its one entry; the same
// edit made twice is made once, and two different edits of the same bytes are
// the caller's fault.
void TestChangeSet::editsOfOneFileMerge() {
    const QByteArray unit("uses Forms;\r\nq: TADOQuery;\r\n");
    ChangeSet changes;
    const size_t f = changes.addFile(QStringLiteral("U.pas"), unit, nullptr, false);
    changes.addEdit(f, {13 + 3, 9, "TBexarinthQuery"});
    changes.addEdit(f, {10, 0, ", BexarinthUnit"});
    changes.addEdit(f, {13 + 3, 9, "TBexarinthQuery"}); // the same reference reached twice
    changes.finish();
    QCOMPARE(engine::newBytes(changes.files()[f]),
             QByteArray("uses Forms, BexarinthUnit;\r\nq: TBexarinthQuery;\r\n"));

    changes.addEdit(f, {13 + 3, 9, "TOther"});
    QVERIFY_THROWS_EXCEPTION(std::logic_error, changes.finish());
}

// One file reached under two names (a link) is one entry, under the first
// name; another file is another entry.
void TestChangeSet::oneFileUnderTwoNames() {
#ifdef Q_OS_WIN
    QSKIP("QFile::link makes a shortcut on Windows, not a link the file system follows");
#endif
    QTemporaryDir dir;
    const QString real = dir.filePath(QStringLiteral("X.pas"));
    const QString link = dir.filePath(QStringLiteral("sub/Y.pas"));
    const QString other = dir.filePath(QStringLiteral("Z.pas"));
    writeBytes(real, "uses Forms;\r\n");
    writeBytes(other, "uses Forms;\r\n");
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("sub"))));
    QVERIFY(QFile::link(real, link));
    ChangeSet changes;
    const QByteArray bytes = readBytes(real);
    QCOMPARE(changes.addFile(real, bytes, nullptr, false), size_t(0));
    QCOMPARE(changes.addFile(link, bytes, nullptr, false), size_t(0));
    QCOMPARE(changes.indexOf(link), 0);
    QCOMPARE(changes.files()[0].path, real);
    QCOMPARE(changes.addFile(other, bytes, nullptr, false), size_t(1));
}

void TestChangeSet::newBytes_data() {
    QTest::addColumn<QByteArray>("base");
    QTest::addColumn<bool>("asLines");
    QTest::addColumn<QByteArray>("expected"); // null: refused
    QTest::newRow("only the edited bytes change")
        << QByteArray("a\nTADOQuery\rb") << false << QByteArray("a\nTBexarinthQuery\rb");
    QTest::newRow("as lines: every line ends in CR LF")
        << QByteArray("a\nTADOQuery\rb") << true << QByteArray("a\r\nTBexarinthQuery\r\nb\r\n");
    QTest::newRow("as lines, cut at a NUL byte")
        << QByteArray("a\nTADOQuery\0b", 13) << true << QByteArray();
    QTest::newRow("bytes after a NUL kept when only edited")
        << QByteArray("a\nTADOQuery\0b", 13) << false << QByteArray("a\nTBexarinthQuery\0b", 19);
}

void TestChangeSet::newBytes() {
    QFETCH(QByteArray, base);
    QFETCH(bool, asLines);
    QFETCH(QByteArray, expected);
    ChangeSet changes;
    const size_t f = changes.addFile(QStringLiteral("U.pas"), base, nullptr, asLines);
    changes.addEdit(f, {2, 9, "TBexarinthQuery"});
    changes.finish();
    if (expected.isNull())
        QVERIFY_THROWS_EXCEPTION(engine::FileCreateError, engine::newBytes(changes.files()[f]));
    else
        QCOMPARE(engine::newBytes(changes.files()[f]), expected);
}

// A later step asks the entry what the others planned by their step: the
// uses clause's edits are told apart from the components' and the
// references' by the step that made them, whatever their text says, and the
// same change made by two steps is made once.
void TestChangeSet::editsByStep() {
    using engine::EditStep;
    using engine::TextEdit;
    const QByteArray unit("uses Forms;\r\nvar Q: TADOQuery;\r\n");
    FileStamp stamp;
    ChangeSet changes;
    const size_t f = changes.addFile(QStringLiteral("/p/U.pas"), unit, &stamp, false);
    const TextEdit declaration{20, 9, "TBexarinthQuery"};
    // A field declaration whose class names the unit put in.
    changes.addEdit(f, {10, 0, ", BexarinthUnit"}, EditStep::UsesClause);
    changes.addEdit(f, declaration, EditStep::Component);
    changes.addEdit(f, declaration, EditStep::Reference);
    QVERIFY(changes.planned(f, EditStep::UsesClause));
    QVERIFY(!changes.planned(f, EditStep::UnitDrop));
    QCOMPARE(changes.editsBesides(f, EditStep::UsesClause),
             (std::vector<TextEdit>{declaration, declaration}));
    changes.finish();
    QCOMPARE(changes.files()[f].edits.size(), size_t(2));
    QCOMPARE(engine::newBytes(changes.files()[f]),
             QByteArray("uses Forms, BexarinthUnit;\r\nvar Q: TBexarinthQuery;\r\n"));
    changes.removeEdits(f, EditStep::UsesClause);
    QCOMPARE(changes.files()[f].edits, (std::vector<TextEdit>{declaration}));
    QCOMPARE(changes.files()[f].edits.front().step, EditStep::Component);
}

QTEST_GUILESS_MAIN(TestChangeSet)
#include "test_changeset.moc"
