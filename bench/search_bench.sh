#!/usr/bin/env bash
# Searching every log, as users run it:
#   bench/search_bench.sh BUILD_DIR [TEXT]       (TEXT: "crash fixed")
# Generates a tree of ten years of daily logs (3650 day folders, 1 GiB) into the
# temporary folder with log_tree, reads it once so the cache is warm, then times, five
# rounds in turn, `LC_ALL=C grep -rFc TEXT TREE` and `Readback --search=TEXT --match-case
# --logs=TREE`, both into /dev/null and both into a file, by /usr/bin/time: wall and CPU
# time; the medians and their ratio. Then the window: the search of every log in the real window (first results,
# done) and the find bar on the 100 MiB log, on a virtual X server. The tree is removed
# at the end unless KEEP_TREE=1.
set -euo pipefail
build=${1:?usage: search_bench.sh BUILD_DIR [TEXT]}
text=${2:-crash fixed}
tmp=${TMPDIR:-/tmp}
tree=$tmp/quvix-search-tree
readback=$build/readback/Readback
made=0
if [ ! -d "$tree" ]; then
  echo "== generating $tree"
  "$build/bench/log_tree" "$tree" 3650 1024
  made=1
fi
cleanup() { [ "$made" = 1 ] && [ "${KEEP_TREE:-0}" != 1 ] && rm -rf "$tree"; true; }
trap cleanup EXIT
echo "== $(find "$tree" -type f | wc -l) logs, $(du -sh "$tree" | cut -f1), warm cache"
find "$tree" -type f -exec cat {} + > /dev/null

timed() { # OUTPUT COMMAND...; out: wall cpu
  local out into=$1
  shift
  out=$( { /usr/bin/time -f '%e %U %S' "$@" > "$into"; } 2>&1 | tail -1)
  read -r wall user sys <<< "$out"
  echo "$wall $(python3 -c "print(round($user + $sys, 2))")"
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
# Into /dev/null grep stops reading a file at its first match (it knows the count is
# thrown away); into a file it reads every file whole, as when a user reads its counts.
for into in /dev/null "$tmp/quvix-search-out"; do
  echo "== output into $into"
  grep_walls=(); grep_cpus=(); rb_walls=(); rb_cpus=()
  for round in 1 2 3 4 5; do
    read -r w c <<< "$(timed "$into" env LC_ALL=C grep -rFc "$text" "$tree")"
    grep_walls+=("$w"); grep_cpus+=("$c")
    read -r w c <<< "$(timed "$into" "$readback" --search="$text" --match-case --logs="$tree")"
    rb_walls+=("$w"); rb_cpus+=("$c")
    echo "round $round: grep ${grep_walls[-1]} s (CPU ${grep_cpus[-1]} s), Readback ${rb_walls[-1]} s (CPU ${rb_cpus[-1]} s)"
  done
  gw=$(printf '%s\n' "${grep_walls[@]}" | median); gc=$(printf '%s\n' "${grep_cpus[@]}" | median)
  rw=$(printf '%s\n' "${rb_walls[@]}" | median); rc=$(printf '%s\n' "${rb_cpus[@]}" | median)
  echo "median: grep -rFc $gw s (CPU $gc s); Readback --search --match-case $rw s (CPU $rc s);" \
       "ratio $(python3 -c "print(round($rw / $gw, 2))")"
done
rm -f "$tmp/quvix-search-out"
echo "lines: grep (codes in place) $(LC_ALL=C grep -rF "$text" "$tree" | wc -l)," \
     "Readback (codes removed) $("$readback" --search="$text" --match-case --logs="$tree" | wc -l)"
for options in "" "--regex"; do
  read -r w c <<< "$(timed /dev/null "$readback" --search="$text" $options --logs="$tree")"
  echo "Readback --search $options (letter case aside): $w s (CPU $c s)"
done

echo "== the window (virtual X server, 1280x1024)"
QUVIX_BENCH_TREE="$tree" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bench/bench_search_window" --benchmark_counters_tabular=true
