// The uses clause of a Pascal file decided once from every step's needs: the
// units the rule file drops taken out of a file whose other steps put units
// in (or move them) and rewrite its references, all decided on the file as
// read.

#include "engine/changes/rules.h"
#include "engine/changes/textedit.h"
#include "engine/changes/upgrademap.h"
#include "engine/pascal/usesclause.h"

#include <QTest>

using engine::EditStep;
using engine::TextEdit;

// Qt test object whose slots are run by QTest as a data-driven pair: the _data slot fills a table
// and the test slot runs once for each of its rows.
class TestUsesClause : public QObject {
    Q_OBJECT
private slots:
    void dropBesidePlannedEdits_data();
    void dropBesidePlannedEdits();
};

namespace {

// Builds a small unit with CRLF breaks: the interface uses clause, the code, then the
// implementation uses clause; an empty clause leaves a blank line. For example, unitText("uses
// ADODB;", "") gives "unit U;\r\ninterface\r\nuses ADODB;\r\nvar Q:
// TADOQuery;\r\nimplementation\r\n\r\nend.\r\n". The default code names TADOQuery, so the
// reference rewrite always has something to change.
QByteArray unitText(const QByteArray& interfaceUses, const QByteArray& implementationUses,
                    const QByteArray& code = "var Q: TADOQuery;") {
    return "unit U;\r\ninterface\r\n" + interfaceUses + "\r\n" + code + "\r\nimplementation\r\n" +
           implementationUses + "\r\nend.\r\n";
}

// Takes the edits by value because normalizeEdits may reorder them. Overlapping edits give a
// marker text rather than applied bytes, so QCOMPARE shows the overlap as a mismatch.
QByteArray edited(const QByteArray& bytes, std::vector<TextEdit> edits) {
    if (!engine::normalizeEdits(edits))
        return "<overlapping edits>";
    return engine::applyEdits(bytes, edits);
}

} // namespace

void TestUsesClause::dropBesidePlannedEdits_data() {
    QTest::addColumn<QByteArray>("unit");
    // Each entry of "before" goes into UnitPlacement::before, the units that the added unit must
    // come ahead of.
    QTest::addColumn<QList<QByteArray>>("before"); // units declaring own classes of the names
    QTest::addColumn<QByteArray>("expected");
    // The names of the units the drop kept, joined with no separator; empty when every dropped
    // unit went.
    QTest::addColumn<QByteArray>("kept");

    const QList<QByteArray> none;
    QTest::newRow("last entry, the unit put in before the \";\"")
        << unitText("uses Classes, ADODB;", "") << none
        << unitText("uses Classes, BexarinthUnit;", "", "var Q: TBexarinthQuery;") << QByteArray();
    QTest::newRow("last entry on a line of its own")
        << unitText("uses\r\n  Classes,\r\n  ADODB;", "") << none
        << unitText("uses\r\n  Classes,\r\n  BexarinthUnit;", "", "var Q: TBexarinthQuery;")
        << QByteArray();
    QTest::newRow("last entry before a comment")
        << unitText("uses Classes, ADODB { data };", "") << none
        << unitText("uses Classes, BexarinthUnit;", "", "var Q: TBexarinthQuery;") << QByteArray();
    QTest::newRow("the only entry")
        << unitText("uses ADODB;", "") << none
        << unitText("uses BexarinthUnit;", "", "var Q: TBexarinthQuery;") << QByteArray();
    QTest::newRow("first entry") << unitText("uses ADODB, Classes;", "") << none
                                 << unitText("uses Classes, BexarinthUnit;", "",
                                             "var Q: TBexarinthQuery;")
                                 << QByteArray();
    // MyADO is listed in "before", so BexarinthUnit goes ahead of it even though it follows the
    // dropped ADODB.
    QTest::newRow("the unit put in before an interposer that follows the dropped one")
        << unitText("uses Classes, ADODB, MyADO;", "") << QList<QByteArray>{"MyADO"}
        << unitText("uses Classes, BexarinthUnit, MyADO;", "", "var Q: TBexarinthQuery;")
        << QByteArray();
    QTest::newRow("the unit put in before an interposer, the dropped one last")
        << unitText("uses MyADO, ADODB;", "") << QList<QByteArray>{"MyADO"}
        << unitText("uses BexarinthUnit, MyADO;", "", "var Q: TBexarinthQuery;") << QByteArray();
    // The implementation clause holds only the dropped ADODB and the moved BexarinthUnit, so the
    // whole clause goes and its line is left blank.
    QTest::newRow("moved out of an implementation clause the drop empties")
        << unitText("uses Classes;", "uses ADODB, BexarinthUnit;") << none
        << unitText("uses Classes, BexarinthUnit;", "", "var Q: TBexarinthQuery;") << QByteArray();
    // ADODB and ADOInt are both dropped, so only DB stays in the implementation clause.
    QTest::newRow("moved out from between two dropped ones")
        << unitText("uses Classes;", "uses ADODB, BexarinthUnit, ADOInt, DB;") << none
        << unitText("uses Classes, BexarinthUnit;", "uses DB;", "var Q: TBexarinthQuery;")
        << QByteArray();
    QTest::newRow("moved out after a dropped one at the end")
        << unitText("uses Classes;", "uses DB, ADODB, BexarinthUnit;") << none
        << unitText("uses Classes, BexarinthUnit;", "uses DB;", "var Q: TBexarinthQuery;")
        << QByteArray();
    // TParameters is in rules.unmapped, so the code still needs ADODB: ADODB is kept and reported
    // while BexarinthUnit is added.
    QTest::newRow("a name of the rule file keeps them, the unit still put in")
        << unitText("uses Classes, ADODB;", "", "var Q: TADOQuery; P: TParameters;") << none
        << unitText("uses Classes, ADODB, BexarinthUnit;", "",
                    "var Q: TBexarinthQuery; P: TParameters;")
        << QByteArray("ADODB");
    // The drop keeps and reports ADODB here, because it stands inside the {$IFDEF}.
    QTest::newRow("under a conditional directive, the unit still put in")
        << unitText("uses Classes{$IFDEF X}, ADODB{$ENDIF};", "") << none
        << unitText("uses Classes{$IFDEF X}, ADODB{$ENDIF}, BexarinthUnit;", "",
                    "var Q: TBexarinthQuery;")
        << QByteArray("ADODB");
}

