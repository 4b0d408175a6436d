// The source files of one run: one walk of the folder, each file read once
// and handed to every step, its bytes kept only while a later step needs
// them.

#include "patternprojects.h"

#include "engine/changes/changeset.h"
#include "engine/text/codepage.h"
#include "project/displaytext.h"
#include "project/referencesearch.h"
#include "project/scan.h"
#include "project/sources.h"
#include "project/upgrade.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(PatternFiles)
Q_DECLARE_METATYPE(engine::CodePage)

namespace {

const QByteArray kForm = "object Form1: TForm1\r\n"
                         "  object Query1: TADOQuery\r\n"
                         "  end\r\n"
                         "end\r\n";
const QByteArray kUnit =
    "unit Unit1;\r\n\r\ninterface\r\n\r\nuses\r\n  Forms, ADODB;\r\n\r\n"
    "type\r\n  TForm1 = class(TForm)\r\n    Query1: TADOQuery;\r\n  end;\r\n\r\n"
    "implementation\r\n\r\nend.\r\n";
const QByteArray kOther = "unit Other;\r\n\r\ninterface\r\n\r\nuses\r\n  ADODB;\r\n\r\n"
                          "var\r\n  Q: TADOQuery;\r\n\r\nimplementation\r\n\r\nend.\r\n";

bool writeFiles(const QTemporaryDir& dir, const PatternFiles& files) {
    for (const auto& [name, bytes] : files) {
        QDir().mkpath(QFileInfo(dir.filePath(name)).path());
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return false;
    }
    return true;
}

// What a plan writes: each file's path and new bytes, in the order written,
// and the files it leaves.
QStringList planned(const project::UpgradePlan& plan, const QString& folder) {
    QStringList out;
    for (const engine::FileChange& change : plan.changes.files())
        out.append(project::relativePath(folder, change.path) + QLatin1Char('\n') +
                   QString::fromLatin1(engine::newBytes(change).toHex()));
    for (const project::UpgradePlan::Unclear& u : plan.unclear)
        out.append(QStringLiteral("left ") + u.path);
    return out;
}

} // namespace

class TestSources : public QObject {
    Q_OBJECT
private slots:
    void upgradeReadsEachFileOnce_data();
    void upgradeReadsEachFileOnce();
    void bytesKeptOnlyWhenAsked_data();
    void bytesKeptOnlyWhenAsked();
    void unitInAnotherCaseFromTheWalk();
    void codePageDecidedWithoutReadingAgain_data();
    void codePageDecidedWithoutReadingAgain();
    void stoppedWalkIsMadeAgain();
};

void TestSources::upgradeReadsEachFileOnce_data() {
    QTest::addColumn<PatternFiles>("before");
    QTest::addColumn<bool>("needsDetector");
    for (const PatternProject& p : patternProjects())
        QTest::newRow(p.name) << p.before << p.needsDetector;
}

// The scan, the plan and the search of all references through one store:
// every file is read from disk once, and the plan is the one two separate
// readings give.
void TestSources::upgradeReadsEachFileOnce() {
    QFETCH(PatternFiles, before);
    QFETCH(bool, needsDetector);
    if (needsDetector && !engine::hasCodePageDetector())
        QSKIP("Built without libuchardet: code pages are not detected");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFiles(dir, before));
    const QString folder = QDir::toNativeSeparators(dir.path());
    const engine::TUpgradeMap map;
    const engine::Rules rules;

    project::FormRecords apart;
    project::ScanFolder(folder, map, apart);
    project::UpgradePlan expected = project::PlanUpgrade(project::componentsToShow(apart), rules);
    project::AddAllReferences(expected, folder, map, engine::CodePage::Unknown, rules);

    project::SourceStore files(folder);
    files.keepBytes(true);
    project::FormRecords records;
    project::ScanFolder(files, map, records);
    project::UpgradePlan plan = project::PlanUpgrade(project::componentsToShow(records), rules);
    QVERIFY(project::AddAllReferences(plan, files, map, engine::CodePage::Unknown, rules));

    QCOMPARE(planned(plan, folder), planned(expected, folder));
    QCOMPARE(plan.references, expected.references);
    for (const qsizetype file : files.files(project::SourceStore::Files::PascalAndForms)) {
        if (files.timesRead(file) != 1)
            QFAIL(qPrintable(files.path(file) +
                             QStringLiteral(" read %1 times").arg(files.timesRead(file))));
    }
}

void TestSources::bytesKeptOnlyWhenAsked_data() {
    QTest::addColumn<bool>("keep");
    QTest::addColumn<bool>("search");
    QTest::addColumn<int>("unitReads"); // after the steps and one more read
    QTest::addColumn<int>("otherReads");
    // The scan alone keeps nothing in the store: its records hold what they
    // need, and a project of many forms holds each file once.
    QTest::newRow("scan") << false << false << 2 << 1;
    // Kept for the search, which reads them from the store.
    QTest::newRow("scan kept for the search") << true << false << 1 << 1;
    // Once searched, a file's bytes are let go.
    QTest::newRow("scan and search") << true << true << 2 << 2;
}

