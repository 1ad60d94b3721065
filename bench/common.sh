# Shared by the benchmarks: builds the project in release mode and seeds the benchmark region once.
BENCH_PATIENTS=${BENCH_PATIENTS:-1000000}
BENCH_OUT=${BENCH_OUT:-$top/bench/out}
BENCH_BUILD=${BENCH_BUILD:-$top/build-bench}

bench_prepare() {
  bash "$top/scripts/setup"
  cmake -S "$top" -B "$BENCH_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELKA_BUILD_TESTS=OFF >/dev/null
  cmake --build "$BENCH_BUILD" -j"$(nproc)" >/dev/null
  mkdir -p "$BENCH_OUT"
  BENCH_DB="$BENCH_OUT/region-$BENCH_PATIENTS.db"
  BENCH_DIR_DB="$BENCH_OUT/directory-$BENCH_PATIENTS.db"
  BENCH_SECRETS="$BENCH_OUT/secrets-$BENCH_PATIENTS.txt"
  if [ ! -f "$BENCH_DB" ]; then
    rm -f "$BENCH_DB" "$BENCH_DIR_DB"
    "$BENCH_BUILD/bin/registry-server" seed --db "$BENCH_DB" --directory "$BENCH_DIR_DB" \
      --patients "$BENCH_PATIENTS" --seed 1 > "$BENCH_SECRETS"
  fi
}

# ratio OURS REF: ours / reference with three decimals.
bench_ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "inf"; else printf "%.3f", a / b }'; }

# seconds_of CMD...: wall time of one run in seconds (best of three).
bench_time() {
  local best=""
  for _ in 1 2 3; do
    local s e t
    s=$(date +%s.%N); "$@" >/dev/null; e=$(date +%s.%N)
    t=$(awk -v s="$s" -v e="$e" 'BEGIN { printf "%.4f", e - s }')
    if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
  done
  echo "$best"
}
