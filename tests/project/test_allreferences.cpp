// The rewrite of all references over small projects, one per pattern a
// Delphi shop writes (patternprojects.h): each judged by what its files hold
// afterwards, and by the files left as they were with a reason.

#include "patternprojects.h"

#include "engine/changes/changeset.h"
#include "engine/text/codepage.h"
#include "project/scan.h"
#include "project/upgrade.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

// Registering PatternFiles as a meta-type lets QTest columns and QFETCH carry it.
Q_DECLARE_METATYPE(PatternFiles)

class TestAllReferences : public QObject {
    Q_OBJECT
private slots:
    void patterns_data();
    void patterns();
    void includes_data();
    void includes();
    void includedTextKeepsDroppedUnit_data();
    void includedTextKeepsDroppedUnit();
    void dropBesideOtherSteps_data();
    void dropBesideOtherSteps();
};

// One row per pattern project, named after the project. The left column lists the files expected
// among the unclear ones, in order.
void TestAllReferences::patterns_data() {
    QTest::addColumn<PatternFiles>("before");
    QTest::addColumn<PatternFiles>("after");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<bool>("needsDetector");
    for (const PatternProject& p : patternProjects())
        QTest::newRow(p.name) << p.before << p.after << p.left << p.needsDetector;
}

// Writes each project's files flat into a temporary folder, then runs, in order: scan, plan, add
// all references, plan uses clauses. Afterwards it compares the unclear files and every file's
// resulting bytes.
void TestAllReferences::patterns() {
    QFETCH(PatternFiles, before);
    QFETCH(PatternFiles, after);
    QFETCH(QStringList, left);
    QFETCH(bool, needsDetector);
    // Rows that need code-page detection are skipped when the build has no detector.
    if (needsDetector && !engine::hasCodePageDetector())
        QSKIP("Built without libuchardet: code pages are not detected");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Files are written straight into the folder; unlike includes, no subfolders are created, so
    // these names must not contain folders.
    for (const auto& [name, bytes] : before) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Native separators are used because plan entries are looked up below as this folder plus the
    // native separator plus the file name.
    const QString folder = QDir::toNativeSeparators(dir.path());
    // Every step gets a default-constructed map and default Rules.
    const engine::TUpgradeMap map;
    project::FormRecords records;
    project::ScanFolder(folder, map, records);
    project::UpgradePlan plan =
        project::PlanUpgrade(project::componentsToShow(records), engine::Rules());
    // Passing CodePage::Unknown leaves the code page to be worked out per file.
    project::AddAllReferences(plan, folder, map, engine::CodePage::Unknown, engine::Rules());
    project::PlanUsesClauses(plan, map, engine::Rules());

    QStringList named;
    // Each unclear file must give a non-empty reason, and the paths must match left in the same
    // order.
    for (const project::UpgradePlan::Unclear& u : plan.unclear) {
        named.append(u.path);
        QVERIFY(!u.reason.isEmpty());
    }
    QCOMPARE(named, left);
    // Every file reads as the row says: changed as given, or as it was.
    for (const auto& [name, bytes] : before) {
        QByteArray expected = bytes;
        for (const auto& [changedName, changed] : after) {
            if (changedName == name)
                expected = changed;
        }
        // indexOf gives −1 when the plan has no entry for the file; that case counts as the file
        // left as it was.
        const qsizetype entry = plan.changes.indexOf(folder + QDir::separator() + name);
        const QByteArray got =
            entry < 0 ? bytes : engine::newBytes(plan.changes.files()[size_t(entry)]);
        QCOMPARE(got, expected);
    }
}

using Kind = engine::LeftReason::Kind;
using LeftFiles = QList<QPair<QString, int>>; // path, reason kind
Q_DECLARE_METATYPE(LeftFiles)

