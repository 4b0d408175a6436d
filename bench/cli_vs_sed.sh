#!/usr/bin/env bash
# Times `ado2bexarinth-cli upgrade` against `sed -i` with the five class
# substitutions over the same generated project, each run on a fresh copy,
# and prints the medians and their ratio.
#
#   bench/cli_vs_sed.sh [-n FORMS] [-r RUNS] [--cli PATH] [--gen PATH] [--work DIR]
#
# Defaults: 1000 forms, 3 runs, build/ado2bexarinth-cli and
# build-bench/bench/ado2b_genproject, a temporary folder under /tmp.
# sed does not sync what it writes, while the upgrade syncs each file's data
# before replacing it; "sed -i + sync" adds one sync of the file system after
# sed, for comparison. One more run of the upgrade under `strace -f -c`,
# apart from the timed ones, counts its system calls per file it replaced
# (each replace is one rename), so that a regression shows.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=../scripts/common.sh
. "$ROOT/scripts/common.sh"
install_packages strace
FORMS=1000
RUNS=3
CLI="$ROOT/build/ado2bexarinth-cli"
GEN="$ROOT/build-bench/bench/ado2b_genproject"
WORK=""
while [ $# -gt 0 ]; do
    case "$1" in
    -n) FORMS="$2"; shift 2 ;;
    -r) RUNS="$2"; shift 2 ;;
    --cli) CLI="$2"; shift 2 ;;
    --gen) GEN="$2"; shift 2 ;;
    --work) WORK="$2"; shift 2 ;;
    *) echo "usage: $0 [-n FORMS] [-r RUNS] [--cli PATH] [--gen PATH] [--work DIR]" >&2; exit 2 ;;
    esac
done
for tool in "$CLI" "$GEN"; do
    [ -x "$tool" ] || { echo "$0: $tool is missing; build it first" >&2; exit 1; }
done
if [ -z "$WORK" ]; then
    WORK="$(mktemp -d /tmp/ado2b-clised-XXXXXX)"
    trap 'rm -rf "$WORK"' EXIT
fi

"$GEN" "$WORK/master" "$FORMS" >"$WORK/gen.txt"
echo "project: $(cat "$WORK/gen.txt")"

SED_ARGS=(-e 's/TADOConnection/TBexarinthConnection/g'
    -e 's/TADOQuery/TBexarinthQuery/g'
    -e 's/TADOTable/TBexarinthTable/g'
    -e 's/TADOStoredProc/TBexarinthStoredProc/g'
    -e 's/TADODataSet/TBexarinthDataSet/g')

run_cli() { "$CLI" upgrade --quiet "$1" >/dev/null; }
run_sed() { find "$1" -type f \( -name '*.dfm' -o -name '*.pas' \) -exec sed -i "${SED_ARGS[@]}" {} +; }
run_sed_sync() { run_sed "$1" && sync -f "$1"; }

# Seconds of wall clock, user and system time of one run of $1 on a fresh copy.
time_one() {
    local fn="$1" dir="$WORK/copy"
    rm -rf "$dir"
    cp -a "$WORK/master" "$dir"
    sync
    local TIMEFORMAT='%R %U %S'
    { time "$fn" "$dir"; } 2>"$WORK/time.txt"
    tail -n 1 "$WORK/time.txt"
    rm -rf "$dir"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

declare -A WALL CPU
for fn in run_cli run_sed run_sed_sync; do
    : >"$WORK/$fn.txt"
    for _ in $(seq "$RUNS"); do
        time_one "$fn" >>"$WORK/$fn.txt"
    done
    WALL[$fn]="$(awk '{ print $1 }' "$WORK/$fn.txt" | median)"
    CPU[$fn]="$(awk '{ print $2 + $3 }' "$WORK/$fn.txt" | median)"
done

# The system calls of one upgrade, per file replaced.
rm -rf "$WORK/copy"
cp -a "$WORK/master" "$WORK/copy"
strace -f -c -o "$WORK/strace.txt" "$CLI" upgrade --quiet "$WORK/copy" >/dev/null
rm -rf "$WORK/copy"
# Columns of strace -c: % time, seconds, usecs/call, calls, [errors,] syscall.
CALLS="$(awk '$NF == "total" { print $4 }' "$WORK/strace.txt")"
RENAMES="$(awk '$NF ~ /^rename(at2?)?$/ { n += $4 } END { print n + 0 }' "$WORK/strace.txt")"

printf '%-22s %10s %10s   (median of %s runs, %s forms)\n' "" "wall s" "cpu s" "$RUNS" "$FORMS"
printf '%-22s %10s %10s\n' "ado2bexarinth-cli" "${WALL[run_cli]}" "${CPU[run_cli]}"
printf '%-22s %10s %10s\n' "sed -i" "${WALL[run_sed]}" "${CPU[run_sed]}"
printf '%-22s %10s %10s\n' "sed -i + sync" "${WALL[run_sed_sync]}" "${CPU[run_sed_sync]}"
awk -v c="${WALL[run_cli]}" -v s="${WALL[run_sed]}" -v y="${WALL[run_sed_sync]}" \
    -v cc="${CPU[run_cli]}" -v sc="${CPU[run_sed]}" 'BEGIN {
    printf "cli/sed                %.2f wall, %.2f cpu  (goal <= 0.6)\n", c / s, cc / sc
    printf "cli/(sed + sync)       %.2f wall\n", c / y
}'
awk -v c="$CALLS" -v r="$RENAMES" 'BEGIN {
    if (r > 0) printf "system calls           %d for %d files replaced: %.2f per file (goal <= 8)\n", c, r, c / r
}'