void TestSources::bytesKeptOnlyWhenAsked() {
    QFETCH(bool, keep);
    QFETCH(bool, search);
    QFETCH(int, unitReads);
    QFETCH(int, otherReads);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFiles(dir, {{QStringLiteral("Unit1.dfm"), kForm},
                             {QStringLiteral("Unit1.pas"), kUnit},
                             {QStringLiteral("Other.pas"), kOther}}));
    const engine::TUpgradeMap map;
    project::SourceStore files(dir.path());
    files.keepBytes(keep);
    project::FormRecords records;
    QVERIFY(project::ScanFolder(files, map, records));
    QCOMPARE(records.size(), size_t(1));
    if (search)
        QCOMPARE(project::FindReferences(files, map).filesSearched, qsizetype(3));
    const qsizetype unit = files.indexOf(dir.filePath(QStringLiteral("Unit1.pas")));
    const qsizetype other = files.indexOf(dir.filePath(QStringLiteral("Other.pas")));
    QVERIFY(unit >= 0 && other >= 0);
    QCOMPARE(files.read(unit).bytes, kUnit);
    QCOMPARE(files.read(other).bytes, kOther);
    QCOMPARE(files.timesRead(unit), unitReads);
    QCOMPARE(files.timesRead(other), otherReads);
}

// A unit spelt in another letter case is found in the walk's own listing
// and read once for the scan and the search.
void TestSources::unitInAnotherCaseFromTheWalk() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFiles(
        dir, {{QStringLiteral("Sub/Unit1.dfm"), kForm}, {QStringLiteral("Sub/UNIT1.PAS"), kUnit}}));
    const engine::TUpgradeMap map;
    project::SourceStore files(dir.path());
    files.keepBytes(true);
    project::FormRecords records;
    QVERIFY(project::ScanFolder(files, map, records));
    QCOMPARE(records.size(), size_t(1));
    if (records.front()->UnitLines.isEmpty())
        QSKIP("The file system finds no unit spelt in another case beside the form");
    QCOMPARE(records.front()->UnitLines.bytes(), kUnit);
    const project::ReferenceSearch found = project::FindReferences(files, map);
    QCOMPARE(found.filesSearched, qsizetype(2));
    const qsizetype unit = files.indexOf(dir.filePath(QStringLiteral("Sub/UNIT1.PAS")));
    QVERIFY(unit >= 0);
    QCOMPARE(files.timesRead(unit), 1);
}

void TestSources::codePageDecidedWithoutReadingAgain_data() {
    QTest::addColumn<QString>("project");
    QTest::addColumn<engine::CodePage>("page");
    // Decided single-byte: the disputed unit is read again one byte at a
    // time, from the bytes already read.
    QTest::newRow("western") << QStringLiteral("western") << engine::CodePage::SingleByte;
    QTest::newRow("gbk") << QStringLiteral("gbk") << engine::CodePage::DoubleByte;
}

void TestSources::codePageDecidedWithoutReadingAgain() {
    QFETCH(QString, project);
    QFETCH(engine::CodePage, page);
    if (!engine::hasCodePageDetector())
        QSKIP("Built without libuchardet: code pages are not detected");
    project::SourceStore files(QStringLiteral(ADO2B_FIXTURES_DIR "/codepages/") + project);
    const project::ReferenceSearch found = project::FindReferences(files, engine::TUpgradeMap());
    QCOMPARE(found.codePage, page);
    QCOMPARE(found.decidedFiles, qsizetype(1));
    for (const qsizetype file : files.files(project::SourceStore::Files::PascalAndForms))
        QCOMPARE(files.timesRead(file), 1);
}

// A walk that the step stops keeps nothing: the next step walks again and
// sees every file.
void TestSources::stoppedWalkIsMadeAgain() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFiles(dir, {{QStringLiteral("A/Unit1.dfm"), kForm},
                             {QStringLiteral("A/Unit1.pas"), kUnit},
                             {QStringLiteral("B/Other.pas"), kOther}}));
    project::SourceStore files(dir.path());
    int entries = 0;
    QVERIFY(!files.walk([&] { return ++entries < 2; }));
    QVERIFY(files.walk());
    QCOMPARE(files.files(project::SourceStore::Files::PascalAndForms).size(), size_t(3));
    QCOMPARE(files.files(project::SourceStore::Files::Forms).size(), size_t(1));
    QCOMPARE(files.files(project::SourceStore::Files::Pascal).size(), size_t(2));
}

QTEST_GUILESS_MAIN(TestSources)
#include "test_sources.moc"