void TestAllReferences::includes_data() {
    // Files not listed here must come out byte for byte as before.
    QTest::addColumn<PatternFiles>("before");
    QTest::addColumn<PatternFiles>("after"); // the files that change, as they must read
    QTest::addColumn<LeftFiles>("left");
    // The relative paths of all changed files, sorted, or an empty list when nothing changes.
    QTest::addColumn<QStringList>("together"); // files written in one group

    // The same two fields before and after mapping, shared by the rows that include them.
    const QByteArray fields = patternLines({"    Conn: TADOConnection;", "    Q: TADOQuery;"});
    const QByteArray fieldsAfter =
        patternLines({"    Conn: TBexarinthConnection;", "    Q: TBexarinthQuery;"});
    // Builds a unit whose class body is just the given include directive, with the given uses line
    // in its interface.
    auto unit = [](const char* name, const char* uses, const char* include) {
        return patternLines({QByteArray("unit ") + name + ";", "interface", uses, "type",
                             QByteArray("  T") + name + " = class", include, "  end;",
                             "implementation", "end."});
    };
    // The include file sits in another folder and is named once with backslashes and once quoted
    // with forward slashes. Both includers gain the new unit, the include file's fields are
    // rewritten, and all three files form one group.
    QTest::newRow("fields included by two units in another folder")
        << PatternFiles{{"Inc/Fields.inc", fields},
                        {"Units/A.pas",
                         unit("A", "uses Classes, ADODB;", "{$I ..\\Inc\\Fields.inc}")},
                        {"Units/B.pas", unit("B", "uses ADODB;", "{$INCLUDE '../Inc/Fields.inc'}")}}
        << PatternFiles{{"Inc/Fields.inc", fieldsAfter},
                        {"Units/A.pas", unit("A", "uses Classes, ADODB, BexarinthUnit;",
                                             "{$I ..\\Inc\\Fields.inc}")},
                        {"Units/B.pas",
                         unit("B", "uses ADODB, BexarinthUnit;", "{$INCLUDE '../Inc/Fields.inc'}")}}
        << LeftFiles() << QStringList{"Inc/Fields.inc", "Units/A.pas", "Units/B.pas"};
    // The directive's name differs in letter case from the file and uses the (*$i*) form; it must
    // still find Common.inc.
    QTest::newRow("named in another letter case, (*$I*)")
        << PatternFiles{{"Common.inc", fields},
                        {"A.pas", unit("A", "uses ADODB;", "(*$i COMMON.INC*)")}}
        << PatternFiles{{"Common.inc", fieldsAfter},
                        {"A.pas", unit("A", "uses ADODB, BexarinthUnit;", "(*$i COMMON.INC*)")}}
        << LeftFiles() << QStringList{"A.pas", "Common.inc"};
    // Delphi gives a name without an extension ".pas"; the I/O switch
    // {$I-} includes nothing.
    QTest::newRow("a fragment named without its extension")
        << PatternFiles{{"Shared.pas",
                         patternLines({"procedure Shared(Q: TADOQuery);", "begin", "end;"})},
                        {"Shared.inc", fields},
                        {"User.pas",
                         patternLines({"unit User;", "interface", "uses ADODB;", "implementation",
                                       "{$I-}", "{$I Shared}", "end."})}}
        << PatternFiles{{"Shared.pas",
                         patternLines({"procedure Shared(Q: TBexarinthQuery);", "begin", "end;"})},
                        {"User.pas",
                         patternLines({"unit User;", "interface", "uses ADODB, BexarinthUnit;",
                                       "implementation", "{$I-}", "{$I Shared}", "end."})}}
        << LeftFiles{{"Shared.inc", int(Kind::IncludedFromNowhere)}}
        << QStringList{"Shared.pas", "User.pas"};
    // A.pas includes a file that does not exist, so Common.inc is included by nothing and left.
    // A.pas itself holds no reference and stays unchanged.
    QTest::newRow("included from nowhere")
        << PatternFiles{{"Common.inc", fields},
                        {"A.pas", unit("A", "uses ADODB;", "{$I Other.inc}")}}
        << PatternFiles() << LeftFiles{{"Common.inc", int(Kind::IncludedFromNowhere)}}
        << QStringList();
    // Text that continues a uses clause cannot be rewritten on its own, so the include file is
    // left and nothing changes.
    QTest::newRow("included inside a uses clause")
        << PatternFiles{{"Rest.inc", patternLines({"ADODB;", "var Q: TADOQuery;"})},
                        {"A.pas",
                         patternLines({"unit A;", "interface", "uses Classes, {$I Rest.inc}",
                                       "implementation", "end."})}}
        << PatternFiles() << LeftFiles{{"Rest.inc", int(Kind::IncludedInUsesClause)}}
        << QStringList();
    // One includer cannot take BexarinthUnit: the include file is left, and
    // so the other includer needs nothing.
    QTest::newRow("an includer that cannot take the unit")
        << PatternFiles{{"Common.inc", fields},
                        {"A.pas", unit("A", "uses ADODB{$IFDEF X}, BexarinthUnit{$ENDIF};",
                                       "{$I Common.inc}")},
                        {"B.pas", unit("B", "uses ADODB;", "{$I Common.inc}")}}
        << PatternFiles() << LeftFiles{{"Common.inc", int(Kind::IncluderTakesNoUnit)}}
        << QStringList();
    // The including unit is left for its form file, which the scan does
    // not read: the include file with it.
    QTest::newRow("an includer left for its form file")
        << PatternFiles{{"Common.inc", fields},
                        {"ORDERS.DFM", patternLines({"object OrdersForm: TOrdersForm",
                                                     "  object qry: TADOQuery", "  end", "end"})},
                        {"ORDERS.PAS",
                         patternLines({"unit Orders;", "interface", "uses Forms, ADODB;", "type",
                                       "  TOrdersForm = class(TForm)", "    qry: TADOQuery;",
                                       "{$I Common.inc}", "  end;", "implementation", "end."})}}
        << PatternFiles()
        << LeftFiles{{"Common.inc", int(Kind::IncluderTakesNoUnit)},
                     {"ORDERS.DFM", int(Kind::FormNotNamedDfm)},
                     {"ORDERS.PAS", int(Kind::FormOfUnitNotRead)}}
        << QStringList();
    // Beside the including unit first, then the folders the project names:
    // the .dpr's own and its .dproj's search path.
    QTest::newRow("found through the .dproj's search path")
        << PatternFiles{{"Project.dpr",
                         patternLines(
                             {"program Project;", "uses A in 'Units\\A.pas';", "begin", "end."})},
                        {"Project.dproj", patternLines({"<Project>", "<PropertyGroup>",
                                                        "<DCC_UnitSearchPath>$(BDS)\\lib;Common;$("
                                                        "DCC_UnitSearchPath)</DCC_UnitSearchPath>",
                                                        "</PropertyGroup>", "</Project>"})},
                        {"Common/Fields.inc", fields},
                        {"Units/A.pas", unit("A", "uses ADODB;", "{$I Fields.inc}")}}
        << PatternFiles{{"Common/Fields.inc", fieldsAfter},
                        {"Units/A.pas", unit("A", "uses ADODB, BexarinthUnit;", "{$I Fields.inc}")}}
        << LeftFiles() << QStringList{"Common/Fields.inc", "Units/A.pas"};
    // The unit of an upgraded form: the include file joins the form's group.
    QTest::newRow("included by a form's unit")
        << PatternFiles{{"Main.dfm", patternLines({"object MainForm: TMainForm",
                                                   "  object qry: TADOQuery", "  end", "end"})},
                        {"Main.pas",
                         patternLines({"unit Main;", "interface", "uses Forms;", "type",
                                       "  TMainForm = class(TForm)", "    qry: TADOQuery;",
                                       "{$I Extra.inc}", "  end;", "implementation", "end."})},
                        {"Extra.inc", patternLines({"    tbl: TADOTable;"})}}
        << PatternFiles{{"Main.dfm",
                         patternLines({"object MainForm: TMainForm",
                                       "  object qry: TBexarinthQuery", "  end", "end"})},
                        {"Main.pas",
                         patternLines({"unit Main;", "interface", "uses Forms, BexarinthUnit;",
                                       "type", "  TMainForm = class(TForm)",
                                       "    qry: TBexarinthQuery;", "{$I Extra.inc}", "  end;",
                                       "implementation", "end."})},
                        {"Extra.inc", patternLines({"    tbl: TBexarinthTable;"})}}
        << LeftFiles() << QStringList{"Extra.inc", "Main.dfm", "Main.pas"};
}

