#pragma once

// The one reader of a Pascal source file's uses clauses, and where
// BexarinthUnit goes in them. The component upgrade and the rewrite of all
// references both place the unit through unitReferenceEdit.

#include "engine/changes/leftreason.h"
#include "engine/changes/rules.h"
#include "engine/changes/textedit.h"
#include "engine/changes/upgrademap.h"
#include "engine/pascal/references.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <vector>

namespace engine {

// Adding BexarinthUnit to a Pascal source file.
struct UnitReferenceEdit {
    enum Outcome {
        Added,         // edits add it (and, when it moves, take it out of the
                       // implementation's clause)
        AlreadyNamed,  // a clause of the file already names it where it counts
        NotWanted,     // an include file: the units that include it need it instead
        NoPlace,       // no uses clause and no place for one: a package, a unit
                       // without "interface", a clause without its ";"
        Uncertain,     // the place lies in a span that a double-byte reading disputes
        FromInclude,   // the clause would stand where an include directive brings text in
        Conditional,   // a clause names it only under a conditional directive
        NoHeading,     // no "unit", "program", "library" or "package" heading: a
                       // fragment that another file includes
        HidesOwnClass, // a clause names it after a unit of UnitPlacement::before,
                       // whose own class of the name it would hide
        Overlap,       // two different edits of the file would change the same
                       // bytes (allReferenceEdits): none is made
    };
    Outcome outcome = NoPlace;
    std::vector<TextEdit> edits; // with Added only
};

struct UnitPlacement {
    // Units that declare a class of one of the five names (an interposer or
    // an alias): in a clause that names one of them, BexarinthUnit goes just
    // before it, so that the project's class still hides the plain one.
    QList<QByteArray> before;
    // The offset of the first reference that needs the unit: when it stands
    // after "implementation", a clause of the implementation that names the
    // unit is enough.
    qsizetype firstReference = 0;
    // A unit file without a "unit" heading that begins with a uses clause
    // takes the unit there (the component upgrade's reading of a form unit);
    // otherwise it is a fragment (NoHeading).
    bool clauseWithoutHeading = false;
    // With a single-byte code page, no span of the file is disputed.
    CodePage codePage = CodePage::Unknown;
    // The units to place, in order; none means BexarinthUnit alone.
    QList<QByteArray> units;
    // For allReferenceEdits: the offset of the first include directive that
    // brings in rewritten references, or -1. The file then gets the units
    // (placement.units, with those of its own references) even without a
    // reference of its own, as a reference standing there would.
    qsizetype includedAt = -1;
};

// Where BexarinthUnit goes in a Pascal source file of the given kind:
// - a unit: each uses clause of its interface (one, or one in each branch of
//   a conditional directive) gets ", BexarinthUnit" before the ";" that
//   ends it (comments, directives and quoted file names inside the clause
//   are passed over), unless it names the unit already outside a
//   conditional directive. A unit without an interface uses clause gets
//   "uses BexarinthUnit;" on a line of its own after "interface". A unit
//   named only in the implementation's clause is enough when no reference
//   stands in the interface; otherwise it moves to the interface;
// - a program or library: the same with its one uses clause, or a new clause
//   after its heading;
// - a package: its own uses clause if it had one; packages name units in
//   "contains" and "requires" instead, so it gets none;
// - an include file: none.
UnitReferenceEdit unitReferenceEdit(QByteArrayView bytes, SourceKind kind,
                                    const UnitPlacement& placement = {});

// Everything the upgrade of all references changes in one Pascal source
// file: every rewritten reference, and the units of their classes' map
// entries (BexarinthUnit) when at least one was rewritten, or an include
// directive brings rewritten ones in (UnitPlacement::includedAt), and the
// file wants them. Normalized. A second call on the result
// answers nothing. *outcome, when given, gets the placement's outcome
// (Added when nothing needed the unit), or Overlap, with no edit, when two
// different edits would change the same bytes. *unitsPlaced, when given,
// gets the placement the units were placed by (placement with the units and
// the first reference of the file's rewritten references), when one was.
std::vector<TextEdit> allReferenceEdits(QByteArrayView bytes, SourceKind kind,
                                        const TUpgradeMap& map, const UnitPlacement& placement = {},
                                        UnitReferenceEdit::Outcome* outcome = nullptr,
                                        UnitPlacement* unitsPlaced = nullptr);

// Why unit cannot be placed, as a reason the reports put in words; empty for
// Added and AlreadyNamed.
LeftReason unitPlacementProblem(UnitReferenceEdit::Outcome outcome,
                                QByteArrayView unit = kUnitName);

// Taking the units a rule file drops out of a Pascal source file's uses
// clauses.
struct UnitDrop {
    std::vector<TextEdit> edits;
    // Each dropped unit that a clause names and that stays, with what keeps
    // it: the name the code still uses, or why the clause is left alone.
    struct Kept {
        QByteArray unit;
        LeftReason reason;
        // Kept because a conditional directive holds it, not because the
        // code needs it: whether it may go is left to the user.
        bool conditional = false;
    };
    std::vector<Kept> kept;
};

// The edits that take every unit of rules.dropUnits out of the uses clauses
// of a unit, program or library, each entry with the "," that joins it to its
// neighbour, or the whole clause when nothing else is left in it. Only where
// the code outside the clauses names none of the map's classes, none of
// rules.unmapped and none of the dropped units (as a qualifier): otherwise
// every dropped unit the clauses name is kept, with the first such name. A
// clause whose dropped entries stand under a conditional directive, or in
// text a double-byte reading disputes, keeps them. Should two of the edits
// change the same bytes, none is made, and every dropped unit is kept.
UnitDrop unitDropEdits(QByteArrayView bytes, SourceKind kind, const TUpgradeMap& map,
                       const Rules& rules, CodePage codePage = CodePage::Unknown);

// A text as the other steps of an upgrade plan to change it: its bytes as
// read and the edits planned on them, sorted (normalizeEdits).
struct PlannedText {
    QByteArrayView bytes;
    std::vector<TextEdit> edits;
};

// The same for a file the other steps change, decided on its bytes as read
// and the planned edits, without making them: a name a planned edit
// replaces keeps no unit, a name its new text puts in does, and the entries
// of a clause are those the planned uses-clause edits leave in it. The
// included texts (what the file's include directives bring in, each as
// planned) are the file's code too: a name there keeps the units, and a
// dropped unit their clauses name that would go leaves the file as it is
// (nothing dropped, nothing kept). Where a dropped entry meets units a planned
// uses-clause edit puts in, or one it takes out, the two are made as one:
// file.edits gets its uses-clause edits as the drop leaves them, and the
// answer's edits (EditStep::UnitDrop) go beside them.
UnitDrop unitDropEdits(PlannedText& file, SourceKind kind, const std::vector<PlannedText>& included,
                       const TUpgradeMap& map, const Rules& rules,
                       CodePage codePage = CodePage::Unknown);

// An include directive ({$I name}, {$INCLUDE name}, (*$I name*)) of a
// Pascal source file. "{$I+}" and "{$I-}" switch I/O checks and include
// nothing; nor does Free Pascal's "{$I %DATE%}", which inserts a value.
struct IncludeDirective {
    qsizetype offset = 0; // of the directive
    qsizetype length = 0;
    QByteArray name; // the file as written, without its quotes
    // It stands between "uses" and the ";" that ends the clause: the text it
    // brings in is part of the clause.
    bool inUsesClause = false;
};

// Every include directive of bytes, in order.
std::vector<IncludeDirective> includeDirectives(QByteArrayView bytes);

// The name of the unit a file declares ("unit Name;", dotted names whole),
// or empty.
QByteArray declaredUnitName(QByteArrayView bytes);

} // namespace engine
