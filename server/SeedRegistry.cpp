// The registry side of the demo region: organisations, branches, patients and the sign-in log,
// written with prepared statements inside one transaction each, so that a million patients take
// seconds.
#include "RegistryModel.h"
#include "SeedData.h"
#include "Segments.h"

#include <QStringList>

namespace velka::server::seed {

namespace {

// Builds an INSERT with each field quoted and one placeholder per field; table MO with TFOMSCode,
// Name and DateB gives INSERT INTO "MO" ("TFOMSCode", "Name", "DateB") VALUES (?, ?, ?).
std::string insertSql(const TableDef& table, const QStringList& fields)
{
    QStringList quoted, marks;
    for (const QString& f : fields) {
        quoted << QStringLiteral("\"%1\"").arg(f);
        marks << QStringLiteral("?");
    }
    return QStringLiteral("INSERT INTO \"%1\" (%2) VALUES (%3)")
        .arg(table.name, quoted.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")))
        .toStdString();
}

// The name must be a table of the registry model, since the lookup result is dereferenced without
// a check.
const TableDef& table(const char* name)
{
    return *RegistryModel::instance().table(QString::fromLatin1(name));
}

// Runs body inside BEGIN/COMMIT; rolls back when it fails.
template <typename Body> bool inTransaction(sqlite3* db, QString* error, Body body)
{
    // IMMEDIATE takes the write lock at once, so a busy database fails here before any row is
    // written.
    if (!execute(db, "BEGIN IMMEDIATE", error))
        return false;
    if (!body()) {
        // A message the body already set is kept; otherwise SQLite's last error is used.
        if (error && error->isEmpty())
            *error = lastError(db);
        // The rollback's own result is not checked, because error already holds the first failure.
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    return execute(db, "COMMIT", error);
}

constexpr std::string_view kValidFrom = "2012-01-01";

} // namespace

// The persistent flag tells SQLite the statement is reused for many rows; a failed prepare leaves
// the handle null.
Statement::Statement(sqlite3* db, const std::string& sql) : m_db(db)
{
    if (sqlite3_prepare_v3(db, sql.c_str(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr) != SQLITE_OK)
        m_stmt = nullptr;
}

Statement::~Statement()
{
    // Finalizing a null handle does nothing in SQLite, so a failed prepare needs no special case
    // here.
    sqlite3_finalize(m_stmt);
}

// With SQLITE_STATIC SQLite keeps only the pointer, so the bytes must stay alive and unchanged
// until run() or step() has used the row.
void Statement::text(int column, std::string_view v)
{
    // An empty view may have no data pointer, which SQLite would take for NULL.
    sqlite3_bind_text(m_stmt, column, v.empty() ? "" : v.data(), int(v.size()), SQLITE_STATIC);
}

void Statement::textOrNull(int column, std::string_view v)
{
    // Empty text becomes NULL; writePatients relies on this so that a group never seen stores NULL
    // rather than an empty date.
    if (v.empty())
        sqlite3_bind_null(m_stmt, column);
    else
        text(column, v);
}

void Statement::integer(int column, long long v)
{
    sqlite3_bind_int64(m_stmt, column, v);
}

void Statement::null(int column)
{
    sqlite3_bind_null(m_stmt, column);
}

bool Statement::run()
{
    // The reset right after the step lets the next row bind and run, and bindings stay set across
    // a reset. Only SQLITE_DONE counts as success, so a statement that yields a row returns false.
    const int rc = sqlite3_step(m_stmt);
    sqlite3_reset(m_stmt);
    return rc == SQLITE_DONE;
}

// Unlike run(), this leaves the statement where it stopped, and reset() must be called before it
// runs again.
bool Statement::step()
{
    return sqlite3_step(m_stmt) == SQLITE_ROW;
}

void Statement::reset()
{
    sqlite3_reset(m_stmt);
}

long long Statement::columnInteger(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

bool execute(sqlite3* db, const char* sql, QString* error)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    if (error)
        *error = lastError(db);
    return false;
}

QString lastError(sqlite3* db)
{
    return QString::fromUtf8(sqlite3_errmsg(db));
}

bool writeOrganisations(sqlite3* db, const World& world, QString* error)
{
    // The statements are built inside the body, so they are finalized when it returns, before
    // COMMIT or ROLLBACK runs.
    return inTransaction(db, error, [&] {
        Statement mo(db, insertSql(table("MO"), {"TFOMSCode", "Name", "DateB"}));
        Statement branch(db, insertSql(table("Branch"), {"TFOMSCode", "BranchCode", "Name", "DateB"}));
        if (!mo.ok() || !branch.ok())
            return false;
        for (const Organisation& o : world.organisations) {
            // Each MO row is followed by the rows of its branches.
            mo.text(1, o.code);
            mo.text(2, o.name);
            mo.text(3, kValidFrom);
            if (!mo.run())
                return false;
            for (const Branch& b : o.branches) {
                branch.text(1, o.code);
                branch.text(2, b.code);
                branch.text(3, b.name);
                branch.text(4, kValidFrom);
                if (!branch.run())
                    return false;
            }
        }
        return true;
    });
}

bool writePatients(sqlite3* db, const World& world, uint64_t seed, long long count, QString* error)
{
    const TableDef& reg = table("Reg");
    QStringList fields = {"PatientId",       "TFOMSCode", "BranchCode", "StateNumber", "SNILS",
                          "PolicyOmsNumber", "LastName",  "FirstName",  "FatherName",  "Sex",
                          "Birthday",        "Address",   "Phone"};
    // The group columns follow the thirteen fixed ones, so the first group is bound at position
    // 14.
    const int firstGroup = int(fields.size()) + 1;
    // The segment name without its first two characters names the field; this range must hold
    // exactly GroupCount segments, because the loop below binds GroupCount group columns.
    for (int g = rsAg; g < GroupSegmentCount; ++g)
        fields << reg.fields[reg.fieldIndex(SegmentName(g).mid(2))].name;

    return inTransaction(db, error, [&] {
        Statement insert(db, insertSql(reg, fields));
        if (!insert.ok())
            return false;
        PersonGenerator people(world, seed);
        Person p;
        // id is bound without a copy, so it lives outside the loop and is rewritten only after the
        // previous row's run().
        Text<24> id;
        for (long long i = 0; i < count; ++i) {
            people.next(i, p);
            id.clear();
            id << p.patientId;
            insert.text(1, id.view());
            insert.text(2, p.moCode);
            insert.text(3, p.branchCode);
            insert.integer(4, p.district);
            insert.text(5, p.snils.view());
            insert.text(6, p.policy.view());
            insert.text(7, p.lastName);
            insert.text(8, p.firstName);
            insert.text(9, p.fatherName);
            insert.text(10, p.male ? "М" : "Ж");
            insert.text(11, p.birthday.view());
            insert.text(12, p.address.view());
            insert.text(13, p.registryPhone.view());
            for (int g = 0; g < GroupCount; ++g)
                insert.textOrNull(firstGroup + g, p.groups[size_t(g)].view());
            if (!insert.run())
                return false;
        }
        return true;
    });
}

bool writeUserLog(sqlite3* db, const World& world, const std::vector<long long>& userIds, QString* error)
{
    return inTransaction(db, error, [&] {
        Statement log(db, insertSql(table("UserLog"), {"DateTime", "User", "TFOMSCode"}));
        if (!log.ok())
            return false;
        // A fixed seed makes the log the same on every seeding, whatever seed the patients use.
        Random r(0x5eed106ULL);
        // Every second organisation has signed in a few times; one entry names an MO that the
        // registry does not hold, as a log kept over years does.
        std::vector<std::string_view> codes;
        for (size_t m = 0; m < world.organisations.size(); m += 2)
            codes.push_back(world.organisations[m].code);
        codes.push_back(world.orphanMoCode);
        for (std::string_view code : codes) {
            // The orphan code gets exactly one entry, and every other code gets one to six.
            const int entries = code == world.orphanMoCode ? 1 : r.between(1, 6);
            for (int e = 0; e < entries; ++e) {
                Text<24> when;
                appendDate(when, world.today.addDays(-r.between(0, 120)));
                // A time of day between 08:00:00 and 18:00:00, written as the THH:MM:SS suffix.
                const int seconds = r.between(8 * 3600, 18 * 3600);
                when << "T";
                when.digits(seconds / 3600, 2) << ":";
                when.digits(seconds / 60 % 60, 2) << ":";
                when.digits(seconds % 60, 2);
                log.text(1, when.view());
                // userIds must hold at least one id; any of them may be picked for any MO.
                log.integer(2, userIds[r.below(uint32_t(userIds.size()))]);
                log.text(3, code);
                if (!log.run())
                    return false;
            }
        }
        return true;
    });
}

} // namespace velka::server::seed