// Include files migrated with the units and programs that include them,
// over small projects: what every file holds afterwards, which files are
// left with which reason, and which are written all or none.
void TestAllReferences::includes() {
    // Writes each file under its relative path, runs the same steps as patterns plus
    // CheckReadBack, then checks the unclear files with their reason kinds, every file's bytes,
    // and the grouping of the changed files.
    QFETCH(PatternFiles, before);
    QFETCH(PatternFiles, after);
    QFETCH(LeftFiles, left);
    QFETCH(QStringList, together);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const auto& [name, bytes] : before) {
        // mkpath creates subfolders such as Inc and Units before their files are written.
        QVERIFY(QDir(dir.path()).mkpath(QFileInfo(dir.filePath(name)).path()));
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    const QString folder = QDir::toNativeSeparators(dir.path());
    const engine::TUpgradeMap map;
    project::FormRecords records;
    project::ScanFolder(folder, map, records);
    project::UpgradePlan plan =
        project::PlanUpgrade(project::componentsToShow(records), engine::Rules());
    // Unlike in patterns, adding all references must report success for every row.
    QVERIFY(
        project::AddAllReferences(plan, folder, map, engine::CodePage::Unknown, engine::Rules()));
    project::PlanUsesClauses(plan, map, engine::Rules());
    // The read-back check runs after all planning, so it sees the final edits.
    project::CheckReadBack(plan, folder);

    LeftFiles named;
    for (const project::UpgradePlan::Unclear& u : plan.unclear)
        named.append({u.path, int(u.reason.kind)});
    QCOMPARE(named, left);
    for (const auto& [name, bytes] : before) {
        QByteArray expected = bytes;
        for (const auto& [changedName, changed] : after) {
            if (changedName == name)
                expected = changed;
        }
        // The entry is looked up by the native form of the file's full path, for example the
        // temporary folder plus Units and A.pas.
        const qsizetype entry = plan.changes.indexOf(QDir::toNativeSeparators(dir.filePath(name)));
        const QByteArray got =
            entry < 0 ? bytes : engine::newBytes(plan.changes.files()[size_t(entry)]);
        QCOMPARE(got, expected);
    }
    // The files that change are one group.
    QStringList grouped;
    // Only files with edits count. The first group holding any sets grouped; a later group with
    // edited files fails and is named in the message. Sorting makes the order within the group
    // irrelevant.
    for (const std::vector<size_t>& group : plan.changes.groups()) {
        QStringList files;
        for (const size_t f : group) {
            if (!plan.changes.files()[f].edits.empty())
                files.append(QDir(dir.path())
                                 .relativeFilePath(
                                     QDir::fromNativeSeparators(plan.changes.files()[f].path)));
        }
        if (!files.isEmpty() && grouped.isEmpty()) {
            files.sort();
            grouped = files;
        } else {
            QVERIFY2(files.isEmpty(), qPrintable(files.join(QLatin1Char(' '))));
        }
    }
    // Rows where nothing changes expect no group at all.
    QCOMPARE(grouped, together);
}

