# Sourced by the list benchmarks (list_load, list_sort, search_key): serves the benchmark region on
# a free loopback port for the client programs, with the auditor account the seed printed.
list_server_start() {
  LIST_LOGIN=$(sed -n 's/^auditor_login=//p' "$BENCH_SECRETS" | head -n 1)
  LIST_PASSWORD=$(sed -n 's/^auditor_password=//p' "$BENCH_SECRETS" | head -n 1)
  LIST_OUT=$(mktemp)
  LIST_LOG=$(mktemp)
  "$BENCH_BUILD/bin/registry-server" serve --db "$BENCH_DB" --address 127.0.0.1 --port 0 \
    --time-limit-ms 600000 > "$LIST_OUT" 2> "$LIST_LOG" &
  LIST_SERVER_PID=$!
  local line="" tries=0
  while [ -z "$line" ] && [ $tries -lt 300 ] && kill -0 "$LIST_SERVER_PID" 2>/dev/null; do
    sleep 0.1
    line=$(grep -m1 '^listening on ' "$LIST_OUT" || true)
    tries=$((tries + 1))
  done
  LIST_PORT=${line##*:}
  case "$LIST_PORT" in
    ''|*[!0-9]*) echo "registry-server did not start: $(cat "$LIST_LOG")" >&2; list_server_stop; return 1 ;;
  esac
}

list_server_stop() {
  kill "$LIST_SERVER_PID" 2>/dev/null || true
  wait "$LIST_SERVER_PID" 2>/dev/null || true
  rm -f "$LIST_OUT" "$LIST_LOG"
}
