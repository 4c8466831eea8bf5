#!/usr/bin/env bash
# What each fast path of the search gives, beside ripgrep in the same run:
#   bench/search_paths_bench.sh BUILD_DIR [RARE [COMMON]]      ("crash fixed", "hello")
# Over the tree of ten years of logs that search_bench.sh makes (1 GiB, generated into the
# temporary folder unless there), warm cache, five rounds in turn: `rg -c -F RARE` and
# `Readback --search=RARE --match-case` into /dev/null, then `rg -F COMMON` and
# `Readback --search=COMMON --match-case` printing every line into a file. Readback runs
# as it ships, with the raw filter off (QUVIX_RAW_FILTER=0) and with vectors no wider than
# SSE2 and none (QUVIX_SIMD). Wall and CPU time by /usr/bin/time; the medians, and their
# ratio to rg's. Its settings are read from an empty temporary folder.
set -euo pipefail
build=${1:?usage: search_paths_bench.sh BUILD_DIR [RARE [COMMON]]}
rare=${2:-crash fixed}
common=${3:-hello}
tmp=${TMPDIR:-/tmp}
tree=$tmp/quvix-search-tree
readback=$build/readback/Readback
if [ ! -d "$tree" ]; then
  echo "== generating $tree"
  "$build/bench/log_tree" "$tree" 3650 1024
fi
config=$(mktemp -d)
out=$tmp/quvix-search-paths-out
trap 'rm -rf "$config" "$out"' EXIT
export XDG_CONFIG_HOME=$config
echo "== $(find "$tree" -type f | wc -l) logs, $(du -sh "$tree" | cut -f1), warm cache," \
     "$(nproc) cores"
find "$tree" -type f -exec cat {} + > /dev/null

timed() { # OUTPUT COMMAND...; out: wall cpu
  local times into=$1
  shift
  times=$( { /usr/bin/time -f '%e %U %S' "$@" > "$into"; } 2>&1 | tail -1)
  read -r wall user sys <<< "$times"
  echo "$wall $(python3 -c "print(round($user + $sys, 2))")"
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }

ways=("rg" "Readback" "Readback, raw filter off" "Readback, SSE2 at most" "Readback, no vectors")
run() { # WAY OUTPUT TEXT COUNT
  local into=$2 text=$3 count=$4
  case $1 in
    rg) if [ "$count" = 1 ]; then timed "$into" rg -c -F "$text" "$tree"
        else timed "$into" rg -F "$text" "$tree"; fi ;;
    "Readback") timed "$into" "$readback" --search="$text" --match-case --logs="$tree" ;;
    "Readback, raw filter off") timed "$into" env QUVIX_RAW_FILTER=0 \
        "$readback" --search="$text" --match-case --logs="$tree" ;;
    "Readback, SSE2 at most") timed "$into" env QUVIX_SIMD=sse2 \
        "$readback" --search="$text" --match-case --logs="$tree" ;;
    "Readback, no vectors") timed "$into" env QUVIX_SIMD=plain QUVIX_RAW_FILTER=0 \
        "$readback" --search="$text" --match-case --logs="$tree" ;;
  esac
}

for job in "rare|$rare|/dev/null|1" "common|$common|$out|0"; do
  IFS='|' read -r kind text into count <<< "$job"
  echo "== the $kind text \"$text\", into $into"
  declare -A walls=() cpus=()
  for round in 1 2 3 4 5; do
    line="round $round:"
    for way in "${ways[@]}"; do
      read -r w c <<< "$(run "$way" "$into" "$text" "$count")"
      walls[$way]+="$w "; cpus[$way]+="$c "
      line+=" $way $w s ($c s CPU);"
    done
    echo "$line"
  done
  rg_wall=$(tr ' ' '\n' <<< "${walls[rg]}" | grep . | median)
  rg_cpu=$(tr ' ' '\n' <<< "${cpus[rg]}" | grep . | median)
  for way in "${ways[@]}"; do
    w=$(tr ' ' '\n' <<< "${walls[$way]}" | grep . | median)
    c=$(tr ' ' '\n' <<< "${cpus[$way]}" | grep . | median)
    echo "median: $way $w s wall, $c s CPU;" \
         "to rg $(python3 -c "print(round($w / $rg_wall, 2), round($c / max($rg_cpu, 0.01), 2))")"
  done
  unset walls cpus
done
echo "lines: rg (codes in place) $(rg -F "$common" "$tree" | wc -l)," \
     "Readback (codes out) $("$readback" --search="$common" --match-case --logs="$tree" | wc -l)"