// included is the include file's text, and uses is the including unit's clause afterwards. kept
// says whether the dropped unit must be recorded as kept.
void TestAllReferences::includedTextKeepsDroppedUnit_data() {
    QTest::addColumn<QByteArray>("included");
    QTest::addColumn<QByteArray>("uses"); // the including unit's clause afterwards
    QTest::addColumn<bool>("kept");
    // With only mapped classes included, the dropped unit goes and the new unit follows Classes.
    // With TParameters, which the rules list as unmapped, the dropped unit stays.
    QTest::newRow("only mapped classes")
        << QByteArray("    Q: TADOQuery;") << QByteArray("uses Classes, BexarinthUnit;") << false;
    QTest::newRow("a name the dropped unit declares")
        << QByteArray("    Q: TADOQuery;\r\n    P: TParameters;")
        << QByteArray("uses Classes, ADODB, BexarinthUnit;") << true;
}

// A unit the rule file drops stays where the text an include directive
// brings in still names what it declares: the compiler reads that text as
// the including unit's own.
void TestAllReferences::includedTextKeepsDroppedUnit() {
    QFETCH(QByteArray, included);
    QFETCH(QByteArray, uses);
    QFETCH(bool, kept);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray unit =
        patternLines({"unit A;", "interface", "uses Classes, ADODB;", "type", "  TA = class",
                      "{$I Fields.inc}", "  end;", "implementation", "end."});
    // A line break is appended to the include file's text, so its last line ends like the others.
    for (const auto& [name, bytes] :
         PatternFiles{{"A.pas", unit}, {"Fields.inc", included + "\r\n"}}) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    const QString folder = QDir::toNativeSeparators(dir.path());
    engine::Rules rules;
    // Two rules: the unit to drop and the class with no mapping.
    rules.dropUnits = {"ADODB"};
    rules.unmapped = {"TParameters"};
    const engine::TUpgradeMap map;
    // The plan starts empty with no scan; AddAllReferences alone must find A.pas and its include
    // in the folder.
    project::UpgradePlan plan;
    QVERIFY(project::AddAllReferences(plan, folder, map, engine::CodePage::Unknown, rules));
    project::PlanUsesClauses(plan, map, rules);
    QVERIFY(plan.unclear.empty());
    const qsizetype entry = plan.changes.indexOf(dir.filePath(QStringLiteral("A.pas")));
    QVERIFY(entry >= 0);
    QByteArray expected = unit;
    // Only the uses line of A.pas is expected to change; its include directive and the rest stay
    // as written.
    expected.replace("uses Classes, ADODB;", uses);
    QCOMPARE(engine::newBytes(plan.changes.files()[size_t(entry)]), expected);
    // keptUnits holds one entry exactly when the included text still names something the dropped
    // unit declares.
    QCOMPARE(plan.keptUnits.size(), size_t(kept ? 1 : 0));
}

