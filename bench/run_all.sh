#!/usr/bin/env bash
# Runs the benchmark at 1,000, 5,000 and 20,000 forms and prints the time per
# form of each size against that at 1,000 (goal: within 20%); then the scan of
# one flat folder of 10,000 forms whose units are spelt in another letter case
# or missing (--flat --scan-only), against floor_read (goal: at most 1.5 x).
#
#   bench/run_all.sh [BUILD_DIR] [REPEATS]
#
# BUILD_DIR defaults to build-bench (configured with -DADO2B_BUILD_BENCH=ON).
# The 20,000-form run syncs about 38,000 files and takes minutes; it always
# runs once.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$ROOT/build-bench}"
REPEATS="${2:-3}"
BENCH="$BUILD/bench/ado2b_bench"
[ -x "$BENCH" ] || { echo "$0: $BENCH is missing; build the ado2b_bench target" >&2; exit 1; }

OUT="$(mktemp /tmp/ado2b-runall-XXXXXX)"
trap 'rm -f "$OUT"' EXIT
for n in 1000 5000 20000; do
    r="$REPEATS"
    [ "$n" -eq 20000 ] && r=1
    echo "== $n forms"
    "$BENCH" --forms "$n" --repeat "$r" | tee -a "$OUT"
done

grep '^RESULT' "$OUT" | awk '{
    for (i = 2; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
    n = v["forms"]
    s[n] = v["scan_per_form_us"]; u[n] = v["upgrade_per_form_us"]
    sc[n] = v["scan_cpu"] / n * 1e6; uc[n] = v["upgrade_cpu"] / n * 1e6
    order[++k] = n
} END {
    printf "\n%-8s %14s %14s %14s %14s\n", "forms", "scan us/form", "vs 1,000", "upgrade us/form", "vs 1,000"
    for (i = 1; i <= k; i++) {
        n = order[i]
        printf "%-8s %14.1f %13.2fx %14.1f %13.2fx\n", n, s[n], s[n] / s[order[1]], u[n], u[n] / u[order[1]]
    }
    printf "processor time per form, scan: %.1f us at %s, %.1f us at %s (%.2fx)\n",
        sc[order[1]], order[1], sc[order[k]], order[k], sc[order[k]] / sc[order[1]]
}'

echo
echo "== 10000 forms in one flat folder, units in capitals or missing"
"$BENCH" --forms 10000 --flat --scan-only --repeat "$REPEATS" | tee "$OUT"
grep '^RESULT' "$OUT" | awk '{
    for (i = 2; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
    printf "flat folder: scan %.3f s, floor_read %.3f s: %.2fx wall, %.2fx processor (goal <= 1.5)\n",
        v["scan"], v["floor_read"], v["scan"] / v["floor_read"], v["scan_cpu"] / v["floor_read_cpu"]
}'
