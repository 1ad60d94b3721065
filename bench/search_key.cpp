// One keystroke of the list search on the loaded whole-population list: the query for the first
// letters of a common surname, its answer, and the row found made current; best of RUNS, against
// the sqlite3 shell running the same query with SQLite's built-in LIKE.
#include "list_bench.h"

#include "ListQueries.h"
#include "MessageBox.h"
#include "PatientTableModel.h"
#include "Segments.h"

int main(int argc, char** argv)
{
    using namespace velka;
    const QString typed = QStringLiteral("ИВА");
    // The shell has no inline parameters: the same text with the value as a plain literal.
    QString reference = SearchQuery(rsPN, typed);
    reference.replace(QStringLiteral(":('"), QStringLiteral("'")).replace(QStringLiteral("'):"), QStringLiteral("'"));
    if (bench::printSql(argc, argv, reference))
        return 0;
    bench::ListBench b;
    if (!b.start(argc, argv))
        return 1;
    SetMessageHook([](const QString& text, bool) { std::fprintf(stderr, "%s\n", qUtf8Printable(text)); });
    LoadPatientList(rsPN, QString(), false);
    PatientGridView* grid = ListGrid();
    const double seconds = b.best([&] { SearchList(typed); }, [grid] { grid->setCurrentViewRow(0); });
    const QString found = grid->listModel()->index(grid->currentIndex().row(), lcLastName).data().toString();
    if (!found.toUpper().startsWith(typed)) {
        std::fprintf(stderr, "search_key: no row found for %s\n", qUtf8Printable(typed));
        return 1;
    }
    std::fprintf(stderr, "search_key: row %d, %s\n", grid->currentIndex().row(), qUtf8Printable(found));
    std::printf("%.4f\n", seconds);
    return 0;
}
