#!/usr/bin/env bash
# `Update --list` of a list of 1,000,000 entries (about 67 MB, under the 64 MiB bound)
# from a loopback update host: wall time, CPU time and peak memory of the program, and
# what the list added to the memory of a run with a one-entry list.
#
#   bench/list_bench.sh UPDATE_PROGRAM SERVE_FILE_PROGRAM
#
# Environment: QUVIX_BENCH_ENTRIES (default 1000000), QUVIX_BENCH_ROUNDS (default 5),
# QUVIX_BENCH_DATA (where the generated list is kept; default a folder in the system's
# temporary folder).
set -euo pipefail

update=$(realpath "$1")
serve=$(realpath "$2")
entries=${QUVIX_BENCH_ENTRIES:-1000000}
rounds=${QUVIX_BENCH_ROUNDS:-5}
data=${QUVIX_BENCH_DATA:-${TMPDIR:-/tmp}/quvix-bench-data}

mkdir -p "$data"
list="$data/list-${entries}.txt"
if [ ! -f "$list" ]; then
  echo "Generating a list of $entries entries in $list ..."
  # Libraries, programs and dictionaries under Addons\Spell, some with help texts.
  python3 - "$entries" "$list.part" <<'PY'
import sys
entries, path = int(sys.argv[1]), sys.argv[2]
with open(path, "w", newline="") as out:
    out.write("UPDATE\r\n")
    for i in range(entries):
        n = str(i)
        if i % 3 == 0:
            out.write(f"Add-on {n}|a{n}.dll||dl.example|/a{n}.dll|{10 + i % 90} KB|A feature.\r\n")
        elif i % 3 == 1:
            out.write(f"Tool {n}|t{n}.exe||dl.example|/t{n}.exe|{100 + i % 900} KB|\r\n")
        else:
            out.write(f"Words {n}|d{n}.dic|Addons\\Spell|dl.example|/d{n}.dic|1 MB|Words.\r\n")
PY
  mv "$list.part" "$list"
fi

work=$(mktemp -d)
server=""
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The host serves the list as its file, and a list of one entry as /qvupdate.txt.
"$serve" "$list" > "$work/port" &
server=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
port=$(head -n1 "$work/port")
name=$(basename "$list")

# Runs a command; prints its "wall_seconds peak_kib cpu_seconds".
measure() { python3 "$(dirname "$0")/measure.py" "$@"; }

run() { measure env -u QUVIX_UPDATE_HOST "$update" --list "127.0.0.1:$port" "$@"; }
read -r _ small_rss _ < <(run /qvupdate.txt)
times=(); cpus=(); peak=0
for round in $(seq "$rounds"); do
  read -r t r c < <(run "/$name")
  times+=("$t"); cpus+=("$c"); [ "$r" -gt "$peak" ] && peak=$r
  echo "round $round: ${t} s wall, ${c} s CPU, peak $((r / 1024)) MiB"
done

python3 - "$entries" "$(stat -c %s "$list")" "$small_rss" "$peak" "${times[*]}" "${cpus[*]}" <<'PY'
import statistics, sys
entries, size, small, peak = (int(x) for x in sys.argv[1:5])
times, cpus = ([float(x) for x in a.split()] for a in sys.argv[5:7])
mb = size / 1e6
print(f"list: {entries} entries, {mb:.1f} MB; {len(times)} rounds, medians (best in brackets)")
print(f"Update --list: {statistics.median(times):.2f} s wall ({min(times):.2f}), "
      f"{statistics.median(cpus):.2f} s CPU ({min(cpus):.2f})  (goal < 1 s)")
print(f"peak memory: {peak * 1024 / 1e6:.1f} MB  (goal < 250 MB); "
      f"with a one-entry list {small * 1024 / 1e6:.1f} MB")
added = (peak - small) * 1024 / 1e6
print(f"the list added {added:.1f} MB, {added / mb:.2f} times its size  (goal <= 2)")
PY
