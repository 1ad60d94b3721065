// Benchmark of the registry list export: loads the whole-population export result (the list
// query, straight from the registry database) into a result table, then times the writing step
// alone, ProduceRegistryListExport from the template to the saved file, and measures its peak
// memory as the growth of the resident set over the step.
//
//   export_list --db REGISTRY.db --data TEMPLATE_FOLDER --out FOLDER [--dump CELLS.tsv] [--rows N]
//
// --rows N repeats the result's rows, in order, until the table holds N rows (a size of list the
// seeded region does not give: its query drops the patients of organisations without branches).
//
// Prints "seconds=… peak_growth_kib=… cold_growth_kib=… table_bytes=… rows=… file=…": the peak
// growth is measured after a ten-row warm-up export, the cold growth over that first export
// (which pages in library code). EXPORT_LIST_DEBUG=1 lists what the cold export paged in, by
// mapping. With --dump it also writes
// the cells of the sheet (one line per row, fields by tab, "\t", "\n" and "\\" escaped) so that
// the reference program writes exactly the same cells.
#include "Formatting.h"
#include "MessageBox.h"
#include "Reports.h"
#include "Segments.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

#include <sqlite3.h>

#include <cstdio>
#include <cctype>
#include <fstream>
#include <map>
#include <string>

using namespace velka;

namespace {

long statusKib(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0)
            return std::stol(line.substr(prefix.size()));
    return -1;
}

// Resident kB per mapped file, for the diagnostics of EXPORT_LIST_DEBUG.
std::map<std::string, long> smapsRss()
{
    std::map<std::string, long> out;
    std::ifstream in("/proc/self/smaps");
    std::string line, name;
    while (std::getline(in, line)) {
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 16) {
            const size_t slash = line.find('/');
            const size_t bracket = line.find('[');
            name = slash != std::string::npos     ? line.substr(slash)
                   : bracket != std::string::npos ? line.substr(bracket)
                                                  : "anon";
        } else if (line.rfind("Rss:", 0) == 0) {
            out[name] += std::stol(line.substr(4));
        }
    }
    return out;
}

// Starts a new peak of the resident set (Linux: "5" to clear_refs resets VmHWM).
bool resetPeak()
{
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return bool(out);
}