void TestAllReferences::dropBesideOtherSteps_data() {
    QTest::addColumn<QByteArray>("uses");     // the unit's interface clause
    QTest::addColumn<QByteArray>("expected"); // the clause afterwards
    // In a clause spread over lines, the dropped unit is the last entry, and the new unit takes
    // its place after Classes.
    QTest::newRow("dropped before the unit put in")
        << QByteArray("uses\r\n  Classes,\r\n  ADODB;")
        << QByteArray("uses\r\n  Classes,\r\n  BexarinthUnit;");
    // When the dropped unit comes first, the unit that stays moves to the front and the new unit
    // follows it.
    QTest::newRow("dropped after a unit that stays")
        << QByteArray("uses ADODB, Classes;") << QByteArray("uses Classes, BexarinthUnit;");
}

// The rule file's dropped unit leaves the plan's other edits as they are:
// each step's edits stay apart, tagged with their step, none spanning the
// code between the uses clause and the references, and the file reads back.
void TestAllReferences::dropBesideOtherSteps() {
    QFETCH(QByteArray, uses);
    QFETCH(QByteArray, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // One reference in the class body and the given uses clause, so the file carries both drop
    // edits and reference edits.
    const QByteArray unit = patternLines({"unit A;", "interface", uses, "type", "  TA = class",
                                          "    Q: TADOQuery;", "  end;", "implementation", "end."});
    QFile f(dir.filePath(QStringLiteral("A.pas")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(unit);
    f.close();
    const QString folder = QDir::toNativeSeparators(dir.path());
    engine::Rules rules;
    rules.dropUnits = {"ADODB"};
    const engine::TUpgradeMap map;
    project::UpgradePlan plan;
    QVERIFY(project::AddAllReferences(plan, folder, map, engine::CodePage::Unknown, rules));
    project::PlanUsesClauses(plan, map, rules);
    project::CheckReadBack(plan, folder);
    QVERIFY(plan.unclear.empty());
    QVERIFY(plan.keptUnits.empty());
    const qsizetype entry = plan.changes.indexOf(dir.filePath(QStringLiteral("A.pas")));
    QVERIFY(entry >= 0);
    const engine::FileChange& change = plan.changes.files()[size_t(entry)];
    // The file must carry at least one edit planned by the unit-drop step.
    QVERIFY(plan.changes.planned(size_t(entry), engine::EditStep::UnitDrop));
    // The one reference's offset. Every Reference edit must start exactly there, and every other
    // edit must end at or before the word type, that is, within the uses clause.
    const qsizetype reference = unit.indexOf("TADOQuery");
    for (const engine::TextEdit& e : change.edits) {
        if (e.step == engine::EditStep::Reference)
            QCOMPARE(e.offset, reference);
        else
            QVERIFY(e.offset + e.length <= unit.indexOf("type"));
    }
    QByteArray want = unit;
    // The expected text is the clause rewritten and the one reference renamed; nothing else in the
    // file differs.
    want.replace(uses, expected).replace("TADOQuery", "TBexarinthQuery");
    QCOMPARE(engine::newBytes(change), want);
}

QTEST_GUILESS_MAIN(TestAllReferences)
#include "test_allreferences.moc"
