#!/usr/bin/env bash
# `Update --list` of a list whose 100 entries each give the SHA-256 of their file, with
# all 100 files installed (1 GiB together): the first run works every digest out, the
# runs after it take them from the digest cache. Beside them, the same list without
# digests, which reads no file at all. Reports wall and CPU time of the program.
#
#   bench/digest_bench.sh UPDATE_PROGRAM SERVE_FILE_PROGRAM
#
# Environment: QUVIX_BENCH_MB (all files together, MiB; default 1024), QUVIX_BENCH_ROUNDS
# (default 5), QUVIX_BENCH_DATA (where the generated files are kept between runs;
# default a folder in the system's temporary folder). The program folder is named
# through the ProgramFolder setting of a settings file of the benchmark's own.
set -euo pipefail

update=$(realpath "$1")
serve=$(realpath "$2")
mb=${QUVIX_BENCH_MB:-1024}
rounds=${QUVIX_BENCH_ROUNDS:-5}
data=${QUVIX_BENCH_DATA:-${TMPDIR:-/tmp}/quvix-bench-data}
files=100

folder="$data/installed-${mb}M"
list="$data/digests-${mb}M.txt"
plain="$data/no-digests-${mb}M.txt"
if [ ! -f "$list" ] || [ ! -f "$plain" ]; then
  echo "Generating $files files of $mb MiB together in $folder ..."
  rm -rf "$folder" && mkdir -p "$folder"
  size=$((mb * 1024 * 1024 / files))
  printf 'UPDATE\r\n' > "$list.part"
  printf 'UPDATE\r\n' > "$plain.part"
  for i in $(seq -w 0 $((files - 1))); do
    head -c "$size" /dev/urandom > "$folder/f$i.bin"
    digest=$(sha256sum "$folder/f$i.bin" | cut -d' ' -f1)
    printf 'File %s|f%s.bin||dl.example|/f%s.bin|%s|A file.|%s\r\n' "$i" "$i" "$i" "$size" "$digest" >> "$list.part"
    printf 'File %s|f%s.bin||dl.example|/f%s.bin|%s|A file.\r\n' "$i" "$i" "$i" "$size" >> "$plain.part"
  done
  mv "$list.part" "$list"
  mv "$plain.part" "$plain"
fi

work=$(mktemp -d)
servers=()
cleanup() {
  for pid in "${servers[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# One host per list: serve_file serves its file as /<name>.
start_host() {
  "$serve" "$1" > "$work/$2.port" &
  servers+=($!)
  for _ in $(seq 100); do [ -s "$work/$2.port" ] && break; sleep 0.05; done
}
start_host "$list" digests
start_host "$plain" plain
digests_url=("127.0.0.1:$(head -n1 "$work/digests.port")" "/$(basename "$list")")
plain_url=("127.0.0.1:$(head -n1 "$work/plain.port")" "/$(basename "$plain")")

mkdir -p "$work/config/Quvix"
printf 'ProgramFolder=%s\n' "$folder" > "$work/config/Quvix/Update.conf"
cat "$folder"/*.bin > /dev/null # every run reads the files from the page cache

# Runs a command; prints its "wall_seconds peak_kib cpu_seconds".
measure() { python3 "$(dirname "$0")/measure.py" "$@"; }
list_run() {
  measure env -u QUVIX_UPDATE_HOST -u QUVIX_UPDATE_KEY XDG_CONFIG_HOME="$work/config" \
    XDG_CACHE_HOME="$work/cache" "$update" --list "$@"
}

# Every entry must read "Installed", or the benchmark measures something else.
installed=$(env -u QUVIX_UPDATE_HOST XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/check" \
  "$update" --list "${digests_url[@]}" | cut -f7 | grep -cx Installed || true)
[ "$installed" -eq "$files" ] || { echo "only $installed of $files entries read Installed" >&2; exit 1; }

first=(); first_cpu=(); later=(); later_cpu=(); plain_t=(); plain_cpu=()
for round in $(seq "$rounds"); do
  rm -rf "$work/cache"
  read -r t _ c < <(list_run "${digests_url[@]}"); first+=("$t"); first_cpu+=("$c")
  read -r t _ c < <(list_run "${digests_url[@]}"); later+=("$t"); later_cpu+=("$c")
  read -r t _ c < <(list_run "${digests_url[@]}"); later+=("$t"); later_cpu+=("$c")
  read -r t _ c < <(list_run "${plain_url[@]}"); plain_t+=("$t"); plain_cpu+=("$c")
  echo "round $round: first ${first[-1]} s, after it ${later[-1]} s, without digests ${plain_t[-1]} s"
done

python3 - "$mb" "$files" "${first[*]}" "${first_cpu[*]}" "${later[*]}" "${later_cpu[*]}" \
          "${plain_t[*]}" "${plain_cpu[*]}" <<'PY'
import statistics, sys
mb, files = int(sys.argv[1]), int(sys.argv[2])
first, first_cpu, later, later_cpu, plain, plain_cpu = ([float(x) for x in a.split()] for a in sys.argv[3:9])
med = statistics.median
print(f"{files} installed files, {mb} MiB together; medians of {len(first)} rounds (best in brackets)")
print(f"Update --list, first run (digests worked out): {med(first):.2f} s wall ({min(first):.2f}), "
      f"{med(first_cpu):.2f} s CPU")
print(f"Update --list, runs after it (digest cache):  {med(later):.3f} s wall ({min(later):.3f}), "
      f"{med(later_cpu):.3f} s CPU  (goal < 1 s)")
print(f"Update --list, the same list without digests: {med(plain):.3f} s wall ({min(plain):.3f}), "
      f"{med(plain_cpu):.3f} s CPU")
PY
