#!/usr/bin/env bash
# Runs every test again under AddressSanitizer and UndefinedBehaviorSanitizer
# (in build-asan/), then builds the libFuzzer targets (in build-fuzz/), replays
# each one's seed corpus and fuzzes each for a bounded time. Any sanitizer
# report, broken invariant, crash, hang or leak fails the script. Called at the
# end of scripts/test.sh; FUZZ_SECONDS sets the time per target (default 60).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
FUZZ_SECONDS="${FUZZ_SECONDS:-60}"
FUZZ_TARGETS=(fuzz_linelist fuzz_formload fuzz_rewrite fuzz_pascal fuzz_binaryform)

install_packages clang libclang-rt-14-dev

export ASAN_OPTIONS="detect_leaks=1:strict_init_order=1:check_initialization_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen

elapsed() { echo "$(($(date +%s) - $1)) s"; }

# The whole tree, as the normal build configures it, with both sanitizers.
start=$(date +%s)
BUILD_DIR="$ROOT/build-asan" build_project -DADO2B_BUILD_TESTS=ON \
    -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
echo "Sanitizer build: $(elapsed "$start")"
start=$(date +%s)
(cd "$ROOT/build-asan" && ctest --output-on-failure -j"$(nproc)")
echo "Tests under the sanitizers: $(elapsed "$start")"

# The fuzz targets: clang, libFuzzer, ASan and UBSan.
start=$(date +%s)
FUZZ_DIR="$ROOT/build-fuzz"
cmake -S "$ROOT" -B "$FUZZ_DIR" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
    -DADO2B_BUILD_FUZZ=ON -DADO2B_BUILD_GUI=OFF -DADO2B_BUILD_TESTS=OFF
cmake --build "$FUZZ_DIR" --target ado2b_fuzzers
echo "Fuzz build: $(elapsed "$start")"

# Runs a fuzzer with its output in a log; on failure shows the log's end.
run_fuzzer() {
    local log="$1"
    shift
    if ! "$@" >"$log" 2>&1; then
        tail -n 60 "$log"
        echo "FAILED: $* (log: $log)"
        return 1
    fi
}

failed=0
passed=0
for target in "${FUZZ_TARGETS[@]}"; do
    bin="$FUZZ_DIR/fuzz/$target"
    seeds="$ROOT/tests/fuzz/corpus/$target"
    work="$FUZZ_DIR/run/$target"
    rm -rf "$work"
    mkdir -p "$work/corpus" "$work/artifacts"
    start=$(date +%s)
    if run_fuzzer "$work/replay.log" "$bin" "$seeds"/* &&
        run_fuzzer "$work/fuzz.log" "$bin" -max_total_time="$FUZZ_SECONDS" -timeout=10 \
            -print_final_stats=1 -dict="$ROOT/tests/fuzz/delphi.dict" \
            -artifact_prefix="$work/artifacts/" "$work/corpus" "$seeds"; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/fuzz.log")
        echo "$target: corpus replayed, ${runs:-?} inputs fuzzed in $(elapsed "$start")"
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
    fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
