#!/usr/bin/env bash
# Counts how often `ado2bexarinth-cli upgrade -a` with the manual's example
# rule file (copied from README.md as the tests copy it) opens and reads each
# file of a small generated project, and prints per kind of file the opens
# and reads of each file: "file kind: opens, reads" (each the mean over the
# files of that kind, with the least and the most). Failed opens (a unit
# looked for under another name) count as opens.
#
#   bench/reads_per_file.sh [-n FORMS] [--cli PATH] [--gen PATH] [--plain] [--fresh]
#
# Defaults: 50 forms, build-bench/ado2bexarinth-cli and
# build-bench/bench/ado2b_genproject. --plain counts the plain `upgrade`
# instead, for comparison. The project's files are dated an hour back, as a
# user's files are (the writer compares again the bytes of a file changed
# within 2 seconds of its reading); --fresh leaves them as generated.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
FORMS=50
CLI="$ROOT/build-bench/ado2bexarinth-cli"
GEN="$ROOT/build-bench/bench/ado2b_genproject"
PLAIN=0
FRESH=0
while [ $# -gt 0 ]; do
    case "$1" in
    -n) FORMS="$2"; shift 2 ;;
    --cli) CLI="$2"; shift 2 ;;
    --gen) GEN="$2"; shift 2 ;;
    --plain) PLAIN=1; shift ;;
    --fresh) FRESH=1; shift ;;
    *) echo "usage: $0 [-n FORMS] [--cli PATH] [--gen PATH] [--plain] [--fresh]" >&2; exit 2 ;;
    esac
done
for tool in "$CLI" "$GEN"; do
    [ -x "$tool" ] || { echo "$0: $tool is missing; build it first" >&2; exit 1; }
done
command -v strace >/dev/null || { echo "$0: strace is not installed" >&2; exit 1; }

WORK="$(mktemp -d /tmp/ado2b-reads-XXXXXX)"
trap 'rm -rf "$WORK"' EXIT
awk '/^    # ado2bexarinth.toml:/ { inside = 1 }
     inside && $0 != "" && substr($0, 1, 4) != "    " { exit }
     inside { print substr($0, 5) }' "$ROOT/README.md" >"$WORK/rules.toml"
"$GEN" "$WORK/project" "$FORMS" >/dev/null
PROJECT="$(cd "$WORK/project" && pwd -P)"
[ "$FRESH" -eq 1 ] || find "$PROJECT" -type f -exec touch -d '1 hour ago' {} +

args=(upgrade --quiet --rules "$WORK/rules.toml")
[ "$PLAIN" -eq 1 ] || args+=(-a)
status=0
strace -f -y -qq -e trace=openat,open,read,pread64 -o "$WORK/trace.txt" \
    "$CLI" "${args[@]}" "$PROJECT" >/dev/null 2>"$WORK/stderr.txt" || status=$?
[ "$status" -eq 0 ] || [ "$status" -eq 3 ] || { cat "$WORK/stderr.txt" >&2; exit 1; }

echo "ado2bexarinth-cli ${args[*]} on $FORMS generated forms (exit status $status)"
printf '%-12s %6s  %-22s %-22s\n' "file kind" "files" "opens a file" "reads a file"
# openat(AT_FDCWD, "PATH", ...) = FD<PATH> and read(FD<PATH>, ...): counted
# per path of the project (the temporary files the writer makes are not the
# project's files and are left out), then per kind.
awk -v top="$PROJECT/" '
function kind(p,   base, ext) {
    base = p; sub(/.*\//, "", base)
    if (p == rules) return "rule file"
    if (base ~ /\.tmp|~|\.ado2b/) return ""
    ext = tolower(base); if (ext !~ /\./) return "other"
    sub(/.*\./, ".", ext)
    return ext
}
{
    line = $0
    sub(/^[0-9]+ +/, "", line)
    if (line ~ /^(openat|open)\(/) {
        if (match(line, /"[^"]*"/) == 0) next
        p = substr(line, RSTART + 1, RLENGTH - 2)
        if (substr(p, 1, 1) != "/") {
            # Relative to a folder opened before: openat(FD</folder>, "name", ...).
            if (line !~ /^openat\([0-9]+</) next
            d = line; sub(/^openat\([0-9]+</, "", d); sub(/>,.*/, "", d)
            p = d "/" p
        }
        if (index(p, top) != 1 && p != rules) next
        if (line ~ /O_DIRECTORY/) next
        opens[p]++
    } else if (line ~ /^(read|pread64)\([0-9]+</) {
        p = line; sub(/^[a-z0-9]+\([0-9]+</, "", p); sub(/>,.*/, "", p)
        if (index(p, top) != 1 && p != rules) next
        reads[p]++
        if (!(p in opens)) opens[p] += 0
    }
}
END {
    for (p in opens) {
        k = kind(p); if (k == "") continue
        n[k]++; o[k] += opens[p]; r[k] += reads[p]
        if (!(k in omin) || opens[p] < omin[k]) omin[k] = opens[p]
        if (!(k in omax) || opens[p] > omax[k]) omax[k] = opens[p]
        if (!(k in rmin) || reads[p] + 0 < rmin[k]) rmin[k] = reads[p] + 0
        if (!(k in rmax) || reads[p] + 0 > rmax[k]) rmax[k] = reads[p] + 0
    }
    for (k in n)
        printf "%-12s %6d  %-22s %-22s\n", k, n[k],
            sprintf("%.2f (%d to %d)", o[k] / n[k], omin[k], omax[k]),
            sprintf("%.2f (%d to %d)", r[k] / n[k], rmin[k], rmax[k])
}' rules="$WORK/rules.toml" "$WORK/trace.txt" | sort