// The drop decided on the file as read, beside the planned edits of the
// reference rewrite and its uses clause, makes the bytes that making those
// edits first and dropping from the result would make.
void TestUsesClause::dropBesidePlannedEdits() {
    QFETCH(QByteArray, unit);
    QFETCH(QList<QByteArray>, before);
    QFETCH(QByteArray, expected);
    QFETCH(QByteArray, kept);

    // A default map and a rule file that drops two units and leaves TParameters unmapped.
    const engine::TUpgradeMap map;
    engine::Rules rules;
    rules.dropUnits = {"ADODB", "ADOInt"};
    rules.unmapped = {"TParameters"};
    engine::UnitPlacement placement;
    placement.before = before;
    // Plans the reference rewrite on the file as read; the drop is then decided beside these
    // edits, not on their result.
    engine::PlannedText file{
        unit, engine::allReferenceEdits(unit, engine::SourceKind::Unit, map, placement)};
    // Every row names TADOQuery, so there are always planned edits.
    QVERIFY(!file.edits.empty());
    const QByteArray planned = edited(unit, file.edits);

    engine::UnitDrop drop = engine::unitDropEdits(file, engine::SourceKind::Unit, {}, map, rules);
    // Every drop edit carries the UnitDrop step, which sets it apart from the planned edits.
    for (const TextEdit& e : drop.edits)
        QCOMPARE(e.step, EditStep::UnitDrop);
    std::vector<TextEdit> all = file.edits;
    // The planned edits and the drop edits are applied together to the original bytes; any overlap
    // between them fails the comparison.
    all.insert(all.end(), drop.edits.begin(), drop.edits.end());
    QCOMPARE(edited(unit, all), expected);
    QByteArray keptNames;
    for (const engine::UnitDrop::Kept& k : drop.kept)
        keptNames += k.unit;
    QCOMPARE(keptNames, kept);

    // The same as dropping from the text the planned edits make.
    const engine::UnitDrop after =
        engine::unitDropEdits(planned, engine::SourceKind::Unit, map, rules);
    QCOMPARE(edited(planned, after.edits), expected);
}

// The test runs without a GUI. The .moc include is needed because a Q_OBJECT class is declared in
// this .cpp.
QTEST_GUILESS_MAIN(TestUsesClause)
#include "test_usesclause.moc"
