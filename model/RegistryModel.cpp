/*
 * Declares the ten registry tables once, as lists of field names and kinds, and derives from them
 * both the SQLite schema and the empty field values of a Record. RegistryModel::instance builds
 * the tables on its first call, and table() finds one by either of its names. Each Record keeps a
 * pointer to its TableDef and a value list in field order, so the index that fieldIndex returns is
 * also the index into that list. An unknown field name reads as a null QVariant and is ignored on
 * write.
 */
#include "RegistryModel.h"

#include <QStringList>

namespace velka {

namespace {

// Shorthands that pair a Latin-1 field name with its kind.
FieldDef text(const char* n)
{
    return {QString::fromLatin1(n), FieldKind::Text};
}
FieldDef integer(const char* n)
{
    return {QString::fromLatin1(n), FieldKind::Integer};
}
FieldDef dateTime(const char* n)
{
    return {QString::fromLatin1(n), FieldKind::DateTime};
}
FieldDef reference(const char* n)
{
    return {QString::fromLatin1(n), FieldKind::Reference};
}
FieldDef blob(const char* n)
{
    return {QString::fromLatin1(n), FieldKind::Blob};
}

// The server name is the class name without its first four characters: "TSQLReg" gives "Reg".
TableDef makeTable(const char* cls, QList<FieldDef> fields)
{
    const QString className = QString::fromLatin1(cls);
    return {className, className.mid(4), std::move(fields)};
}

// Date-times share TEXT with plain text, so the stored ISO form stays a string; the return after
// the switch covers a value outside the enumeration.
QString sqlType(FieldKind k)
{
    switch (k) {
    case FieldKind::Text:
    case FieldKind::DateTime:
        return QStringLiteral("TEXT");
    case FieldKind::Integer:
    case FieldKind::Reference:
        return QStringLiteral("INTEGER");
    case FieldKind::Blob:
        return QStringLiteral("BLOB");
    }
    return QStringLiteral("TEXT");
}

// Matches the column types: empty text for text and date-time, 0 for integer and reference, and an
// empty byte array for a blob.
QVariant emptyValue(FieldKind k)
{
    switch (k) {
    case FieldKind::Text:
    case FieldKind::DateTime:
        return QString();
    case FieldKind::Integer:
    case FieldKind::Reference:
        return qint64(0);
    case FieldKind::Blob:
        return QByteArray();
    }
    return {};
}

} // namespace

int TableDef::fieldIndex(QStringView field) const
{
    // Linear search in declaration order; when two fields share a name, the first one wins.
    for (int i = 0; i < fields.size(); ++i)
        if (fields[i].name.compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

RegistryModel::RegistryModel()
{
    // The base fields of a user account come first, as the server's own user class declares them.
    const QList<FieldDef> authUser = {text("LogonName"), text("DisplayName"), text("PasswordHashHexa"),
                                      reference("GroupRights"), blob("Data")};
    // The list is copied and then extended, so the user table keeps the account fields in front
    // and its own fields after them.
    QList<FieldDef> user = authUser;
    user << reference("MO") << integer("Role") << integer("MOReadOnly") << dateTime("DateB") << dateTime("DateE");

    m_tables = {
        makeTable("TSQLAuthGroup", {text("Ident"), integer("SessionTimeout"), text("AccessRights")}),
        makeTable("TSQLUser", user),
        makeTable("TSQLMO", {text("TFOMSCode"), text("Name"), dateTime("DateB"), dateTime("DateE")}),
        makeTable("TSQLBranch",
                  {text("TFOMSCode"), text("BranchCode"), text("Name"), dateTime("DateB"), dateTime("DateE")}),
        makeTable("TSQLOptions", {integer("MO"), text("Name"), text("Value")}),
        makeTable("TSQLReg", {text("PatientId"),    text("TFOMSCode"),
                              text("BranchCode"),   integer("StateNumber"),
                              text("SNILS"),        text("PolicyOmsNumber"),
                              text("LastName"),     text("FirstName"),
                              text("FatherName"),   text("Sex"),
                              dateTime("Birthday"), text("Address"),
                              text("Phone"),        dateTime("AG"),
                              dateTime("NovoObr"),  dateTime("BolKrOr"),
                              dateTime("BolEnSis"), dateTime("BolOrPsh"),
                              dateTime("BolKozhi"), dateTime("BolKMSST"),
                              dateTime("BolMochS"), dateTime("VrAnPorR"),
                              dateTime("SimtPNOS"), dateTime("TravmOtr"),
                              dateTime("FactZdCh"), dateTime("BolGlaza"),
                              dateTime("BolUhaSO"), dateTime("BolSisKr"),
                              dateTime("BolOrgDh")}),
        makeTable("TSQLRegStat", {dateTime("Date"),    text("TFomsCode"),   text("BranchCode"),  integer("PN"),
                                  integer("AG"),       integer("NovoObr"),  integer("BolKrOr"),  integer("BolEnSis"),
                                  integer("BolOrPsh"), integer("BolKozhi"), integer("BolKMSST"), integer("BolMochS"),
                                  integer("VrAnPorR"), integer("SimtPNOS"), integer("TravmOtr"), integer("FactZdCh"),
                                  integer("BolGlaza"), integer("BolUhaSO"), integer("BolSisKr"), integer("BolOrgDh")}),
        makeTable("TSQLDiagnose", {text("Code"), text("Desc")}),
        makeTable("TSQLUserLog", {dateTime("DateTime"), reference("User"), text("TFOMSCode")}),
        makeTable("TSQLUserMO", {reference("Source"), reference("Dest")}),
    };
}

const TableDef* RegistryModel::table(QStringView name) const
{
    // Either name is accepted, so "reg" and "TSQLREG" both find the Reg table; the first match in
    // list order wins.
    for (const TableDef& t : m_tables)
        if (t.name.compare(name, Qt::CaseInsensitive) == 0 || t.className.compare(name, Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

QStringList RegistryModel::schemaSql() const
{
    QStringList out;
    for (const TableDef& t : m_tables) {
        // Each table gets the ID column first, then its quoted fields, e.g. CREATE TABLE IF NOT
        // EXISTS "Diagnose" (ID INTEGER PRIMARY KEY, "Code" TEXT, "Desc" TEXT).
        QStringList cols{QStringLiteral("ID INTEGER PRIMARY KEY")};
        for (const FieldDef& f : t.fields)
            cols << QStringLiteral("\"%1\" %2").arg(f.name, sqlType(f.kind));
        out << QStringLiteral("CREATE TABLE IF NOT EXISTS \"%1\" (%2)").arg(t.name, cols.join(QStringLiteral(", ")));
    }
    return out;
}

const RegistryModel& RegistryModel::instance()
{
    // Built on the first call under the language's thread-safe static initialization and only read
    // afterwards, so the TableDef pointers that records hold stay valid for the life of the
    // process.
    static const RegistryModel model;
    return model;
}

Record::Record(const TableDef& def) : m_def(&def)
{
    clear();
}

Record::Record(QStringView tableName) : Record(*RegistryModel::instance().table(tableName))
{}

QVariant Record::value(QStringView field) const
{
    const int i = m_def->fieldIndex(field);
    // A missing field and a server null both come back as a null QVariant.
    return i < 0 ? QVariant() : m_values[i];
}

void Record::setValue(QStringView field, const QVariant& v)
{
    const int i = m_def->fieldIndex(field);
    // A name that is not in the table is dropped silently.
    if (i >= 0)
        m_values[i] = v;
}

void Record::clear()
{
    ID = 0;
    m_values.clear();
    // The list is rebuilt in declaration order so that positions stay in step with fieldIndex.
    m_values.reserve(m_def->fields.size());
    for (const FieldDef& f : m_def->fields)
        m_values << emptyValue(f.kind);
}

} // namespace velka
