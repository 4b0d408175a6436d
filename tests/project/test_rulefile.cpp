// The rule file: what a valid one gives, and each fault refused with its
// place.

#include "common/manualexample.h"
#include "engine/pascal/references.h"
#include "engine/pascal/usesclause.h"
#include "project/rulefile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Each slot writes a rule file into a temporary folder and reads it back. QTest runs each slot
// ending in _data first, then runs the slot of the same name once per row it added.
class TestRuleFile : public QObject {
    Q_OBJECT
private slots:
    void readsMapAndRules();
    void defaultFile();
    void manualExample();
    void manualExampleKeepsWhatAdoDeclares_data();
    void manualExampleKeepsWhatAdoDeclares();
    void notChains_data();
    void notChains();
    void refused_data();
    void refused();
};

namespace {

// Writes text under name in dir and returns the full path. A failed open or a short write ends the
// whole run through qFatal, not just this one test, because no check after a missing file would
// mean anything.
QString writeRuleFile(const QTemporaryDir& dir, const QByteArray& text,
                      const QString& name = QStringLiteral("rules.toml")) {
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

} // namespace

void TestRuleFile::readsMapAndRules() {
    QTemporaryDir dir;
    const project::RuleSet set = project::ReadRuleFile(writeRuleFile(dir, R"(
[classes]
TADOCommand = "TBexarinthCommand"
TParameter = { target = "TBexarinthParam", unit = "Bexarinth.Params" }
tadoquery = { target = "TBexarinthSQL" }

[properties.TADOQuery]
remove = ["CursorType", "Font.Name"]
rename = { Parameters = "Params" }

[units]
drop = ["ADODB", "Data.Win.ADOInt"]
unmapped = ["TADO*", "TCustomADODataSet"]
)"));
    const engine::TUpgradeMap& map = set.map;
    // The five stay, in their order; a changed target keeps its place.
    QCOMPARE(map.count(), 7);
    QCOMPARE(map.value(1), QByteArray("TBexarinthSQL"));
    // The tadoquery entry gives no unit, so the entry keeps the unit it already had.
    QCOMPARE(map.unit(1), QByteArray("BexarinthUnit"));
    QCOMPARE(map.name(5), QByteArray("TADOCommand"));
    // TADOCommand is new and gives only a target, yet it gets the same unit as the built-in
    // entries.
    QCOMPARE(map.unit(5), QByteArray("BexarinthUnit"));
    // The lookup ignores letter case: "tparameter" finds TParameter, the seventh entry, at index
    // 6.
    QCOMPARE(map.IndexOfUpgradeClass("tparameter"), 6);
    QCOMPARE(map.unit(6), QByteArray("Bexarinth.Params"));
    // TParameter shares no more than "t" with the ADO classes.
    QCOMPARE(map.sharedPrefix(), QByteArrayView("t"));

    // The rules were written under [properties.TADOQuery] and are found here under "TAdoQuery", so
    // class names in property rules also ignore letter case.
    const engine::ClassRules* query = set.rules.forClass("TAdoQuery");
    QVERIFY(query);
    // "cursortype" matches "CursorType" from the remove list, so property names ignore case too.
    QCOMPARE(query->actionFor("cursortype"), engine::ClassRules::Remove);
    QCOMPARE(query->actionFor("Font.Name"), engine::ClassRules::Remove);
    QByteArray to;
    // For a rename, actionFor also writes the new name into the given QByteArray.
    QCOMPARE(query->actionFor("PARAMETERS", &to), engine::ClassRules::Rename);
    QCOMPARE(to, QByteArray("Params"));
    // Removing "Font.Name" leaves its parent "Font" at Keep: a dotted entry covers only that exact
    // path.
    QCOMPARE(query->actionFor("Font"), engine::ClassRules::Keep);
    // Both unit lists keep the order and spelling they had in the file.
    QCOMPARE(set.rules.dropUnits, QList<QByteArray>({"ADODB", "Data.Win.ADOInt"}));
    QCOMPARE(set.rules.unmapped, QList<QByteArray>({"TADO*", "TCustomADODataSet"}));
}

void TestRuleFile::defaultFile() {
    QTemporaryDir dir;
    // With no rule file in the folder, the path is empty and the map holds only the five built-in
    // classes.
    QVERIFY(project::LoadRules(dir.path()).path.isEmpty());
    QCOMPARE(project::LoadRules(dir.path()).map.count(), 5);
    // A file named kRuleFileName in the folder becomes the one LoadRules reads.
    const QString own = writeRuleFile(dir, "[units]\ndrop = [\"ADODB\"]\n", project::kRuleFileName);
    QCOMPARE(project::LoadRules(dir.path()).path, own);
    // A file given takes the place of the folder's own.
    const QString given = writeRuleFile(dir, "[classes]\nTADOCommand = \"TBexarinthCommand\"\n");
    const project::RuleSet set = project::LoadRules(dir.path(), given);
    QCOMPARE(set.path, given);
    // The folder's own file drops ADODB, but nothing is dropped here. This shows the given file
    // replaces the folder's file rather than being merged with it.
    QVERIFY(set.rules.dropUnits.isEmpty());
    // Six is the five built-in classes plus the given file's TADOCommand.
    QCOMPARE(set.map.count(), 6);
}

namespace {} // namespace

void TestRuleFile::manualExample() {
    // The complete example in the manual is a rule file this program takes.
    const QByteArray example = manualExampleText();
    // An empty text would mean the manual's example could not be found, and every check below
    // would then test nothing.
    QVERIFY(!example.isEmpty());
    QTemporaryDir dir;
    const project::RuleSet set = project::ReadRuleFile(writeRuleFile(dir, example));
    QCOMPARE(set.map.count(), 9);
    // Both ADODB and ADOInt are dropped by the manual's example; this list is also the premise of
    // the next test.
    QCOMPARE(set.rules.dropUnits, (QList<QByteArray>{"ADODB", "ADOInt"}));
    const engine::ClassRules* query = set.rules.forClass("TADOQuery");
    QVERIFY(query);
    QByteArray to;
    QCOMPARE(query->actionFor("parameters", &to), engine::ClassRules::Rename);
    QCOMPARE(to, QByteArray("Params"));
    QCOMPARE(query->actionFor("CursorType"), engine::ClassRules::Remove);
}

void TestRuleFile::manualExampleKeepsWhatAdoDeclares_data() {
    // Each row's code becomes the body of procedure Run in a unit whose interface uses SysUtils,
    // ADODB and ADOInt.
    QTest::addColumn<QByteArray>("code");   // the implementation's code of a unit using ADODB
    QTest::addColumn<QByteArray>("keeper"); // the name that keeps ADODB, or empty

    QTest::newRow("a data link dialog")
        << QByteArray("  S := PromptDataSource(0, S);") << QByteArray("PromptDataSource");
    QTest::newRow("the providers")
        << QByteArray("  GetProviderNames(Names);") << QByteArray("GetProviderNames");
    QTest::newRow("a data link file")
        << QByteArray("  S := PromptDataLinkFile(0, S);") << QByteArray("PromptDataLinkFile");
    QTest::newRow("an ADO object")
        << QByteArray("  V := CreateADOObject(CLSID);") << QByteArray("CreateADOObject");
    QTest::newRow("a cursor type")
        << QByteArray("  Q.CursorType := ctStatic;") << QByteArray("ctStatic");
    QTest::newRow("a lock type") << QByteArray("  Q.LockType := ltBatchOptimistic;")
                                 << QByteArray("ltBatchOptimistic");
    QTest::newRow("a command type")
        << QByteArray("  Q.CommandType := cmdStoredProc;") << QByteArray("cmdStoredProc");
    QTest::newRow("an isolation level")
        << QByteArray("  C.IsolationLevel := ilReadCommitted;") << QByteArray("ilReadCommitted");
    QTest::newRow("a parameter direction")
        << QByteArray("  P.Direction := pdOutput;") << QByteArray("pdOutput");
    QTest::newRow("an event's status")
        << QByteArray("  EventStatus := esCancel;") << QByteArray("esCancel");
    QTest::newRow("a set of execute options")
        << QByteArray("  Q.ExecuteOptions := [eoAsyncFetch];") << QByteArray("eoAsyncFetch");
    QTest::newRow("an ADOInt constant")
        << QByteArray("  if R.State = adStateOpen then Exit;") << QByteArray("adStateOpen");
    // A variable's type counts as a name too, not only calls and constants.
    QTest::newRow("a recordset") << QByteArray("  R: _Recordset;") << QByteArray("_Recordset");
    // Everyday code names none of them: the units go.
    QTest::newRow("plain code") << QByteArray(
                                       "  List.Add(AddressOf(Admin));\n  Cost := Total - Discount;")
                                << QByteArray();
}

// A unit whose code calls ADODB's own routines or uses its constants keeps
// ADODB under the manual's example, which drops it: dropped, it would no
// longer compile.
void TestRuleFile::manualExampleKeepsWhatAdoDeclares() {
    QFETCH(QByteArray, code);
    QFETCH(QByteArray, keeper);
    QTemporaryDir dir;
    const project::RuleSet set = project::ReadRuleFile(writeRuleFile(dir, manualExampleText()));
    // CRLF line ends and blank lines are used, so the uses clause sits as it does in an ordinary
    // unit file.
    const QByteArray unit = "unit Data;\r\n\r\ninterface\r\n\r\nuses\r\n  SysUtils, ADODB, "
                            "ADOInt;\r\n\r\nimplementation\r\n\r\nprocedure Run;\r\nbegin\r\n" +
                            code + "\r\nend;\r\n\r\nend.\r\n";
    const engine::UnitDrop drop =
        engine::unitDropEdits(unit, engine::SourceKind::Unit, set.map, set.rules);
    if (keeper.isEmpty()) {
        // When nothing keeps them, both units go out of the one uses clause in a single edit.
        QVERIFY(drop.kept.empty());
        QCOMPARE(drop.edits.size(), size_t(1));
    } else {
        QVERIFY(drop.edits.empty());
        // Once one name keeps ADODB, no edit is made at all, and both units are listed as kept;
        // ADODB comes first, with the reason that names the keeper.
        QCOMPARE(drop.kept.size(), size_t(2));
        QCOMPARE(drop.kept.front().unit, QByteArray("ADODB"));
        QCOMPARE(engine::englishText(drop.kept.front().reason), "it still names " + keeper);
    }
}

void TestRuleFile::notChains_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("className");
    QTest::addColumn<QByteArray>("target");

    // TADOCommand gets the target that the built-in TADOQuery already has. Two classes sharing one
    // target is not a chain, so the file is taken.
    QTest::newRow("two classes to one target")
        << QByteArray("[classes]\nTADOCommand = \"TBexarinthQuery\"\n") << QByteArray("TADOCommand")
        << QByteArray("TBexarinthQuery");
    // Once TADOQuery goes elsewhere, TBexarinthQuery is no target any more,
    // and may follow it (a project half upgraded by an older map).
    QTest::newRow("an old target follows its class")
        << QByteArray("[classes]\nTBexarinthQuery = \"TBexarinthSQL\"\n"
                      "TADOQuery = \"TBexarinthSQL\"\n")
        << QByteArray("TBexarinthQuery") << QByteArray("TBexarinthSQL");
}

// What looks like a chain and is none is taken.
void TestRuleFile::notChains() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, className);
    QFETCH(QByteArray, target);
    QTemporaryDir dir;
    const project::RuleSet set = project::ReadRuleFile(writeRuleFile(dir, text));
    // The class must be in the map, and the target it ends with must be exactly the one the file
    // wrote.
    const int k = set.map.IndexOfUpgradeClass(className);
    QVERIFY(k >= 0);
    QCOMPARE(set.map.value(k), target);
}

