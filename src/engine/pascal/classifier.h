#pragma once

// The classification of a reference by the code around it, and the
// references that one reading's code tokens hold. Used inside the engine
// only.

#include "engine/pascal/pascalcode.h"
#include "engine/pascal/references.h"

#include <vector>

namespace engine {

class TUpgradeMap;

// The references in one reading's code tokens, in order: every identifier
// that names one of the map's classes, with its kind and its "ADODB"
// qualifier, and every string literal that is exactly one of the names.
void collectReferences(const Code& code, const TUpgradeMap& map, std::vector<Reference>& out);
// The same, looking only at the tokens candidates[0, count) in increasing
// order: the identifiers and strings of a length that can name a class.
void collectReferences(const Code& code, const TUpgradeMap& map, const qsizetype* candidates,
                       qsizetype count, std::vector<Reference>& out);

} // namespace engine
