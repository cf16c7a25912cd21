#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer in their own build folder
# and runs each for a short while over the seed corpus.
set -euo pipefail
hier="$(cd "$(dirname "$0")" && pwd)"
quelle="$(cd "$hier/../.." && pwd)"
bau="${ZELKOR_BAU:-$quelle/build}-fuzz"
sekunden="${ZELKOR_FUZZ_SEKUNDEN:-45}"

CXX=clang++-16 cmake -S "$quelle" -B "$bau" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZELKOR_FUZZ=ON -DZELKOR_FENSTER=OFF -DZELKOR_TESTS=OFF -DZELKOR_BENCH=OFF >/dev/null
if ! cmake --build "$bau" -j4 --target bruecke_fuzz >"$bau.log" 2>&1; then
  tail -n 40 "$bau.log"
  exit 1
fi

arbeit="$(mktemp -d)"
trap 'rm -rf "$arbeit"' EXIT
cp "$hier"/korpus/* "$arbeit"/
"$bau/bruecke_fuzz" -max_total_time="$sekunden" -max_len=4096 -timeout=10 -rss_limit_mb=4096 \
  -print_final_stats=1 "$arbeit" 2>&1 | tail -n 12
