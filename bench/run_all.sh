#!/usr/bin/env bash
# Runs the benchmark's goals side by side with their floors and prints each
# figure against its goal:
#   - the scan and `refs` against floor_read at 2,000 and 20,000 forms
#     (goals: scan <= 1.5 x, refs <= 3 x floor_read, which reads every file
#     refs reads: the Pascal files and the form files);
#   - the scan of one flat folder of 10,000 forms whose units are spelt in
#     another letter case or missing (--flat), against floor_read (<= 1.5 x);
#   - the command-line program's `upgrade`, `upgrade --rules` and
#     `upgrade -a --rules` with the manual's example rule file (copied from
#     README.md as the tests copy it), each on a fresh copy of one generated
#     project of 2,000 forms, the three in turns in each repetition
#     (goal: `upgrade -a` with the rules <= 1.1 x the plain upgrade);
#   - the peak memory of the command-line upgrade (plain, and -a with the
#     manual's rules) at 50,000 forms against 2 x the bytes the scan keeps +
#     50 MB (once each, measured by /usr/bin/time).
# Every figure is the median of REPEATS repetitions, wall time and, where it
# is steadier on a shared machine, processor time.
#
#   bench/run_all.sh [BUILD_DIR] [REPEATS]
#
# BUILD_DIR defaults to build-bench (configured with -DADO2B_BUILD_BENCH=ON,
# targets ado2b_bench, ado2b_genproject and ado2bexarinth-cli); REPEATS to 5.
# ADO2B_BENCH_MEMORY=0 leaves out the 50,000-form run (it generates and
# writes about 100,000 files, 750 MB). The upgrade side by side takes
# ADO2B_BENCH_UPGRADE_FORMS forms (2,000 by default).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$ROOT/build-bench}"
REPEATS="${2:-5}"
BENCH="$BUILD/bench/ado2b_bench"
GEN="$BUILD/bench/ado2b_genproject"
CLI="$BUILD/ado2bexarinth-cli"
UPGRADE_FORMS="${ADO2B_BENCH_UPGRADE_FORMS:-2000}"
for tool in "$BENCH" "$GEN" "$CLI"; do
    [ -x "$tool" ] || { echo "$0: $tool is missing; build it first" >&2; exit 1; }
done

WORK="$(mktemp -d /tmp/ado2b-runall-XXXXXX)"
trap 'rm -rf "$WORK"' EXIT
GOALS="$WORK/goals.txt" # figure, value, goal, unit: one line each
: >"$GOALS"

# The value of key in the RESULT line of file.
result() {
    awk -v key="$2" '$1 == "RESULT" {
        for (i = 2; i <= NF; i++) { split($i, kv, "="); if (kv[1] == key) print kv[2] }
    }' "$1"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
