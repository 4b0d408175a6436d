// Why something is left as it is: the kind each outcome of the unit's
// placement gives, and the English the command line prints for each kind,
// word for word as scripts and users have read it.

#include "engine/changes/leftreason.h"
#include "engine/pascal/usesclause.h"

#include <QTest>

using engine::LeftReason;
using Kind = engine::LeftReason::Kind;
using Outcome = engine::UnitReferenceEdit::Outcome;
// Registers LeftReason with Qt's meta-type system so englishText_data can hold it in a QTest
// column and englishText can take it back out with QFETCH.
Q_DECLARE_METATYPE(LeftReason)

class TestLeftReason : public QObject {
    Q_OBJECT
private slots:
    void placement_data();
    void placement();
    void englishText_data();
    void englishText();
};

// Pairs each UnitReferenceEdit::Outcome with the LeftReason kind unitPlacementProblem must give
// for it. Both columns are stored as int, so the two enums need no meta-type of their own.
void TestLeftReason::placement_data() {
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("kind");
    // The two outcomes where the unit is in place are no problem at all, so they give Kind::None
    // and an empty reason.
    QTest::newRow("added") << int(Outcome::Added) << int(Kind::None);
    QTest::newRow("already named") << int(Outcome::AlreadyNamed) << int(Kind::None);
    // NotWanted is the outcome for an include file, so its reason is IncludeHoldsReferences rather
    // than a kind with "Wanted" in its name.
    QTest::newRow("include file") << int(Outcome::NotWanted) << int(Kind::IncludeHoldsReferences);
    QTest::newRow("no place") << int(Outcome::NoPlace) << int(Kind::NoUsesClause);
    QTest::newRow("uncertain") << int(Outcome::Uncertain) << int(Kind::UsesClauseUncertain);
    QTest::newRow("from include") << int(Outcome::FromInclude) << int(Kind::UsesClauseFromInclude);
    QTest::newRow("conditional") << int(Outcome::Conditional) << int(Kind::UnitOnlyConditional);
    QTest::newRow("hides own class") << int(Outcome::HidesOwnClass) << int(Kind::UnitHidesOwnClass);
    // NoHeading, a text with no unit heading, maps to FragmentHoldsReferences.
    QTest::newRow("no heading") << int(Outcome::NoHeading) << int(Kind::FragmentHoldsReferences);
}

// Runs unitPlacementProblem on each outcome with one fixed unit name, then checks the kind, checks
// that emptiness matches, and checks that the name is carried along.
void TestLeftReason::placement() {
    QFETCH(int, outcome);
    QFETCH(int, kind);
    const LeftReason reason = engine::unitPlacementProblem(Outcome(outcome), "BexarinthStreams");
    QCOMPARE(int(reason.kind), kind);
    // isEmpty must be true exactly when the kind is None, in both directions. For example, Added
    // gives None and isEmpty is true, while NoPlace gives NoUsesClause and isEmpty is false.
    QCOMPARE(reason.isEmpty(), Kind(kind) == Kind::None);
    // The unit that cannot be placed goes with the reason, for every report.
    if (!reason.isEmpty())
        QCOMPARE(reason.name, QByteArray("BexarinthStreams"));
}

