#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <QVariant>

namespace velka {

// How a field is stored. Date-times are ISO 8601 text on the server so that SQL texts can apply
// Date, julianday and strftime to them; references hold the ID of a row of another table.
enum class FieldKind { Text, Integer, DateTime, Reference, Blob };

struct FieldDef {
    QString name;
    FieldKind kind;
};

struct TableDef {
    QString className;      // "TSQLReg"
    QString name;           // "Reg": the class name less "TSQL", the name SQL texts use
    QList<FieldDef> fields; // declaration order, without ID

    // Index of a field by name, compared without regard to ASCII case as SQL does; -1 if none.
    int fieldIndex(QStringView field) const;
};

// The ten registry tables with root "root". One definition serves the client's requests and the
// server's schema, so a field renamed here is renamed everywhere.
class RegistryModel {
public:
    RegistryModel();

    QString root() const { return QStringLiteral("root"); }
    const QList<TableDef>& tables() const { return m_tables; }
    // Table by server name or class name, case-insensitive; nullptr if unknown.
    const TableDef* table(QStringView name) const;

    // CREATE TABLE statements (SQLite) for every table, ID as INTEGER PRIMARY KEY.
    QStringList schemaSql() const;

    static const RegistryModel& instance();

private:
    QList<TableDef> m_tables;
};

// One row of a registry table: ID plus the field values in declaration order. A value is a
// QString for text and date-time fields, a qint64 for integer and reference fields, a
// QByteArray for blobs; a null QVariant for a field the server sent as null.
class Record {
public:
    explicit Record(const TableDef& def);
    explicit Record(QStringView tableName); // from RegistryModel::instance()

    const TableDef& table() const { return *m_def; }
    qint64 ID = 0;

    QVariant value(QStringView field) const;
    void setValue(QStringView field, const QVariant& v);
    const QVariantList& values() const { return m_values; }
    QVariantList& values() { return m_values; }
    void clear(); // every field back to its empty value, ID 0

private:
    const TableDef* m_def;
    QVariantList m_values;
};

// The record classes under their own names; each is a Record bound to its table.
#define VELKA_RECORD_CLASS(Cls, Table)                                                                                 \
    class Cls : public Record {                                                                                        \
    public:                                                                                                            \
        Cls() : Record(QStringView(u"" Table)) {}                                                                      \
    };
VELKA_RECORD_CLASS(TSQLAuthGroup, "AuthGroup")
VELKA_RECORD_CLASS(TSQLUser, "User")
VELKA_RECORD_CLASS(TSQLMO, "MO")
VELKA_RECORD_CLASS(TSQLBranch, "Branch")
VELKA_RECORD_CLASS(TSQLOptions, "Options")
VELKA_RECORD_CLASS(TSQLReg, "Reg")
VELKA_RECORD_CLASS(TSQLRegStat, "RegStat")
VELKA_RECORD_CLASS(TSQLDiagnose, "Diagnose")
VELKA_RECORD_CLASS(TSQLUserLog, "UserLog")
VELKA_RECORD_CLASS(TSQLUserMO, "UserMO")
#undef VELKA_RECORD_CLASS

} // namespace velka