void TestRuleFile::refused_data() {
    QTest::addColumn<QByteArray>("text");
    // Line and column count from 1 and point to where the reader blames the fault. For example, in
    // the unknown-key row the column is 32, where "uni" starts after "TADOCommand = { target =
    // \"TB\", ".
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("message");

    QTest::newRow("unknown table") << QByteArray("[classes]\n\n[class]\n") << 3 << 2
                                   << "unknown key \"class\" in the rule file (classes, "
                                      "properties, units)";
    QTest::newRow("unknown key in a class entry")
        << QByteArray("[classes]\nTADOCommand = { target = \"TB\", uni = \"U\" }\n") << 2 << 32
        << "unknown key \"uni\" in a class entry (target, unit)";
    QTest::newRow("unknown key in property rules")
        << QByteArray("[properties.TADOQuery]\nremove = []\nrenames = {}\n") << 3 << 1
        << "unknown key \"renames\" in a class's property rules (remove, rename)";
    // Column 15 is the opening quote of the value, right after the 14 characters of "TADOCommand =
    // ".
    QTest::newRow("target not an identifier")
        << QByteArray("[classes]\nTADOCommand = \"TBexarinth Command\"\n") << 2 << 15
        << "the target class \"TBexarinth Command\" is not an identifier";
    QTest::newRow("class not an identifier")
        << QByteArray("[classes]\n\"TADO.Command\" = \"TB\"\n") << 2 << 1
        << "the class \"TADO.Command\" is not an identifier";
    QTest::newRow("a dotted target") << QByteArray("[classes]\nTADOCommand = \"Unit.TB\"\n") << 2
                                     << 15 << "the target class \"Unit.TB\" is not an identifier";
    // Column 39 is the opening quote of the unit's value, not the key "unit" at 32.
    QTest::newRow("unit not a name")
        << QByteArray("[classes]\nTADOCommand = { target = \"TB\", unit = \"Bex..Unit\" }\n") << 2
        << 39 << "the unit \"Bex..Unit\" is not a name (or dotted name)";
    QTest::newRow("target missing") << QByteArray("[classes]\nTADOCommand = { unit = \"U\" }\n")
                                    << 2 << 15 << "the entry of TADOCommand has no target";
    QTest::newRow("target of the wrong kind")
        << QByteArray("[classes]\nTADOCommand = 3\n") << 2 << 15 << "a class entry must be a table";
    QTest::newRow("remove not an array")
        << QByteArray("[properties.TADOQuery]\nremove = \"CursorType\"\n") << 2 << 10
        << "remove must be an array of strings";
    // Column 25 points at the bad element 12 itself, not at the array that holds it.
    QTest::newRow("a property that is no name")
        << QByteArray("[properties.TADOQuery]\nremove = [\"CursorType\", 12]\n") << 2 << 25
        << "the property must be a string";
    QTest::newRow("renamed to no name")
        << QByteArray("[properties.TADOQuery]\nrename = { Parameters = \"Params=\" }\n") << 2 << 25
        << "the new name \"Params=\" is not a name (or dotted name)";
    QTest::newRow("removed and renamed")
        << QByteArray("[properties.TADOQuery]\nremove = [\"Parameters\"]\n"
                      "rename = { parameters = \"Params\" }\n")
        << 1 << 1 << "parameters is both removed and renamed";
    // Column 13 is the class name inside the header, just after the 12 characters of
    // "[properties.".
    QTest::newRow("a class outside the map")
        << QByteArray("[properties.TADOCommand]\nremove = [\"CommandTimeout\"]\n") << 1 << 13
        << "TADOCommand is no class of the map; add it under [classes] first";
    QTest::newRow("drop not an array") << QByteArray("[units]\ndrop = \"ADODB\"\n") << 2 << 8
                                       << "drop must be an array of strings";
    // TADO* is accepted in readsMapAndRules while T*ADO is refused here, so a star in the middle
    // of a name fails.
    QTest::newRow("unmapped pattern") << QByteArray("[units]\nunmapped = [\"T*ADO\"]\n") << 2 << 13
                                      << "the name \"T*ADO\" is not an identifier";
    // A target that the map moves again: a chain, or a cycle.
    QTest::newRow("a target that is a built-in class")
        << QByteArray("[classes]\nTADOCommand = \"TADOQuery\"\n") << 2 << 15
        << "TADOCommand becomes TADOQuery, which the map moves too (to TBexarinthQuery)";
    // The message spells the built-in class as the map holds it, TAdoQuery, not as the file wrote
    // its target. The fault is placed at the key, column 1.
    QTest::newRow("a built-in target moved on")
        << QByteArray("[classes]\nTBexarinthQuery = \"TBexarinthSQL\"\n") << 2 << 1
        << "TBexarinthQuery is what TAdoQuery becomes";
    QTest::newRow("a built-in target moved on, in other letter case")
        << QByteArray("[classes]\nTADOCommand = \"TBexarinthCommand\"\n"
                      "tbexarinthtable = { target = \"TBexarinthGrid\" }\n")
        << 3 << 1 << "tbexarinthtable is what TAdoTable becomes";
    QTest::newRow("a chain of the file's own")
        << QByteArray("[classes]\nTADOCommand = \"TMyCommand\"\n"
                      "TMyCommand = { target = \"TBexarinthCommand\", unit = \"U\" }\n")
        << 2 << 15 << "TADOCommand becomes TMyCommand, which the map moves too";
    QTest::newRow("a cycle") << QByteArray("[classes]\nTADOQuery = \"TBexarinthQuery\"\n"
                                           "TBexarinthQuery = { target = \"TADOQuery\" }\n")
                             << 2 << 13
                             << "TADOQuery becomes TBexarinthQuery, which the map moves too (to "
                                "TADOQuery)";
    // Because case is ignored, tadocommand is TADOCommand itself: a class onto itself is treated
    // as a cycle of one step.
    QTest::newRow("a class onto itself")
        << QByteArray("[classes]\nTADOCommand = \"tadocommand\"\n") << 2 << 15
        << "TADOCommand becomes tadocommand, which the map moves too";
    QTest::newRow("a class given twice")
        << QByteArray("[classes]\nTADOCommand = \"TB\"\ntadocommand = \"TC\"\n") << 3 << 1
        << "the class tadocommand is given twice (as TADOCommand too)";
    // Named where the file gives it the second time, whatever order TOML keeps.
    QTest::newRow("a class given twice, the lower case first")
        << QByteArray("[classes]\ntadocommand = \"TC\"\nTADOCommand = \"TB\"\n") << 3 << 1
        << "the class TADOCommand is given twice (as tadocommand too)";
    // Column 22 is the lone "*", the second element, after "unmapped = [\"TADO*\", ".
    QTest::newRow("unmapped star alone") << QByteArray("[units]\nunmapped = [\"TADO*\", \"*\"]\n")
                                         << 2 << 22 << "the name \"*\" alone stands for every name";
    // The message comes from the TOML parser. The place, column 18, is where the unclosed string
    // meets the end of the line after "TB".
    QTest::newRow("not TOML") << QByteArray("[classes]\nTADOCommand = \"TB\n") << 2 << 18
                              << "Error while parsing string";
}

void TestRuleFile::refused() {
    QFETCH(QByteArray, text);
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(QString, message);

    QTemporaryDir dir;
    const QString path = writeRuleFile(dir, text);
    // ReadRuleFile must refuse by throwing RuleFileError. If it returns normally, the row fails as
    // "accepted".
    try {
        project::ReadRuleFile(path);
        QFAIL("accepted");
    } catch (const project::RuleFileError& e) {
        QCOMPARE(e.path(), path);
        // Comparing the pair makes one failure show both the line and the column that were found.
        QCOMPARE(std::make_pair(e.line(), e.column()),
                 std::make_pair(qsizetype(line), qsizetype(column)));
        // Only the start of the text is checked, since more may follow the message. QVERIFY2
        // prints the whole text when the check fails.
        QVERIFY2(e.text().startsWith(message), qPrintable(e.text()));
    }
}

// This expands to a main that runs every slot under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestRuleFile)
#include "test_rulefile.moc"
