#!/usr/bin/env bash
# The text export of a log of Cyrillic text in Windows-1251 against the same log read
# as Windows-1252, as a user runs it, timed by /usr/bin/time:
#   bench/codepage_bench.sh BUILD_DIR [SIZE_MB] [RUNS]     (default 1024 MiB, 3 runs)
# Every line is text of the code page (no line is valid UTF-8), with codes and time
# stamps as the client writes them; the log is written into the temporary folder once.
# Both exports read the same bytes through a table of the code page, so their times
# should be alike (goal: 1251 within 1.25x of 1252). ASCII and UTF-8 logs: see
# export_bench.sh.
set -euo pipefail
build=${1:?usage: codepage_bench.sh BUILD_DIR [SIZE_MB] [RUNS]}
mb=${2:-1024}
runs=${3:-3}
tmp=${TMPDIR:-/tmp}
readback=$build/readback/Readback
log=$tmp/quvix-bench-cp1251-$((mb << 20)).log

if [ ! -s "$log" ]; then
  python3 - "$log" "$mb" <<'PY'
import random, sys
path, mb = sys.argv[1], int(sys.argv[2])
rng = random.Random(29)
words = ["Привет", "как", "дела", "сегодня", "сервер", "перезапущен", "ошибка", "исправлена",
         "спасибо", "канал", "ник", "hello", "ok", "http://example.org/путь", "версия", "2.0"]
lines = []
size = 0
while size < 1 << 20:
    text = " ".join(rng.choice(words) for _ in range(rng.randint(4, 16)))
    if rng.random() < 0.3:
        text = "\x02" + text + "\x02"
    if rng.random() < 0.3:
        text = "\x034,2" + text
    line = ("[%02d:%02d] <ник%d> " % (rng.randint(0, 23), rng.randint(0, 59), rng.randint(1, 9)) + text)
    data = line.encode("cp1251") + b"\r\n"
    lines.append(data)
    size += len(data)
block = b"".join(lines)
with open(path, "wb") as f:
    for _ in range(mb):
        f.write(block)
PY
fi

size=$(stat -c %s "$log")
cat "$log" > /dev/null # in the page cache for every run alike
for run in $(seq "$runs"); do
  for cp in cp1251 cp1252; do
    out=$( { /usr/bin/time -f '%e %U %S %M' "$readback" --export=text --encoding=$cp "$log" > /dev/null; } 2>&1 | tail -1)
    read -r wall user sys peak <<< "$out"
    echo "$cp: text export of $((size >> 20)) MiB, run $run: ${wall} s wall ($(python3 -c "print(round($size / $wall / 1e6))") MB/s), ${user} s user + ${sys} s sys, peak $((peak / 1024)) MiB"
  done
done