ResultTablePtr loadTable(const QString& db)
{
    sqlite3* conn = nullptr;
    if (sqlite3_open_v2(db.toUtf8().constData(), &conn, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(db));
        return nullptr;
    }
    sqlite3_stmt* st = nullptr;
    const QByteArray sql = RegistryListQuery(rsPN).toUtf8();
    if (sqlite3_prepare_v2(conn, sql.constData(), -1, &st, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "query: %s\n", sqlite3_errmsg(conn));
        sqlite3_close(conn);
        return nullptr;
    }
    auto table = std::make_unique<ResultTable>();
    const int columns = sqlite3_column_count(st);
    std::vector<std::string> names;
    for (int c = 0; c < columns; ++c)
        names.emplace_back(sqlite3_column_name(st, c));
    table->setColumns(std::move(names));
    while (sqlite3_step(st) == SQLITE_ROW) {
        table->beginRow();
        for (int c = 0; c < columns; ++c) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
            table->appendCell(text ? std::string_view(text, size_t(sqlite3_column_bytes(st, c))) : std::string_view(),
                              text == nullptr);
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(conn);
    return table;
}

void appendField(std::string& out, std::string_view s)
{
    for (char c : s) {
        if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
}

bool dumpCells(const ResultTable& t, const QString& path)
{
    static const char16_t* const kSources[] = {u"MOName",          u"BranchName", u"StateNumber", u"SNILS",
                                               u"PolicyOmsNumber", u"LastName",   u"FirstName",   u"FatherName",
                                               u"Birthday",        u"Sex",        u"Address",     u"Phone"};
    int source[12];
    for (int k = 0; k < 12; ++k)
        source[k] = t.columnIndex(QStringView(kSources[k]));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    std::string line;
    for (int i = 1; i <= t.rowCount(); ++i) {
        line.clear();
        for (int k = 0; k < 12; ++k) {
            if (k)
                line += '\t';
            const std::string_view raw = t.utf8(i, source[k]);
            if (k == 8 && !raw.empty()) {
                const QByteArray date =
                    ServerDateText(QString::fromUtf8(raw.data(), qsizetype(raw.size())), false).toUtf8();
                appendField(line, std::string_view(date.constData(), size_t(date.size())));
            } else {
                appendField(line, raw);
            }
        }
        line += '\n';
        f.write(line.data(), qint64(line.size()));
    }
    return f.flush();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto option = [&](const char* name) {
        const qsizetype i = args.indexOf(QString::fromLatin1(name));
        return i >= 0 && i + 1 < args.size() ? args[i + 1] : QString();
    };
    const QString db = option("--db");
    const QString data = option("--data");
    const QString out = option("--out");
    const QString dump = option("--dump");
    const int wantRows = option("--rows").toInt();
    if (db.isEmpty() || data.isEmpty() || out.isEmpty()) {
        std::fprintf(
            stderr,
            "usage: export_list --db REGISTRY.db --data TEMPLATES --out FOLDER [--dump CELLS.tsv] [--rows N]\n");
        return 2;
    }
    SetMessageHook([](const QString& text, bool) { std::fprintf(stderr, "%s\n", qPrintable(text)); });
    QDir().mkpath(out);

    ResultTablePtr table = loadTable(db);
    if (!table)
        return 1;
    for (int source = 1, loaded = table->rowCount(); loaded > 0 && table->rowCount() < wantRows; ++source) {
        const int r = (source - 1) % loaded + 1;
        table->beginRow();
        for (int c = 0; c < table->columnCount(); ++c)
            // Copied first: appending may move the cells the view points into.
            table->appendCell(std::string(table->utf8(r, c)), table->isNull(r, c));
    }
    const int rows = table->rowCount();
    const size_t tableBytes = table->memoryBytes();
    if (!dump.isEmpty() && !dumpCells(*table, dump)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(dump));
        return 1;
    }

    ReportEnvironment env;
    env.dataPath = data + u'/';
    env.exportPath = out + u'/';

    // A ten-row export first, to a folder of its own: code that runs for the first time pages in
    // its libraries, which is no memory of the step. The reference does the same.
    const auto mapsBefore = smapsRss();
    const long coldBefore = statusKib("VmRSS");
    resetPeak();
    {
        auto small = std::make_unique<ResultTable>();
        std::vector<std::string> names;
        for (int c = 0; c < table->columnCount(); ++c)
            names.push_back(table->columnName(c).toStdString());
        small->setColumns(std::move(names));
        for (int r = 1; r <= std::min(10, rows); ++r) {
            small->beginRow();
            for (int c = 0; c < table->columnCount(); ++c)
                small->appendCell(table->utf8(r, c), table->isNull(r, c));
        }
        ReportEnvironment warm = env;
        warm.exportPath = out + QStringLiteral("/warm-up/");
        QDir().mkpath(warm.exportPath);
        warm.execute = [&small](const QString&) { return std::move(small); };
        ProduceRegistryListExport(warm, rsPN);
    }
    const long coldGrowth = statusKib("VmHWM") - coldBefore;
    if (qEnvironmentVariableIsSet("EXPORT_LIST_DEBUG"))
        for (const auto& [name, kib] : smapsRss())
            if (kib - (mapsBefore.count(name) ? mapsBefore.at(name) : 0) >= 16)
                std::fprintf(stderr, "%6ld kB %s\n", kib - (mapsBefore.count(name) ? mapsBefore.at(name) : 0),
                             name.c_str());
    env.execute = [&table](const QString&) { return std::move(table); };

    const long before = statusKib("VmRSS");
    const bool peakReset = resetPeak();
    QElapsedTimer timer;
    timer.start();
    QString file;
    try {
        file = ProduceRegistryListExport(env, rsPN);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "export failed: %s\n", e.what());
        return 1;
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const long peak = statusKib("VmHWM");

    if (file.isEmpty()) {
        std::fprintf(stderr, "nothing exported\n");
        return 1;
    }
    // The table was freed inside the step; its pages count in the peak only up to "before".
    std::printf("seconds=%.3f peak_growth_kib=%ld cold_growth_kib=%ld table_bytes=%zu rows=%d peak_reset=%d file=%s\n",
                seconds, peakReset ? peak - before : -1, coldGrowth, tableBytes, rows, int(peakReset),
                qPrintable(file));
    return 0;
}
