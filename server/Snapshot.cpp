#include "Snapshot.h"

#include "SqliteUtil.h"

namespace velka::server {

namespace {

// The count columns of RegStat in the order of the SELECT below: PN, then one per disease group.
// A person is in a group when the group's date reads as a date, as the lists select them.
const char* const kGroups[] = {"AG",       "NovoObr",  "BolKrOr",  "BolEnSis", "BolOrPsh", "BolKozhi",
                               "BolKMSST", "BolMochS", "VrAnPorR", "SimtPNOS", "TravmOtr", "FactZdCh",
                               "BolGlaza", "BolUhaSO", "BolSisKr", "BolOrgDh"};

QByteArray snapshotSql(const char* key, const char* from, const char* groupBy)
{
    QByteArray columns = "Date, TFomsCode, BranchCode, PN";
    QByteArray counts = "count(r.ID)";
    for (const char* g : kGroups) {
        columns += QByteArray(", ") + g;
        counts += QByteArray(", count(date(r.") + g + "))";
    }
    return "INSERT INTO RegStat (" + columns + ") SELECT ?1, " + key + ", " + counts + " FROM " + from +
           (groupBy ? QByteArray(" GROUP BY ") + groupBy : QByteArray()) + " ORDER BY 1, 2, 3";
}

} // namespace

bool TakeSnapshot(sqlite3* db, QString* error)
{
    // Region-wide first, then every organisation and every branch known to the registry (with
    // zero counts when no one is attached) together with any code that only Reg rows carry.
    const QByteArray region = snapshotSql("'', ''", "Reg r", nullptr);
    const QByteArray perMo =
        snapshotSql("m.Code, ''",
                    "(SELECT TFOMSCode AS Code FROM MO UNION SELECT TFOMSCode FROM Reg) m LEFT JOIN Reg r ON "
                    "r.TFOMSCode = m.Code",
                    "m.Code");
    const QByteArray perBranch =
        snapshotSql("b.Code, b.Branch",
                    "(SELECT TFOMSCode AS Code, BranchCode AS Branch FROM Branch UNION SELECT TFOMSCode, BranchCode "
                    "FROM Reg) b LEFT JOIN Reg r ON r.TFOMSCode = b.Code AND r.BranchCode = b.Branch",
                    "b.Code, b.Branch");
    if (!ExecSql(db, "BEGIN IMMEDIATE", error))
        return false;
    const QString now = NowIso();
    bool ok = true;
    for (const QByteArray& sql : {region, perMo, perBranch}) {
        Statement st(db, sql.constData());
        if (!st.ok()) {
            ok = false;
            break;
        }
        st.bindText(1, now);
        if (!st.exec()) {
            ok = false;
            break;
        }
    }
    if (!ok && error)
        *error = LastError(db);
    ExecSql(db, ok ? "COMMIT" : "ROLLBACK");
    return ok;
}

} // namespace velka::server
