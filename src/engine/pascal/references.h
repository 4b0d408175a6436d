#pragma once

// References to the five ADO classes in the code of a project, beyond the
// components of its forms: where they stand, what kind of use each is, and
// the edits that move them to the Bexarinth classes. Everything here reads
// bytes and answers values; nothing touches a file.

#include "engine/changes/changeset.h"
#include "engine/changes/textedit.h"
#include "engine/changes/upgrademap.h"
#include "engine/pascal/pascalreader.h"
#include "engine/text/codepage.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <vector>

namespace engine {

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
    Field,         // the type of a field or a property of a class or record
    Variable,      // the type of a variable, global, local or inline
    Constant,      // the type of a typed constant
    Parameter,     // the type of a parameter
    Result,        // the type of a function's result
    ClassCall,     // TADOQuery.Create(nil), or any other TADOQuery.X
    Is,            // x is TADOQuery
    As,            // x as TADOQuery
    HardCast,      // TADOQuery(x)
    Inheritance,   // class(TADOQuery)
    ArrayOf,       // array of TADOQuery
    Other,         // anything else: class of TADOQuery, TList<TADOQuery>, ...
    Uncertain,     // in a span that the two readings of a double-byte file dispute
    Inherited,     // a form file line "inherited Name: TADOQuery"
    Inline,        // a form file line "inline Name: TADOQuery"
    Declaration,   // the project's own class of the name: "TADOQuery = class(...)",
                   // "TADOQuery = ADODB.TADOQuery"
    ClassCompare,  // X.ClassType = TADOQuery
    InheritsFrom,  // X.InheritsFrom(TADOQuery)
    StringLiteral, // 'TADOQuery': a class looked up by its name at run time
};

// The kind as reports name it: "field", "variable", "constant", "parameter",
// "result", "class-call", "is", "as", "hard-cast", "inheritance", "array-of",
// "other", "uncertain", "inherited", "inline", "declaration", "class-compare",
// "inherits-from", "string".
const char* referenceKindName(ReferenceKind kind);

// The kinds that compile against an upgraded component and misbehave when it
// runs: "as" raises, "is", a ClassType comparison and InheritsFrom are
// silently false, a hard cast and an inherited class treat a Bexarinth object
// as an ADO one, and a class name in a string finds the ADO class or none.
bool misbehavesAtRunTime(ReferenceKind kind);

// One reference to one of the five classes.
struct Reference {
    qsizetype offset = 0; // the class name's first byte (inside the quotes of a string)
    qsizetype length = 0; // the class name's length
    // The "ADODB" (or "Data.Win.ADODB") that qualifies it and becomes
    // BexarinthUnit: its first byte and length; -1 and 0 for none.
    qsizetype qualifierOffset = -1;
    qsizetype qualifierLength = 0;
    qsizetype line = 0;   // 1-based line of offset (CR LF, CR and LF end lines)
    qsizetype column = 0; // 1-based byte column of offset
    int classIndex = -1;  // the class's entry in the upgrade map
    ReferenceKind kind = ReferenceKind::Other;
    QByteArray text; // the class name as written
    // In a form file, the index of the object whose class it names (in the
    // form reader's or the binary stream's list of objects); -1 elsewhere.
    qsizetype objectIndex = -1;

    // Every kind but Uncertain: what the reports count as a reference.
    bool certain() const { return kind != ReferenceKind::Uncertain; }
    // Whether the rewrite changes it: every certain kind but a string.
    bool rewritten() const { return certain() && kind != ReferenceKind::StringLiteral; }
};

struct PascalReferences {
    // In the order of their offsets. A reference whose bytes lie in a
    // disputed span is Uncertain, and so is a class name that only the
    // double-byte reading takes for code.
    std::vector<Reference> references;
    // Every span where the two readings disagree (see pascalreader.h).
    std::vector<ByteSpan> uncertainSpans;
};

// The offset of the last place in bytes where one of beginnings (the map's
// nameBeginnings(): lower case, one to four bytes each, at most eight)
// begins in any letter case, or -1; found sixteen places at a time.
qsizetype lastNameBeginning(QByteArrayView bytes, const QList<QByteArray>& beginnings);

// Every reference to the map's classes in the code of a Pascal source file:
// each identifier that names one of them in any letter case, also when
// qualified ("ADODB.TADOQuery", "Data.Win.ADODB.TADOQuery"), never inside a
// comment or directive; and each string literal that is exactly one of the
// names, which is listed and never rewritten.
// With a single-byte code page, the file is read one byte at a time only,
// and nothing is disputed.
PascalReferences findPascalReferences(QByteArrayView bytes, const TUpgradeMap& map,
                                      CodePage page = CodePage::Unknown);

// The edits that rewrite every rewritten reference to its target class as
// the map writes it (TBexarinthQuery), and its "ADODB" qualifier to the
// unit of the map's entry (BexarinthUnit) where it stands: only those
// identifiers' bytes change.
std::vector<TextEdit> referenceEdits(const std::vector<Reference>& references,
                                     const TUpgradeMap& map);
// The same, finding the references of a Pascal source file first.
std::vector<TextEdit> referenceEdits(QByteArrayView bytes, const TUpgradeMap& map,
                                     CodePage page = CodePage::Unknown);
// Whether the rewrite would make two routines of the file the same: an
// overload written for an ADO class beside one for its Bexarinth class
// ("OpenIt(Q: TADOQuery)" and "OpenIt(Q: TBexarinthQuery)", left by an
// earlier partial migration). Routines are compared where their bodies
// stand (a unit's implementation, a program's text), by name and by the
// kinds, counts and types of their parameters.
bool overloadsCollide(QByteArrayView bytes, const TUpgradeMap& map);

} // namespace engine
