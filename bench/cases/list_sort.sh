# list_sort: see bench/list_sort.cpp. Sourced by bench/run after bench/common.sh.
source "$top/bench/list_server.sh"
list_server_start
trap list_server_stop EXIT
sql=$("$BENCH_BUILD/bin/list_sort" --sql)
ours=$("$BENCH_BUILD/bin/list_sort" 127.0.0.1 "$LIST_PORT" "$LIST_LOGIN" "$LIST_PASSWORD" 3)
list_server_stop
reference=$(bench_time sqlite3 "$BENCH_DB" "$sql")
echo "list_sort: ours=$ours reference=$reference ratio=$(bench_ratio "$ours" "$reference") target=1.0"
