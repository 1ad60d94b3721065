// Re-sorting the loaded whole-population list by surname in the client (a header click: the sort,
// the current row following its record, the repaint), best of RUNS, against the sqlite3 shell
// running the list SELECT with ORDER BY LastName.
#include "list_bench.h"

#include "ListQueries.h"
#include "MessageBox.h"
#include "PatientTableModel.h"
#include "Segments.h"

int main(int argc, char** argv)
{
    using namespace velka;
    if (bench::printSql(argc, argv,
                        PatientListQuery(rsPN, lfPensioners, DefaultDays, QString(), false) + " ORDER BY LastName"))
        return 0;
    bench::ListBench b;
    if (!b.start(argc, argv))
        return 1;
    SetMessageHook([](const QString& text, bool) { std::fprintf(stderr, "%s\n", qUtf8Printable(text)); });
    LoadPatientList(rsPN, QString(), false);
    PatientTableModel* model = ListGrid()->listModel();
    if (model->dataRowCount() == 0) {
        std::fprintf(stderr, "the list came back empty\n");
        return 1;
    }
    const double seconds = b.best(
        [] {
            ListGrid()->sortByColumn(lcLastName);
            bench::ListBench::paint();
        },
        [model] { model->sort(lcID, Qt::AscendingOrder); }); // back to the loaded order, untimed
    std::fprintf(stderr, "list_sort: %d rows, first %s\n", model->dataRowCount(),
                 qUtf8Printable(model->index(0, lcLastName).data().toString()));
    std::printf("%.4f\n", seconds);
    return 0;
}