goal() { printf '%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" >>"$GOALS"; }

# The scan and refs against the floor.
for n in 2000 20000; do
    echo "== $n forms"
    # The floor's writes (a sync per file) would take most of the run's time
    # on a shared disk, and no goal here needs them; at 20,000 forms the
    # upgrade too (40,000 files written): the scan is what is measured.
    args=(--forms "$n" --repeat "$REPEATS" --no-floor-write)
    [ "$n" -eq 20000 ] && args+=(--scan-only)
    "$BENCH" "${args[@]}" | tee "$WORK/nested-$n.txt"
    f="$WORK/nested-$n.txt"
    goal "scan / floor_read, $n forms" \
        "$(ratio "$(result "$f" scan)" "$(result "$f" floor_read)") wall, $(ratio "$(result "$f" scan_cpu)" "$(result "$f" floor_read_cpu)") cpu" 1.5 x
    goal "refs / floor_read, $n forms" \
        "$(ratio "$(result "$f" refs)" "$(result "$f" floor_read)") wall, $(ratio "$(result "$f" refs_cpu)" "$(result "$f" floor_read_cpu)") cpu" 3 x
done

echo
echo "== 10000 forms in one flat folder, units in capitals or missing"
"$BENCH" --forms 10000 --flat --scan-only --repeat "$REPEATS" | tee "$WORK/flat.txt"
f="$WORK/flat.txt"
goal "flat folder: scan / floor_read, 10000 forms" \
    "$(ratio "$(result "$f" scan)" "$(result "$f" floor_read)") wall, $(ratio "$(result "$f" scan_cpu)" "$(result "$f" floor_read_cpu)") cpu" 1.5 x

# The manual's example rule file, as a user copies it: the indented block
# that begins with its comment line.
awk '/^    # ado2bexarinth.toml:/ { inside = 1 }
     inside && $0 != "" && substr($0, 1, 4) != "    " { exit }
     inside { print substr($0, 5) }' "$ROOT/README.md" >"$WORK/rules.toml"
[ -s "$WORK/rules.toml" ] || { echo "$0: no example rule file in README.md" >&2; exit 1; }

echo
echo "== the command-line upgrade, $UPGRADE_FORMS forms: plain, with the manual's rules, -a with them"
"$GEN" "$WORK/master" "$UPGRADE_FORMS" >"$WORK/gen.txt"
echo "project: $(cat "$WORK/gen.txt")"
KINDS=(plain rules all)
run_kind() { # kind dir: the upgrade of that kind; exit status 3 (files left as they were, named) is a result too
    local status=0
    case "$1" in
    plain) "$CLI" upgrade --quiet "$2" >/dev/null || status=$? ;;
    rules) "$CLI" upgrade --quiet --rules "$WORK/rules.toml" "$2" >/dev/null || status=$? ;;
    all) "$CLI" upgrade -a --quiet --rules "$WORK/rules.toml" "$2" >/dev/null || status=$? ;;
    esac
    [ "$status" -eq 0 ] || [ "$status" -eq 3 ] || { echo "$0: upgrade ($1) failed: $status" >&2; exit 1; }
}
# Wall, user and system seconds of one run of kind on a fresh copy.
time_kind() {
    local dir="$WORK/copy"
    rm -rf "$dir"
    cp -a "$WORK/master" "$dir"
    sync
    local TIMEFORMAT='%R %U %S'
    { time run_kind "$1" "$dir"; } 2>"$WORK/time.txt"
    tail -n 1 "$WORK/time.txt"
    rm -rf "$dir"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
for kind in "${KINDS[@]}"; do : >"$WORK/$kind.txt"; done
for r in $(seq "$REPEATS"); do
    # Each repetition starts with another of the three, so that none always
    # runs first.
    for i in 0 1 2; do
        kind="${KINDS[$(((r + i) % 3))]}"
        time_kind "$kind" >>"$WORK/$kind.txt"
    done
done
declare -A WALL CPU
for kind in "${KINDS[@]}"; do
    WALL[$kind]="$(awk '{ print $1 }' "$WORK/$kind.txt" | median)"
    CPU[$kind]="$(awk '{ print $2 + $3 }' "$WORK/$kind.txt" | median)"
done
printf '%-36s %10s %10s   (median of %s runs)\n' "" "wall s" "cpu s" "$REPEATS"
printf '%-36s %10s %10s\n' "upgrade" "${WALL[plain]}" "${CPU[plain]}"
printf '%-36s %10s %10s\n' "upgrade --rules (manual's example)" "${WALL[rules]}" "${CPU[rules]}"
printf '%-36s %10s %10s\n' "upgrade -a --rules (manual's example)" "${WALL[all]}" "${CPU[all]}"
goal "upgrade --rules / upgrade, $UPGRADE_FORMS forms" \
    "$(ratio "${WALL[rules]}" "${WALL[plain]}") wall, $(ratio "${CPU[rules]}" "${CPU[plain]}") cpu" - ""
goal "upgrade -a --rules / upgrade, $UPGRADE_FORMS forms" \
    "$(ratio "${WALL[all]}" "${WALL[plain]}") wall, $(ratio "${CPU[all]}" "${CPU[plain]}") cpu" 1.1 x

if [ "${ADO2B_BENCH_MEMORY:-1}" != 0 ]; then
    echo
    echo "== 50000 forms, peak memory (once)"
    "$BENCH" --forms 50000 --repeat 1 --no-floor-write | tee "$WORK/memory.txt"
    f="$WORK/memory.txt"
    awk -v p="$(result "$f" peak)" -v k="$(result "$f" kept)" 'BEGIN {
        printf "%.1f MiB\t%.1f\n", p / 1048576, (2 * k + 50e6) / 1048576 }' >"$WORK/mem.txt"
    IFS=$'\t' read -r peak bound <"$WORK/mem.txt"
    # The benchmark's process has run its floors and refs before the scan
    # (what it held then is counted too): the goal is taken on the programs
    # as a user runs them, each on its own copy of the same project (the
    # same seed as the benchmark's, so the same bytes kept).
    echo "(the benchmark's own process: $peak, which counts its earlier runs)"
    "$GEN" "$WORK/mem-plain" 50000 1 >/dev/null
    cp -a "$WORK/mem-plain" "$WORK/mem-all"
    cli_peak() { # kind folder: the program's peak memory in MiB
        local out="$WORK/time-$1.txt"
        case "$1" in
        plain) /usr/bin/time -f %M -o "$out" "$CLI" upgrade --quiet "$2" >/dev/null || true ;;
        all) /usr/bin/time -f %M -o "$out" "$CLI" upgrade --quiet --rules "$WORK/rules.toml" -a "$2" \
                 >/dev/null || true ;;
        esac
        awk '{ printf "%.1f MiB", $1 / 1024 }' "$out"
    }
    plain_peak="$(cli_peak plain "$WORK/mem-plain")"
    all_peak="$(cli_peak all "$WORK/mem-all")"
    rm -rf "$WORK/mem-plain" "$WORK/mem-all"
    echo "CLI upgrade: $plain_peak; upgrade -a --rules: $all_peak; bound $bound MiB"
    goal "peak memory, CLI upgrade, 50000 forms (bound 2 x kept + 50 MB)" "$plain_peak" "$bound" MiB
    goal "peak memory, CLI upgrade -a --rules, 50000 forms" "$all_peak" "$bound" MiB
fi

echo
echo "== figures against their goals (medians of $REPEATS)"
awk -F '\t' '{
    # The first number of the figure (wall time where both are given) decides.
    split($2, v, " ")
    verdict = $3 == "-" ? "" : (v[1] + 0 <= $3 + 0 ? "met" : "missed")
    goal = $3 == "-" ? "" : "<= " $3 " " $4
    printf "%-52s %-24s %-14s %s\n", $1, $2, goal, verdict
}' "$GOALS"
