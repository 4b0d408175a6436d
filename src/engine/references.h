#pragma once

// References to the five ADO classes in the code of a project, beyond the
// components of its forms: where they stand, what kind of use each is, and
// the edits that move them to the Bexarinth classes. Everything here reads
// bytes and answers values; nothing touches a file.

#include "engine/pascalreader.h"
#include "engine/textedit.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <vector>

namespace engine {

class TUpgradeMap;

// What a source file is, by its extension in any letter case.
enum class SourceKind {
    None,    // not a file this search reads
    Form,    // .dfm
    Unit,    // .pas
    Program, // .dpr (a program or a library)
    Package, // .dpk
    Include, // .inc
};
SourceKind sourceKindOf(const QString& path);
// .pas, .dpr, .dpk and .inc.
inline bool isPascalSource(SourceKind kind) {
    return kind != SourceKind::None && kind != SourceKind::Form;
}

// How a reference uses the class.
enum class ReferenceKind : quint8 {
    Field,       // the type of a field or a property of a class or record
    Variable,    // the type of a variable, global, local or inline
    Constant,    // the type of a typed constant
    Parameter,   // the type of a parameter
    Result,      // the type of a function's result
    ClassCall,   // TADOQuery.Create(nil), or any other TADOQuery.X
    Is,          // x is TADOQuery
    As,          // x as TADOQuery
    HardCast,    // TADOQuery(x)
    Inheritance, // class(TADOQuery)
    ArrayOf,     // array of TADOQuery
    Other,       // anything else: class of TADOQuery, TList<TADOQuery>, ...
    Uncertain,   // in a span that the two readings of a double-byte file dispute
    Inherited,   // a form file line "inherited Name: TADOQuery"
    Inline,      // a form file line "inline Name: TADOQuery"
};

// The kind as reports name it: "field", "variable", "constant", "parameter",
// "result", "class-call", "is", "as", "hard-cast", "inheritance", "array-of",
// "other", "uncertain", "inherited", "inline".
const char* referenceKindName(ReferenceKind kind);

// The kinds that compile against an upgraded component and misbehave when it
// runs: "as" raises, "is" is silently false, a hard cast and an inherited
// class treat a Bexarinth object as an ADO one.
bool misbehavesAtRunTime(ReferenceKind kind);

// One reference to one of the five classes.
struct Reference {
    qsizetype offset = 0;      // the class name's first byte
    qsizetype length = 0;      // the class name's length
    qsizetype replaceFrom = 0; // where the rewrite starts: a dropped "ADODB." qualifier's
                               // first byte, or offset
    qsizetype line = 0;        // 1-based line of offset (CR LF, CR and LF end lines)
    qsizetype column = 0;      // 1-based byte column of offset
    int classIndex = -1;       // the class's entry in the upgrade map
    ReferenceKind kind = ReferenceKind::Other;
    QByteArray text; // the class name as written

    // Whether the rewrite changes it: every kind but Uncertain.
    bool certain() const { return kind != ReferenceKind::Uncertain; }
};

struct PascalReferences {
    // In the order of their offsets. A reference whose bytes lie in a
    // disputed span is Uncertain, and so is a class name that only the
    // double-byte reading takes for code.
    std::vector<Reference> references;
    // Every span where the two readings disagree (see pascalreader.h).
    std::vector<ByteSpan> uncertainSpans;
};

// Every reference to the map's classes in the code of a Pascal source file:
// each identifier that names one of them in any letter case, also when
// qualified ("ADODB.TADOQuery", "Data.Win.ADODB.TADOQuery"), never inside a
// string, comment or directive.
PascalReferences findPascalReferences(QByteArrayView bytes, const TUpgradeMap& map);

// The lines of a text form file that name one of the map's classes and that
// the component upgrade leaves alone: "inherited Name: Class" and
// "inline Name: Class", each optionally followed by a creation-order index
// such as "[3]". offset and length are the class name's bytes.
std::vector<Reference> findFormReferences(QByteArrayView bytes, const TUpgradeMap& map);

// The edits that rewrite every certain reference to its target class as the
// map writes it (TBexarinthQuery), a dropped qualifier with it: only the
// class name's bytes and the qualifier's change.
std::vector<TextEdit> referenceEdits(const std::vector<Reference>& references,
                                     const TUpgradeMap& map);
// The same, finding the references of a Pascal source file first.
std::vector<TextEdit> referenceEdits(QByteArrayView bytes, const TUpgradeMap& map);
// The same for a text form file's "inherited" and "inline" lines.
std::vector<TextEdit> formReferenceEdits(QByteArrayView bytes, const TUpgradeMap& map);

// Adding BexarinthUnit to a Pascal source file for its rewritten references.
struct UnitReferenceEdit {
    enum Outcome {
        Added,        // edit adds it
        AlreadyNamed, // a uses clause of the file already names it
        NotWanted,    // an include file: the units that include it need it instead
        NoPlace,      // no uses clause and no place for one: a package, a unit
                      // without "interface", a clause without its ";"
        Uncertain,    // the place lies in a disputed span
    };
    Outcome outcome = NoPlace;
    TextEdit edit; // with Added only
};

// Where BexarinthUnit goes in a Pascal source file of the given kind:
// - a unit: its interface uses clause gets ", BexarinthUnit" before the ";"
//   that ends it (comments, directives and quoted file names inside the
//   clause are passed over), unless that clause or the implementation's uses
//   clause names it already. A unit without an interface uses clause gets
//   "uses BexarinthUnit;" on a line of its own after "interface";
// - a program or library: the same with its one uses clause, or a new clause
//   after its heading;
// - a package: its own uses clause if it had one; packages name units in
//   "contains" and "requires" instead, so it gets none;
// - an include file: none.
UnitReferenceEdit unitReferenceEdit(QByteArrayView bytes, SourceKind kind);

// Everything the upgrade of all references changes in one Pascal source
// file: every certain reference, and BexarinthUnit when at least one was
// rewritten and the file wants it. Normalized. A second call on the result
// answers nothing.
std::vector<TextEdit> allReferenceEdits(QByteArrayView bytes, SourceKind kind,
                                        const TUpgradeMap& map);

} // namespace engine
