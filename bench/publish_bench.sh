#!/usr/bin/env bash
# `Update --publish` of a list of 100 entries whose files are 1 GiB together, beside
# `sha256sum` over the same files; both read the files from the page cache. Reports
# wall time, CPU time and peak memory of each.
#
#   bench/publish_bench.sh UPDATE_PROGRAM
#
# Environment: QUVIX_BENCH_MB (all files together, MiB; default 1024), QUVIX_BENCH_ROUNDS
# (default 5), QUVIX_BENCH_DATA (where the generated files are kept between runs;
# default a folder in the system's temporary folder).
set -euo pipefail

update=$(realpath "$1")
mb=${QUVIX_BENCH_MB:-1024}
rounds=${QUVIX_BENCH_ROUNDS:-5}
data=${QUVIX_BENCH_DATA:-${TMPDIR:-/tmp}/quvix-bench-data}
files=100

folder="$data/released-${mb}M"
source_list="$data/unpublished-${mb}M.txt"
if [ ! -f "$source_list" ]; then
  echo "Generating $files files of $mb MiB together in $folder ..."
  rm -rf "$folder" && mkdir -p "$folder/files"
  size=$((mb * 1024 * 1024 / files))
  printf 'UPDATE\r\n' > "$source_list.part"
  for i in $(seq -w 0 $((files - 1))); do
    head -c "$size" /dev/urandom > "$folder/files/f$i.bin"
    printf 'File %s|f%s.bin||dl.example|/files/f%s.bin|? KB|A file.\r\n' "$i" "$i" "$i" >> "$source_list.part"
  done
  mv "$source_list.part" "$source_list"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat "$folder"/files/*.bin > /dev/null # both read the files from the page cache

measure() { python3 "$(dirname "$0")/measure.py" "$@"; }

sums=(); sums_cpu=(); sums_kib=(); pubs=(); pubs_cpu=(); pubs_kib=()
for round in $(seq "$rounds"); do
  cp "$source_list" "$work/qvupdate.txt"
  read -r t k c < <(measure sh -c 'sha256sum "$0"/files/*.bin' "$folder"); sums+=("$t"); sums_cpu+=("$c"); sums_kib+=("$k")
  read -r t k c < <(measure "$update" --publish "$work/qvupdate.txt" "$folder"); pubs+=("$t"); pubs_cpu+=("$c"); pubs_kib+=("$k")
  echo "round $round: sha256sum ${sums[-1]} s, Update --publish ${pubs[-1]} s"
done
# The published list must carry the digests sha256sum gives.
want=$(cd "$folder" && sha256sum files/*.bin | cut -d' ' -f1 | sort)
got=$(tail -n +2 "$work/qvupdate.txt" | tr -d '\r' | cut -d'|' -f8 | sort)
[ "$want" = "$got" ] || { echo "the published digests differ from sha256sum's" >&2; exit 1; }

python3 - "$mb" "$files" "${sums[*]}" "${sums_cpu[*]}" "${sums_kib[*]}" "${pubs[*]}" \
          "${pubs_cpu[*]}" "${pubs_kib[*]}" <<'PY'
import statistics, sys
mb, files = int(sys.argv[1]), int(sys.argv[2])
sums, sums_cpu, sums_kib, pubs, pubs_cpu, pubs_kib = ([float(x) for x in a.split()] for a in sys.argv[3:9])
med = statistics.median
print(f"{files} files, {mb} MiB together, warm; medians of {len(sums)} rounds (best in brackets)")
print(f"sha256sum:        {med(sums):.2f} s wall ({min(sums):.2f}), {med(sums_cpu):.2f} s CPU, "
      f"peak {max(sums_kib) / 1024:.1f} MiB")
print(f"Update --publish: {med(pubs):.2f} s wall ({min(pubs):.2f}), {med(pubs_cpu):.2f} s CPU, "
      f"peak {max(pubs_kib) / 1024:.1f} MiB (goal < 32 MB)")
print(f"Update --publish / sha256sum: {med(pubs) / med(sums):.2f} (goal at most 1.2)")
PY
