// The whole-population list from the click to the painted grid (request, parsing, model, column
// widths, first paint), best of RUNS, against the sqlite3 shell running the same SELECT.
#include "list_bench.h"

#include "ListQueries.h"
#include "MessageBox.h"
#include "PatientTableModel.h"
#include "Segments.h"

int main(int argc, char** argv)
{
    using namespace velka;
    if (bench::printSql(argc, argv, PatientListQuery(rsPN, lfPensioners, DefaultDays, QString(), false)))
        return 0;
    bench::ListBench b;
    if (!b.start(argc, argv))
        return 1;
    SetMessageHook([](const QString& text, bool) { std::fprintf(stderr, "%s\n", qUtf8Printable(text)); });
    const double seconds = b.best(
        [] {
            LoadPatientList(rsPN, QString(), false);
            bench::ListBench::paint();
        },
        [] { ListGrid()->listModel()->setTable(nullptr); }); // each run starts from no list, as after start-up
    const int rows = ListGrid()->listModel()->dataRowCount();
    if (rows == 0) {
        std::fprintf(stderr, "the list came back empty\n");
        return 1;
    }
    // Where the time goes: the request and parsing alone, and the column widths pass alone.
    const QString sql = PatientListQuery(rsPN, lfPensioners, DefaultDays, QString(), false);
    const double request = b.best([&] { b.client->ExecuteList(sql); });
    const double widths = b.best([] { ListGrid()->sizeColumns(); });
    std::fprintf(stderr, "list_load: %d rows; request and parsing %.4f s, column widths %.4f s\n", rows, request,
                 widths);
    std::printf("%.4f\n", seconds);
    return 0;
}
