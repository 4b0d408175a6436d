// Writes a deterministic synthetic Delphi project, for the benchmarks and for
// trying the tools by hand.
//
//   ado2b_genproject DIR N [SEED] [--flat]
//
// --flat: every form in DIR itself, a third of the units named in capitals,
// one form in ten without a unit.

#include "projectgen.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

int main(int argc, char** argv) {
    bench::Layout layout = bench::Layout::Nested;
    if (argc > 3 && std::strcmp(argv[argc - 1], "--flat") == 0) {
        layout = bench::Layout::FlatMixedCase;
        --argc;
    }
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: ado2b_genproject DIR N [SEED] [--flat]\n");
        return 2;
    }
    const std::uint64_t n = std::strtoull(argv[2], nullptr, 10);
    const std::uint64_t seed = argc == 4 ? std::strtoull(argv[3], nullptr, 10) : 1;
    try {
        const bench::GeneratedProject p = bench::generateProject(argv[1], n, seed, layout);
        std::printf("%llu forms (%llu with ADO, %llu ADO components), .dfm %llu bytes, .pas %llu "
                    "bytes, .dfm %llu-%llu lines, %llu folders\n",
                    (unsigned long long)p.forms, (unsigned long long)p.formsWithAdo,
                    (unsigned long long)p.adoComponents, (unsigned long long)p.formBytes,
                    (unsigned long long)p.unitBytes, (unsigned long long)p.minFormLines,
                    (unsigned long long)p.maxFormLines, (unsigned long long)p.folders);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ado2b_genproject: %s\n", e.what());
        return 1;
    }
    return 0;
}
