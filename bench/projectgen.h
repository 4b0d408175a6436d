#pragma once

// Deterministic synthetic Delphi projects for the benchmark.
//
// Form i of a project depends only on the seed and on i, so the first 1,000
// forms of a 20,000-form project are the 1,000 forms of a 1,000-form project:
// projects of different sizes hold the same mix of forms.

#include <cstdint>
#include <string>

namespace bench {

struct GeneratedProject {
    std::uint64_t forms = 0;           // .dfm files written
    std::uint64_t formsWithAdo = 0;    // of which hold ADO components
    std::uint64_t adoComponents = 0;   // ADO components in all forms
    std::uint64_t formBytes = 0;       // bytes of every .dfm
    std::uint64_t unitBytes = 0;       // bytes of every .pas
    std::uint64_t keptBytes = 0;       // bytes of the .dfm and .pas of forms with ADO
    std::uint64_t minFormLines = 0;    // shortest .dfm, in lines
    std::uint64_t maxFormLines = 0;    // longest .dfm, in lines
    std::uint64_t folders = 0;         // folders created below the top
    std::uint64_t unitsInCapitals = 0; // .pas files named in capitals (Layout::FlatMixedCase)
    std::uint64_t unitsMissing = 0;    // forms without a .pas (Layout::FlatMixedCase)
};

// Where the forms go and how their units are named.
enum class Layout {
    // Spread over the top folder and nested folders; every form has its unit,
    // named as the form file is.
    Nested,
    // Every form in the top folder, as old projects keep them: a third of
    // the units named in capitals ("UCUSTOMER12.PAS" beside
    // "uCustomer12.dfm") and one form in ten without a unit. The forms'
    // contents are those of Nested.
    FlatMixedCase,
};

// Writes a project of n forms into folder, which must not exist or be empty.
// Every form has a .dfm (150 to 400 lines, nested panels and group boxes,
// 3 to 10 components of the five ADO classes among others, CR LF line
// breaks, some bytes above 127) and a .pas (a multi-line uses clause, the
// form's class with a field per component, a few hundred lines of
// implementation; with ADO components also code that uses the classes: a
// function result, parameters, a local variable, a Create call, "is", "as"
// and a hard cast). About one form in 25 holds no ADO component. Forms are
// laid out as layout says; a .dpr sits at the top. Throws std::runtime_error
// when a file cannot be written.
GeneratedProject generateProject(const std::string& folder, std::uint64_t n, std::uint64_t seed = 1,
                                 Layout layout = Layout::Nested);

} // namespace bench
