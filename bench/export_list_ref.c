/* Reference for the export_list benchmark: libxlsxwriter in constant-memory mode writes the cells
 * that export_list writes (header captions, running number, twelve texts per row) to a file.
 * The cells come from the dump export_list makes; loading them is not timed, writing is.
 *
 *   export_list_ref CELLS.tsv OUT.xlsx
 *
 * Prints "seconds=… peak_growth_kib=… cold_growth_kib=… rows=…", measured as export_list does. */
#include <xlsxwriter.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* Returns the number after "KEY:" in the process's status file, e.g. 123456 for "VmRSS:   123456
   kB", since atol skips the blanks and stops at " kB"; -1 when the file cannot be opened or no
   line has the key. */
static long status_kib(const char* key)
{
    FILE* f = fopen("/proc/self/status", "r");
    char line[256];
    long value = -1;
    size_t n = strlen(key);
    if (!f)
        return -1;
    while (fgets(line, sizeof line, f))
        if (strncmp(line, key, n) == 0 && line[n] == ':') {
            value = atol(line + n + 1);
            break;
        }
    fclose(f);
    return value;
}

static int reset_peak(void)
{
    FILE* f = fopen("/proc/self/clear_refs", "w");
    if (!f)
        return 0;
    /* This write to clear_refs is what resets VmHWM, the peak read after each step; the result is
       1 only when both the write and the close succeed. */
    int ok = fputs("5", f) >= 0;
    return fclose(f) == 0 && ok;
}

/* Unescapes one field in place; returns its end. */
static char* unescape(char* s, char* end)
{
    /* The writer never passes the reader, so the field shrinks in place: a backslash and the
       character after it become one (t a tab, n a newline, any other itself), and a backslash as
       the last character stays. */
    char* w = s;
    for (char* r = s; r < end; ++r) {
        if (*r == '\\' && r + 1 < end) {
            ++r;
            *w++ = *r == 't' ? '\t' : *r == 'n' ? '\n' : *r;
        } else {
            *w++ = *r;
        }
    }
    *w = '\0';
    return w;
}

/* Row 0 holds the thirteen bold captions; record r goes to row r + 1 with its running number in
   column 0 and its twelve texts in columns 1 to 12. Constant-memory mode needs the cells written
   row by row in ascending order, which both loops keep. Empty texts are not written, so those
   cells stay blank. */
static lxw_error write_rows(const char* path, char** cells, size_t rows, const char* const* captions)
{
    lxw_workbook_options options = {.constant_memory = LXW_TRUE, .tmpdir = NULL};
    lxw_workbook* workbook = workbook_new_opt(path, &options);
    if (!workbook)
        return LXW_ERROR_CREATING_XLSX_FILE;
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, "Лист1");
    lxw_format* bold = workbook_add_format(workbook);
    format_set_bold(bold);
    for (int c = 0; c < 13; ++c)
        worksheet_write_string(sheet, 0, (lxw_col_t)c, captions[c], bold);
    for (size_t r = 0; r < rows; ++r) {
        lxw_row_t row = (lxw_row_t)(r + 1);
        worksheet_write_number(sheet, row, 0, (double)(r + 1), NULL);
        for (int c = 0; c < 12; ++c) {
            /* cells holds twelve pointers per record, row after row. */
            const char* text = cells[r * 12 + (size_t)c];
            if (*text)
                worksheet_write_string(sheet, row, (lxw_col_t)(c + 1), text, NULL);
        }
    }
    /* The result of workbook_close is the result of the whole write. */
    return workbook_close(workbook);
}

int main(int argc, char** argv)
{
    static const char* const captions[13] = {"№ п/п",    "Медицинская организация", "Подразделение", "Участок",
                                       "СНИЛС",    "Полис ОМС", "Фамилия", "Имя", "Отчество", "Дата рождения",
                                       "Пол",      "Адрес",     "Телефон"};
    if (argc != 3) {
        fprintf(stderr, "usage: export_list_ref CELLS.tsv OUT.xlsx\n");
        return 2;
    }
    FILE* in = fopen(argv[1], "rb");
    if (!in) {
        perror(argv[1]);
        return 1;
    }
    fseek(in, 0, SEEK_END);
    long size = ftell(in);
    fseek(in, 0, SEEK_SET);
    /* The cells point into this buffer, so it must outlive every write_rows call. */
    char* data = malloc((size_t)size + 1);
    if (!data || fread(data, 1, (size_t)size, in) != (size_t)size) {
        fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    fclose(in);
    data[size] = '\0';

    /* One record per newline; a last line without a newline is neither counted nor read. */
    size_t rows = 0;
    for (long i = 0; i < size; ++i)
        rows += data[i] == '\n';
    char** cells = malloc(rows * 12 * sizeof(char*));
    char* p = data;
    for (size_t r = 0; r < rows; ++r) {
        for (int c = 0; c < 12; ++c) {
            char* end = p;
            while (*end != '\t' && *end != '\n')
                ++end;
            /* unescape writes its terminator at most onto the delimiter, so the delimiter is saved
               first to tell a row end from a field end. */
            char stop = *end;
            cells[r * 12 + (size_t)c] = p;
            unescape(p, end);
            p = end + 1;
            /* A newline before the twelfth field means a short row; e.g. a row of three fields
               stops at c == 2. */
            if (stop == '\n' && c < 11) {
                fprintf(stderr, "short row %zu\n", r + 1);
                return 1;
            }
        }
    }

    /* A ten-row workbook first: code that runs for the first time pages in its libraries, which
     * is no memory of the step. export_list does the same. */
    long cold_before = status_kib("VmRSS");
    reset_peak();
    {
        char warm_path[4096];
        snprintf(warm_path, sizeof warm_path, "%s.warm-up.xlsx", argv[2]);
        write_rows(warm_path, cells, rows < 10 ? rows : 10, captions);
        remove(warm_path);
    }
    /* The growth is the peak during the warm-up over the resident size just before it. */
    long cold_growth = status_kib("VmHWM") - cold_before;

    long before = status_kib("VmRSS");
    /* Without a reset VmHWM would still hold an earlier peak such as loading the file, so
       peak_growth is then printed as -1. */
    int peak_reset = reset_peak();
    struct timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);

    lxw_error error = write_rows(argv[2], cells, rows, captions);

    clock_gettime(CLOCK_MONOTONIC, &t1);
    long peak = status_kib("VmHWM");
    if (error != LXW_NO_ERROR) {
        fprintf(stderr, "workbook_close: %s\n", lxw_strerror(error));
        return 1;
    }
    /* The nanosecond difference may be negative and the sum still holds: t0 = 1.9 s and t1 = 2.1 s
       give 1 + (-0.8) = 0.200. */
    printf("seconds=%.3f peak_growth_kib=%ld cold_growth_kib=%ld rows=%zu peak_reset=%d\n",
           (double)(t1.tv_sec - t0.tv_sec) + (double)(t1.tv_nsec - t0.tv_nsec) / 1e9,
           peak_reset ? peak - before : -1, cold_growth, rows, peak_reset);
    free(cells);
    free(data);
    return 0;
}
