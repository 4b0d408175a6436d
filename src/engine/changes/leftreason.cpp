/*
 * Renders a LeftReason as English for the command line's reports, one sentence per kind. The
 * reason's name or detail is spliced in where that kind's text uses one.
 */
#include "engine/changes/leftreason.h"

namespace engine {

QByteArray englishText(const LeftReason& reason) {
    const QByteArray& name = reason.name;
    switch (reason.kind) {
    // None leaves the switch and, like any value the switch does not list, yields an empty array.
    case LeftReason::Kind::None:
        break;
    case LeftReason::Kind::IncludeHoldsReferences:
        return "an include file holds references; the units that include it need " + name;
    case LeftReason::Kind::FragmentHoldsReferences:
        return "a fragment without a unit heading holds references; the files that include "
               "it need " +
               name;
    case LeftReason::Kind::IncludedFromNowhere:
        return "no unit or program of the project includes it ({$I} or {$INCLUDE}) where the "
               "tool can see; the files that include it need " +
               name;
    case LeftReason::Kind::IncludedInUsesClause:
        return "it is included inside the uses clause of " + name;
    case LeftReason::Kind::IncluderTakesNoUnit:
        return name + " includes it and cannot take the units its references need";
    case LeftReason::Kind::NoUsesClause:
        return "no uses clause can take " + name;
    case LeftReason::Kind::UsesClauseUncertain:
        // Fixed texts follow: these kinds ignore both name and detail.
        return "the uses clause lies in text that a double-byte code page reads otherwise";
    case LeftReason::Kind::UsesClauseFromInclude:
        return "the interface uses clause comes from an include file";
    case LeftReason::Kind::UnitOnlyConditional:
        return name + " is named only under a conditional directive";
    case LeftReason::Kind::UnitHidesOwnClass:
        return name + " is named after a unit that declares its own class of an ADO name, which it "
                      "would hide";
    case LeftReason::Kind::OverloadsCollide:
        return "two overloads of a routine would become one (one for an ADO class beside one for "
               "its Bexarinth class)";
    case LeftReason::Kind::FormNotNamedDfm:
        return "a form file that the scan does not read (one not named .dfm) names ADO classes; "
               "name it .dfm and scan again";
    case LeftReason::Kind::BinaryFormNotRead:
        // Only BinaryFormNotRead, NotReadBack and TextFormNotRead read detail; name goes unused
        // for them. For example, NotReadBack with detail "x" ends "reading the new bytes back, x".
        return "a binary form file whose stream is not understood (" + reason.detail +
               ") names ADO classes; save it as text and scan again";
    case LeftReason::Kind::EditsOverlap:
        return "two of its rewrites would change the same bytes";
    case LeftReason::Kind::ReferencesMeetComponents:
        return "the rewrite of its references and the component upgrade would change the same "
               "bytes";
    case LeftReason::Kind::NotReadBack:
        return "not written, nor any file upgraded with it: reading the new bytes back, " +
               reason.detail;
    case LeftReason::Kind::TextFormNotRead:
        return "a form file that Delphi's form reader would refuse too (" + reason.detail +
               ") names ADO classes; correct it and scan again";
    case LeftReason::Kind::FormOfUnitNotRead:
        return "its form file is one that the scan does not read (one it does not understand, "
               "or one not named .dfm) and names ADO classes";
    case LeftReason::Kind::StillNamed:
        // StillNamed with name "TADOQuery" yields "it still names TADOQuery".
        return "it still names " + name;
    case LeftReason::Kind::ConditionalInClause:
        return "its uses clause holds a conditional directive there";
    }
    return QByteArray();
}

} // namespace engine
