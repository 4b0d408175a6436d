#pragma once

// Why the tool leaves something as it is: a file whose references the rewrite
// of all references does not touch, or a unit of the rule file's drop list
// that a file keeps. A kind with the names it needs; each report makes its
// own text from it (englishText for the command line, the window its
// Chinese), so that no report has to read another's words.

#include <QByteArray>

namespace engine {

struct LeftReason {
    enum class Kind {
        None,
        // A file whose references are left as they are. name: the unit that
        // cannot be placed (BexarinthUnit, or the unit of a rule file's class).
        IncludeHoldsReferences,   // an include file; the units including it need name
        FragmentHoldsReferences,  // a .pas without a unit heading; its includers need name
        NoUsesClause,             // no uses clause can take name
        IncludedFromNowhere,      // an include file or fragment that no unit or program
                                  // below the folder includes; its includers need name
        IncludedInUsesClause,     // included inside the uses clause of detail (a path)
        IncluderTakesNoUnit,      // detail (a path) includes it and cannot take name
        UsesClauseUncertain,      // the clause lies in text a double-byte reading disputes
        UsesClauseFromInclude,    // the interface uses clause comes from an include file
        UnitOnlyConditional,      // name is named only under a conditional directive
        UnitHidesOwnClass,        // name stands after a unit that declares its own class
        OverloadsCollide,         // two overloads would become one
        EditsOverlap,             // two of its rewrites would change the same bytes
        ReferencesMeetComponents, // its references' and its components' rewrites would too
        FormNotNamedDfm,          // a form file not named .dfm names ADO classes
        BinaryFormNotRead,        // a binary stream not understood (detail: why) names them
        TextFormNotRead,   // a text form Delphi's reader refuses (detail: where, why) names them
        FormOfUnitNotRead, // the unit of a form file of one of the two kinds above
        // A file whose new bytes do not read back as planned (detail: why):
        // neither it nor any file upgraded with it is written.
        NotReadBack,
        // A dropped unit that a file keeps.
        StillNamed,          // the code still uses name (a class, a pattern, a qualifier)
        ConditionalInClause, // its uses clause holds a conditional directive there
    };
    Kind kind = Kind::None;
    QByteArray name;
    QByteArray detail;

    bool isEmpty() const { return kind == Kind::None; }
};

// The reason as the command line's reports give it, in English.
QByteArray englishText(const LeftReason& reason);

} // namespace engine
