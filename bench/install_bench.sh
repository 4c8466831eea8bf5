#!/usr/bin/env bash
# Installs a large file through `Update --install` from a loopback update host, beside
# `curl -o` fetching the same file in the same run, and reports wall time, throughput,
# CPU time and peak memory of each. First it checks that the host is not what is
# measured: curl into /dev/null must be at least three times faster than the install.
#
#   bench/install_bench.sh UPDATE_PROGRAM SERVE_FILE_PROGRAM
#
# Environment: QUVIX_BENCH_MB (file size in MiB, default 1024), QUVIX_BENCH_ROUNDS
# (default 5), QUVIX_BENCH_DATA (where the generated file is kept between runs; default
# a folder in the system's temporary folder). The file is made once from random bytes.
set -euo pipefail

update=$(realpath "$1")
serve=$(realpath "$2")
mb=${QUVIX_BENCH_MB:-1024}
rounds=${QUVIX_BENCH_ROUNDS:-5}
data=${QUVIX_BENCH_DATA:-${TMPDIR:-/tmp}/quvix-bench-data}

mkdir -p "$data"
file="$data/big-${mb}M.bin"
if [ ! -f "$file" ] || [ "$(stat -c %s "$file")" -ne $((mb * 1024 * 1024)) ]; then
  echo "Generating ${mb} MiB of test data in $file ..."
  head -c "$((mb * 1024 * 1024))" /dev/urandom > "$file.part"
  mv "$file.part" "$file"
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

# Update installs beside its own program file: give it a program folder of its own.
mkdir -p "$work/program" "$work/curl"
cp "$update" "$work/program/Update"

"$serve" "$file" Big > "$work/port" &
server=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
port=$(head -n1 "$work/port")
name=$(basename "$file")
url="http://127.0.0.1:$port/$name"
cat "$file" > /dev/null # the served file sits in the page cache for every round

# Runs a command; prints its "wall_seconds peak_kib cpu_seconds".
measure() { python3 "$(dirname "$0")/measure.py" "$@"; }

# The host's own CPU time (all its threads), in clock ticks.
host_cpu() { awk '{print $14 + $15}' "/proc/$server/stat"; }
host_before=$(host_cpu)

null_times=(); curl_times=(); ours_times=(); curl_cpu=(); ours_cpu=(); curl_rss=0; ours_rss=0
# Each run starts with both copies gone and the disk cache written back, so that
# neither pays for writing back what the other wrote; the order alternates.
fresh() { rm -f "$work/curl/$name" "$work/program/$name"; sync; }
run_null() {
  read -r t _ _ < <(measure curl -s -S -f -o /dev/null "$url")
  null_times+=("$t")
}
run_curl() {
  fresh
  read -r t r c < <(measure curl -s -S -f -o "$work/curl/$name" "$url")
  curl_times+=("$t"); curl_cpu+=("$c"); [ "$r" -gt "$curl_rss" ] && curl_rss=$r
  cmp -s "$file" "$work/curl/$name" || { echo "curl's copy differs" >&2; exit 1; }
}
run_ours() {
  fresh
  read -r t r c < <(measure env -u QUVIX_UPDATE_HOST QT_QPA_PLATFORM=offscreen \
                    "$work/program/Update" --install Big "127.0.0.1:$port")
  ours_times+=("$t"); ours_cpu+=("$c"); [ "$r" -gt "$ours_rss" ] && ours_rss=$r
  cmp -s "$file" "$work/program/$name" || { echo "installed file differs" >&2; exit 1; }
}
for round in $(seq "$rounds"); do
  run_null
  if [ $((round % 2)) -eq 1 ]; then run_curl; run_ours; else run_ours; run_curl; fi
  echo "round $round: curl to /dev/null ${null_times[-1]} s, curl -o ${curl_times[-1]} s," \
       "Update --install ${ours_times[-1]} s"
done
fresh
host_seconds=$(python3 -c "print(($(host_cpu) - $host_before) / $(getconf CLK_TCK) / (3 * $rounds))")

python3 - "$mb" "$curl_rss" "$ours_rss" "${null_times[*]}" "${curl_times[*]}" "${ours_times[*]}" \
          "${curl_cpu[*]}" "${ours_cpu[*]}" "$host_seconds" <<'PY'
import statistics, sys
mb, curl_rss, ours_rss = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
null, curl, ours, curl_cpu, ours_cpu = ([float(x) for x in a.split()] for a in sys.argv[4:9])
host = float(sys.argv[9])
nm, cm, om = statistics.median(null), statistics.median(curl), statistics.median(ours)
cc, oc = statistics.median(curl_cpu), statistics.median(ours_cpu)
print(f"file: {mb} MiB, {len(curl)} rounds, medians (best wall time in brackets)")
print(f"curl to /dev/null {nm:6.2f} s ({min(null):5.2f})  {mb / nm:7.1f} MiB/s")
print(f"curl -o           {cm:6.2f} s ({min(curl):5.2f})  {mb / cm:7.1f} MiB/s  "
      f"cpu {cc:5.2f} s  peak {curl_rss / 1024:5.1f} MiB")
print(f"Update --install  {om:6.2f} s ({min(ours):5.2f})  {mb / om:7.1f} MiB/s  "
      f"cpu {oc:5.2f} s  peak {ours_rss / 1024:5.1f} MiB")
check = om / nm
print(f"host check: curl to /dev/null is {check:.1f} times faster than the install "
      f"(needs >= 3: {'ok' if check >= 3 else 'NOT MET: the host or the loopback is measured'})")
print(f"host's own CPU time per transfer: {host:.2f} s")
print(f"speed (Update / curl -o): {cm / om:.2f} median, {min(curl) / min(ours):.2f} best  (goal >= 1.0)")
print(f"Update peak memory: {ours_rss / 1024:.1f} MiB  (goal < 32 MiB)")
PY
