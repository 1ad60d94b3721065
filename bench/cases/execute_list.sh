# execute_list: the whole-population list SELECT (pension-age text, no condition) from the client's
# call to a parsed result table, against the sqlite3 shell running it on the same file. Two more
# lines compare the parsed table and the client's peak memory with the same result as CSV.
list_sql="SELECT ID, PatientId, SNILS, PolicyOmsNumber, LastName, FirstName, FatherName, Sex, Birthday, Address, Phone, TFomsCode, StateNumber, CASE WHEN Sex = 'М' AND (strftime('%Y', 'now') - strftime('%Y', Birthday)) - (strftime('%m-%d', 'now') < strftime('%m-%d', Birthday)) > 60 THEN 1 WHEN Sex = 'Ж' AND (strftime('%Y', 'now') - strftime('%Y', Birthday)) - (strftime('%m-%d', 'now') < strftime('%m-%d', Birthday)) > 55 THEN 1 ELSE 0 END as Diff FROM Reg "
server_bin="$BENCH_BUILD/bin/registry-server"

# An auditor account of the benchmark's own, with a password that lives only in this run.
bench_password=$(head -c 18 /dev/urandom | base64)
printf '%s\n' "$bench_password" | "$server_bin" user --db "$BENCH_DB" --login BENCH --role 3

server_out=$(mktemp)
"$server_bin" serve --db "$BENCH_DB" --port 0 --threads 2 --time-limit-ms 600000 > "$server_out" 2>/dev/null &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null; rm -f "$server_out"' EXIT
port=""
for _ in $(seq 300); do
  port=$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$server_out")
  [ -n "$port" ] && break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "execute_list: registry-server did not start" >&2
  exit 1
fi

ours_out=$(printf '%s\n' "$bench_password" |
  "$BENCH_BUILD/bin/execute_list" --port "$port" --login BENCH --sql "$list_sql")
ours=$(sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' <<< "$ours_out")
table_bytes=$(sed -n 's/.*table_bytes=\([0-9]*\).*/\1/p' <<< "$ours_out")
peak_bytes=$(sed -n 's/.*peak_bytes=\([0-9]*\).*/\1/p' <<< "$ours_out")

reference=$(bench_time sqlite3 "$BENCH_DB" "$list_sql")
csv_bytes=$(sqlite3 -csv "$BENCH_DB" "$list_sql" | wc -c)

mb() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }
echo "execute_list: ours=${ours}s reference=${reference}s ratio=$(bench_ratio "$ours" "$reference") target=1.5"
echo "execute_list_table_memory: ours=$(mb "$table_bytes")MB reference=$(mb "$csv_bytes")MB ratio=$(bench_ratio "$table_bytes" "$csv_bytes") target=1.5"
echo "execute_list_peak_memory: ours=$(mb "$peak_bytes")MB reference=$(mb "$csv_bytes")MB ratio=$(bench_ratio "$peak_bytes" "$csv_bytes") target=2.0"