// Each row builds a LeftReason as {kind, name, third member} and gives the exact bytes englishText
// must return. Any change to a sentence, even to a single letter, fails here.
void TestLeftReason::englishText_data() {
    QTest::addColumn<LeftReason>("reason");
    QTest::addColumn<QByteArray>("text");
    const QByteArray unit = "BexarinthUnit";
    // A default LeftReason has kind None, and its text is empty bytes rather than a sentence.
    QTest::newRow("none") << LeftReason() << QByteArray();
    // The name closes the sentence after "need", which tells the reader which unit the including
    // files must name.
    QTest::newRow("include file")
        << LeftReason{Kind::IncludeHoldsReferences, unit, {}}
        << QByteArray("an include file holds references; the units that include it need "
                      "BexarinthUnit");
    QTest::newRow("fragment")
        << LeftReason{Kind::FragmentHoldsReferences, unit, {}}
        << QByteArray("a fragment without a unit heading holds references; the files that "
                      "include it need BexarinthUnit");
    QTest::newRow("included from nowhere")
        << LeftReason{Kind::IncludedFromNowhere, unit, {}}
        << QByteArray("no unit or program of the project includes it ({$I} or {$INCLUDE}) where "
                      "the tool can see; the files that include it need BexarinthUnit");
    // For this kind the name member holds a file path, and the path ends the sentence.
    QTest::newRow("included in a uses clause")
        << LeftReason{Kind::IncludedInUsesClause, "Units/Data.pas", {}}
        << QByteArray("it is included inside the uses clause of Units/Data.pas");
    // Here the path opens the sentence instead of closing it.
    QTest::newRow("includer takes no unit")
        << LeftReason{Kind::IncluderTakesNoUnit, "Units/Data.pas", {}}
        << QByteArray("Units/Data.pas includes it and cannot take the units its references need");
    QTest::newRow("no uses clause") << LeftReason{Kind::NoUsesClause, "BexarinthStreams", {}}
                                    << QByteArray("no uses clause can take BexarinthStreams");
    // The name is set but does not appear: for this kind and the next, the sentence is fixed by
    // the kind alone.
    QTest::newRow("uncertain clause")
        << LeftReason{Kind::UsesClauseUncertain, unit, {}}
        << QByteArray("the uses clause lies in text that a double-byte code page reads otherwise");
    QTest::newRow("clause from include")
        << LeftReason{Kind::UsesClauseFromInclude, unit, {}}
        << QByteArray("the interface uses clause comes from an include file");
    // The name opens this sentence and the next one.
    QTest::newRow("conditional") << LeftReason{Kind::UnitOnlyConditional, unit, {}}
                                 << QByteArray("BexarinthUnit is named only under a conditional "
                                               "directive");
    QTest::newRow("hides own class")
        << LeftReason{Kind::UnitHidesOwnClass, unit, {}}
        << QByteArray("BexarinthUnit is named after a unit that declares its own class of an ADO "
                      "name, which it would hide");
    // Name and third member are both empty: these kinds read nothing from the reason.
    QTest::newRow("overloads")
        << LeftReason{Kind::OverloadsCollide, {}, {}}
        << QByteArray("two overloads of a routine would become one (one for an ADO class beside "
                      "one for its Bexarinth class)");
    QTest::newRow("form not named .dfm")
        << LeftReason{Kind::FormNotNamedDfm, {}, {}}
        << QByteArray("a form file that the scan does not read (one not named .dfm) names ADO "
                      "classes; name it .dfm and scan again");
    // The third member is copied verbatim into the parentheses in the middle of the sentence.
    QTest::newRow("binary form not read")
        << LeftReason{Kind::BinaryFormNotRead, {}, "unknown value type 99 at byte 40"}
        << QByteArray("a binary form file whose stream is not understood (unknown value type 99 "
                      "at byte 40) names ADO classes; save it as text and scan again");
    QTest::newRow("text form not read")
        << LeftReason{Kind::TextFormNotRead, {}, "line 3, column 5: a value expected"}
        << QByteArray("a form file that Delphi's form reader would refuse too (line 3, column 5: "
                      "a value expected) names ADO classes; correct it and scan again");
    // The third member follows "reading the new bytes back, " unchanged. This row's text itself
    // begins with "the new bytes", so those words appear twice in the result.
    QTest::newRow("not read back")
        << LeftReason{Kind::NotReadBack, {}, "the new bytes do not read as a form: line 2"}
        << QByteArray("not written, nor any file upgraded with it: reading the new bytes back, the "
                      "new bytes do not read as a form: line 2");
    QTest::newRow("unit of such a form")
        << LeftReason{Kind::FormOfUnitNotRead, {}, {}}
        << QByteArray("its form file is one that the scan does not read (one it does not "
                      "understand, or one not named .dfm) and names ADO classes");
    // The name is a class name here, not a unit.
    QTest::newRow("still named") << LeftReason{Kind::StillNamed, "TADOBlobStream", {}}
                                 << QByteArray("it still names TADOBlobStream");
    QTest::newRow("conditional in clause")
        << LeftReason{Kind::ConditionalInClause, {}, {}}
        << QByteArray("its uses clause holds a conditional directive there");
}

// QCOMPARE on QByteArray compares byte for byte, so spacing and punctuation must match too.
void TestLeftReason::englishText() {
    QFETCH(LeftReason, reason);
    QFETCH(QByteArray, text);
    QCOMPARE(engine::englishText(reason), text);
}

// QTEST_GUILESS_MAIN builds main() on QCoreApplication, and the .moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestLeftReason)
#include "test_leftreason.moc"
