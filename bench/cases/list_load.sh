# list_load: see bench/list_load.cpp. Sourced by bench/run after bench/common.sh.
source "$top/bench/list_server.sh"
list_server_start
trap list_server_stop EXIT
sql=$("$BENCH_BUILD/bin/list_load" --sql)
ours=$("$BENCH_BUILD/bin/list_load" 127.0.0.1 "$LIST_PORT" "$LIST_LOGIN" "$LIST_PASSWORD" 3)
list_server_stop
reference=$(bench_time sqlite3 "$BENCH_DB" "$sql")
echo "list_load: ours=$ours reference=$reference ratio=$(bench_ratio "$ours" "$reference") target=1.5"
