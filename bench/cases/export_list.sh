# export_list: the registry list export of the whole region, from the loaded result table to the
# saved workbook (template, rows, save), against a libxlsxwriter program in constant-memory mode
# writing the same cells to a file. Loading is not timed on either side; each side times its own
# writing step, best of three runs.
#
# Memory: each program measures the peak growth of its resident set over the writing step, after
# a ten-row warm-up export (library code paged in on first use is not memory of the step; the
# growth of that first export is printed as cold_*). ours = the result table + our growth,
# reference = its growth, target = 1.2 × reference + the result table.
#
# EXPORT_LIST_ROWS=N repeats the query's rows up to N rows (the seeded region's list query gives
# fewer rows than patients: patients of organisations without branches are not exported).
ours_bin="$BENCH_BUILD/bin/export_list"
ref_src="$top/bench/export_list_ref.c"
ref_bin="$BENCH_BUILD/bench-ref/export_list_ref"
work="$BENCH_OUT/export_list"
rows_wanted=${EXPORT_LIST_ROWS:-0}
cells="$BENCH_OUT/export_list-cells-$BENCH_PATIENTS-$rows_wanted.tsv"
mkdir -p "$work" "$(dirname "$ref_bin")"
if [ ! -x "$ref_bin" ] || [ "$ref_src" -nt "$ref_bin" ]; then
  # shellcheck disable=SC2046
  cc -O2 -o "$ref_bin" "$ref_src" $(pkg-config --cflags --libs xlsxwriter)
fi

# value KEY LINE: the value of KEY=… in a result line.
value() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p" <<<"$2"; }
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }
max() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a > b) ? a : b }'; }

ours_s="" ours_kib="" ours_cold="" table_bytes="" rows=""
for _ in 1 2 3; do
  args=(--db "$BENCH_DB" --data "$BENCH_BUILD/bin/data" --out "$work/ours" --rows "$rows_wanted")
  [ -s "$cells" ] || args+=(--dump "$cells.part")
  line=$("$ours_bin" "${args[@]}") || { echo "export_list: our program failed" >&2; exit 1; }
  [ -s "$cells" ] || mv "$cells.part" "$cells"
  ours_s=$(min "$(value seconds "$line")" "$ours_s")
  ours_kib=$(max "$(value peak_growth_kib "$line")" "$ours_kib")
  ours_cold=$(max "$(value cold_growth_kib "$line")" "$ours_cold")
  table_bytes=$(value table_bytes "$line")
  rows=$(value rows "$line")
done

ref_s="" ref_kib="" ref_cold=""
for _ in 1 2 3; do
  line=$("$ref_bin" "$cells" "$work/reference.xlsx") || { echo "export_list: the reference failed" >&2; exit 1; }
  ref_s=$(min "$(value seconds "$line")" "$ref_s")
  ref_kib=$(max "$(value peak_growth_kib "$line")" "$ref_kib")
  ref_cold=$(max "$(value cold_growth_kib "$line")" "$ref_cold")
  [ "$(value rows "$line")" = "$rows" ] || { echo "export_list: the reference wrote $(value rows "$line") rows, ours $rows" >&2; exit 1; }
done

table_kib=$((table_bytes / 1024))
ours_total=$((table_kib + (ours_kib > 0 ? ours_kib : 0)))
target_kib=$(awk -v r="$ref_kib" -v t="$table_kib" 'BEGIN { printf "%d", 1.2 * r + t }')
echo "export_list: ours=${ours_s}s reference=${ref_s}s ratio=$(bench_ratio "$ours_s" "$ref_s") target=1.0 rows=$rows"
echo "export_list_peak_memory: ours=${ours_total}KiB reference=${ref_kib}KiB target=${target_kib}KiB table=${table_kib}KiB cold_ours=${ours_cold}KiB cold_reference=${ref_cold}KiB"
rm -rf "$work/ours" "$work/reference.xlsx" "$work/reference.xlsx.warm-up.xlsx"
