// The embedded directory database of the demo region. Its schema answers the client's two fixed
// directory queries as they are written for the production directory:
//
//   sign-in:  T_USERS (Login, UserName, Branch, Flags) → T_BRANCH (LpuID, LpuMain, Name)
//             → T_LPU_MAIN (LpuID, Name): the head organisation of the branch a person works in;
//             Flags = 1 marks an active account.
//   card:     T_PATIENT (PatientID = the registry's PatientId, names, SNILS, Sex 10301/10302,
//             Birthday, document columns, PolicyOmsNumber, AddressReal)
//             → T_PATIENT_ADDRESS (AddressID, City, Street, House, Flat)
//             → T_CITY (CityID, Name, CityType, Rajon, Region, Country), T_RAJON, T_REGION
//             (RegionType), T_COUNTRY, T_STREET; T_ENUMS (EnumID, ShortName) names the document
//             type; T_PATIENT_PHONE (PatientID, Phone, PhoneType) holds the phones that the
//             directory's phone function lists as "81234567890 (мобильный), 123456 (домашний)".
//
// The production names carry schemas (TEKO., SPRAV., dbo.); SQLite has none, so the client's
// directory connection drops them. Dates are ISO 8601 text; absent values are NULL.
#include "SeedData.h"

namespace velka::server::seed {

namespace {

// All tables are empty when this runs. Each ID inserted later is set by the writers below, so
// references between tables hold because of the insert order (reference data, then staff, then
// people). The phone index is not created here; it is added after the commit.
const char* const kSchema = R"(
CREATE TABLE T_LPU_MAIN (LpuID INTEGER PRIMARY KEY, Name TEXT NOT NULL, TfomsCode TEXT);
CREATE TABLE T_BRANCH (LpuID INTEGER PRIMARY KEY, LpuMain INTEGER REFERENCES T_LPU_MAIN (LpuID),
                       Name TEXT NOT NULL, BranchCode TEXT);
CREATE TABLE T_USERS (UserID INTEGER PRIMARY KEY, Login TEXT NOT NULL, UserName TEXT,
                      Branch INTEGER REFERENCES T_BRANCH (LpuID), Flags INTEGER NOT NULL DEFAULT 1);
CREATE INDEX T_USERS_Login ON T_USERS (Login);
CREATE TABLE T_COUNTRY (CountryID INTEGER PRIMARY KEY, Name TEXT);
CREATE TABLE T_REGION (RegionID INTEGER PRIMARY KEY, Name TEXT, RegionType TEXT);
CREATE TABLE T_RAJON (RajonID INTEGER PRIMARY KEY, Name TEXT);
CREATE TABLE T_CITY (CityID INTEGER PRIMARY KEY, Name TEXT, CityType TEXT,
                     Rajon INTEGER REFERENCES T_RAJON (RajonID), Region INTEGER REFERENCES T_REGION (RegionID),
                     Country INTEGER REFERENCES T_COUNTRY (CountryID));
CREATE TABLE T_STREET (StreetID INTEGER PRIMARY KEY, Name TEXT);
CREATE TABLE T_PATIENT_ADDRESS (AddressID INTEGER PRIMARY KEY, City INTEGER REFERENCES T_CITY (CityID),
                                Street INTEGER REFERENCES T_STREET (StreetID), House TEXT, Flat TEXT);
CREATE TABLE T_ENUMS (EnumID INTEGER PRIMARY KEY, ShortName TEXT, Name TEXT);
CREATE TABLE T_PATIENT (PatientID INTEGER PRIMARY KEY, UniqueId TEXT, LastName TEXT, FirstName TEXT,
                        FatherName TEXT, Sex INTEGER, Birthday TEXT, SNILS TEXT,
                        DocType INTEGER REFERENCES T_ENUMS (EnumID), DocSeries TEXT, DocNumber TEXT,
                        DocIssueDate TEXT, DocIssueOrg TEXT, PolicyOmsNumber TEXT,
                        AddressReal INTEGER REFERENCES T_PATIENT_ADDRESS (AddressID));
CREATE TABLE T_PATIENT_PHONE (PhoneID INTEGER PRIMARY KEY, PatientID INTEGER NOT NULL, Phone TEXT NOT NULL,
                              PhoneType TEXT);
)";

// Fixed IDs of the single country and region rows, which every T_CITY row points to.
constexpr long long kCountry = 643;
constexpr long long kRegion = 10;
// Sex values are also written as T_ENUMS rows, so a patient's Sex resolves to a short name just as
// DocType does.
constexpr long long kSexMale = 10301;
constexpr long long kSexFemale = 10302;
constexpr long long kDocPassport = 14;
constexpr long long kDocBirthCertificate = 3;
constexpr long long kDocResidence = 12;

// The auditors' own organisation, and the IDs of an organisation's head row and its branches.
constexpr long long kAnalyticsCentre = 1;
// IDs of organisations are spaced apart. T_LPU_MAIN holds 1 and 10 + mo. T_BRANCH holds 100, then
// 1000 + 10·mo for a head row and the next IDs for its branches; organisation 2 gives 1020, 1021,
// 1022. Branch IDs stay distinct only while an organisation has at most nine branches.
constexpr long long kAnalyticsDepartment = 100;
long long headId(size_t mo)
{
    return 10 + static_cast<long long>(mo);
}
long long mainBranchId(size_t mo)
{
    return 1000 + 10 * static_cast<long long>(mo);
}

// These labels are the ones the directory's phone function prints in parentheses. An out-of-range
// kind gives an empty view, which is stored as empty text rather than NULL.
std::string_view phoneKind(PhoneKind k)
{
    switch (k) {
    case PhoneKind::Mobile:
        return "мобильный";
    case PhoneKind::Home:
        return "домашний";
    case PhoneKind::Work:
        return "рабочий";
    }
    return {};
}

// Writes the address reference tables. Row IDs are the 1-based index into the World vectors, so
// settlement s becomes CityID s + 1. writePeople relies on this when it links addresses.
bool writeReferenceData(sqlite3* db, const World& world)
{
    Statement country(db, "INSERT INTO T_COUNTRY (CountryID, Name) VALUES (?, ?)");
    Statement region(db, "INSERT INTO T_REGION (RegionID, Name, RegionType) VALUES (?, ?, ?)");
    Statement rajon(db, "INSERT INTO T_RAJON (RajonID, Name) VALUES (?, ?)");
    Statement city(db, "INSERT INTO T_CITY (CityID, Name, CityType, Rajon, Region, Country) VALUES (?, ?, ?, ?, ?, ?)");
    Statement street(db, "INSERT INTO T_STREET (StreetID, Name) VALUES (?, ?)");
    Statement enums(db, "INSERT INTO T_ENUMS (EnumID, ShortName, Name) VALUES (?, ?, ?)");
    // Every statement is prepared before the first insert. A prepare failure therefore returns
    // before any row is written, and the caller reads the reason from lastError.
    if (!country.ok() || !region.ok() || !rajon.ok() || !city.ok() || !street.ok() || !enums.ok())
        return false;

    country.integer(1, kCountry);
    country.text(2, world.countryName);
    region.integer(1, kRegion);
    region.text(2, world.regionName);
    region.text(3, world.regionType);
    if (!country.run() || !region.run())
        return false;
    // Returns on the first failed insert. The open transaction is left for writeDirectory to
    // handle.
    for (size_t r = 0; r < world.rajons.size(); ++r) {
        rajon.integer(1, static_cast<long long>(r) + 1);
        rajon.text(2, world.rajons[r]);
        if (!rajon.run())
            return false;
    }
    for (size_t s = 0; s < world.settlements.size(); ++s) {
        const Settlement& st = world.settlements[s];
        city.integer(1, static_cast<long long>(s) + 1);
        city.text(2, st.name);
        city.text(3, st.type);
        // A settlement with rajon −1 belongs to the region itself, so its Rajon column is NULL.
        // Otherwise the rajon index maps to RajonID index + 1.
        if (st.rajon < 0)
            city.null(4);
        else
            city.integer(4, st.rajon + 1);
        city.integer(5, kRegion);
        city.integer(6, kCountry);
        if (!city.run())
            return false;
    }
    for (size_t s = 0; s < world.streets.size(); ++s) {
        street.integer(1, static_cast<long long>(s) + 1);
        street.text(2, world.streets[s]);
        if (!street.run())
            return false;
    }
    // The string literals live for the whole program, which satisfies Statement::text's rule that
    // the text outlives run().
    const struct {
        long long id;
        const char* shortName;
        const char* name;
    } kEnums[] = {
        {kDocBirthCertificate, "Св-во о рождении", "Свидетельство о рождении"},
        {kDocResidence, "Вид на жительство", "Вид на жительство в Российской Федерации"},
        {kDocPassport, "Паспорт РФ", "Паспорт гражданина Российской Федерации"},
        {kSexMale, "М", "Мужской"},
        {kSexFemale, "Ж", "Женский"},
    };
    for (const auto& e : kEnums) {
        enums.integer(1, e.id);
        enums.text(2, e.shortName);
        enums.text(3, e.name);
        if (!enums.run())
            return false;
    }
    return true;
}

// Builds the chain that the sign-in query walks: T_USERS.Branch → T_BRANCH.LpuMain → T_LPU_MAIN.
// The analytics centre comes first. Each organisation then gets a head row, a branch row for the
// head itself with no BranchCode, and one row per branch with its code.
bool writeStaff(sqlite3* db, const World& world, const std::vector<Account>& accounts)
{
    Statement lpu(db, "INSERT INTO T_LPU_MAIN (LpuID, Name, TfomsCode) VALUES (?, ?, ?)");
    Statement branch(db, "INSERT INTO T_BRANCH (LpuID, LpuMain, Name, BranchCode) VALUES (?, ?, ?, ?)");
    Statement user(db, "INSERT INTO T_USERS (Login, UserName, Branch, Flags) VALUES (?, ?, ?, ?)");
    if (!lpu.ok() || !branch.ok() || !user.ok())
        return false;

    // The analytics centre has no TFOMS code and its department has no branch code, so both are
    // NULL.
    lpu.integer(1, kAnalyticsCentre);
    lpu.text(2, "ГБУЗ «Медицинский информационно-аналитический центр»");
    lpu.null(3);
    branch.integer(1, kAnalyticsDepartment);
    branch.integer(2, kAnalyticsCentre);
    branch.text(3, "Отдел медицинской статистики");
    branch.null(4);
    if (!lpu.run() || !branch.run())
        return false;

    for (size_t m = 0; m < world.organisations.size(); ++m) {
        const Organisation& o = world.organisations[m];
        lpu.integer(1, headId(m));
        lpu.text(2, o.name);
        lpu.text(3, o.code);
        branch.integer(1, mainBranchId(m));
        branch.integer(2, headId(m));
        branch.text(3, o.name);
        branch.null(4);
        if (!lpu.run() || !branch.run())
            return false;
        for (size_t b = 0; b < o.branches.size(); ++b) {
            // Branch b takes the ID after the head's own branch row, for example 1000 + 0 + 1 =
            // 1001 for the first branch of organisation 0.
            branch.integer(1, mainBranchId(m) + static_cast<long long>(b) + 1);
            branch.integer(2, headId(m));
            branch.text(3, o.branches[b].name);
            branch.text(4, o.branches[b].code);
            if (!branch.run())
                return false;
        }
    }

    // Only accounts that have a directory entry get a T_USERS row.
    for (const Account& a : accounts) {
        if (a.directory == DirectoryEntry::None)
            continue;
        // These are local copies because Statement::text keeps only a view. The strings must
        // outlive user.run() within this iteration.
        const std::string login = a.login.toStdString(), name = a.displayName.toStdString();
        user.text(1, login);
        user.text(2, name);
        // An MO account signs in under organisation 0's own branch row (1000). Every other account
        // signs in under the analytics department, whose head is the analytics centre.
        user.integer(3, a.moAccount ? mainBranchId(0) : kAnalyticsDepartment);
        // Flags is 1 for an active account and 0 for an inactive one.
        user.integer(4, a.directory == DirectoryEntry::Active ? 1 : 0);
        if (!user.run())
            return false;
    }
    // Two statisticians per organisation, the second one's account switched off.
    Random r(0xd1ec7042ULL);
    for (size_t m = 0; m < world.organisations.size(); ++m) {
        for (int k = 0; k < 2; ++k) {
            // A statistician is male with 3000 chances in ten thousand, i.e. 30%.
            const bool male = r.chance(3000);
            const Surname& s = world.surnames[r.below(uint32_t(world.surnames.size()))];
            // The father's name is drawn for women too. Each statistician always takes the same
            // four draws: sex, surname, father and first name.
            const FirstName& father = world.maleNames[r.below(uint32_t(world.maleNames.size()))];
            const std::string first = male ? world.maleNames[r.below(uint32_t(world.maleNames.size()))].name
                                           : world.femaleNames[r.below(uint32_t(world.femaleNames.size()))];
            // An organisation coded 123 gets "СТАТ123" (active) and "СТАТ123_2" (inactive).
            const std::string login = "СТАТ" + world.organisations[m].code + (k ? "_2" : "");
            const std::string name =
                s.title[male ? 0 : 1] + " " + first + " " + (male ? father.patronymicMale : father.patronymicFemale);
            user.text(1, login);
            user.text(2, name);
            user.integer(3, mainBranchId(m));
            user.integer(4, k == 0 ? 1 : 0);
            if (!user.run())
                return false;
        }
    }
    return true;
}

// Replays the same PersonGenerator and seed that the registry writer uses, so PatientID, names,
// SNILS and policy match the registry's rows. The generator must see every index in order.
bool writePeople(sqlite3* db, const World& world, uint64_t seed, long long count)
{
    Statement patient(db, "INSERT INTO T_PATIENT (PatientID, UniqueId, LastName, FirstName, FatherName, Sex, "
                          "Birthday, SNILS, DocType, DocSeries, DocNumber, DocIssueDate, DocIssueOrg, "
                          "PolicyOmsNumber, AddressReal) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    Statement address(db,
                      "INSERT INTO T_PATIENT_ADDRESS (AddressID, City, Street, House, Flat) VALUES (?, ?, ?, ?, ?)");
    Statement phone(db, "INSERT INTO T_PATIENT_PHONE (PatientID, Phone, PhoneType) VALUES (?, ?, ?)");
    if (!patient.ok() || !address.ok() || !phone.ok())
        return false;

    PersonGenerator people(world, seed);
    Person p;
    // The directory gets a plain date built from birthDate. p.birthday keeps the registry's form,
    // which sometimes carries a time. The buffer is cleared before each append because Text only
    // appends.
    Text<24> birthday;
    for (long long i = 0; i < count; ++i) {
        people.next(i, p);
        // People absent from the directory are still generated above, which keeps the random
        // stream in step with the registry writer. Only their rows are skipped.
        if (!p.inDirectory)
            continue;
        birthday.clear();
        appendDate(birthday, p.birthDate);
        patient.integer(1, p.patientId);
        patient.text(2, p.uniqueId.view());
        patient.text(3, p.lastName);
        patient.text(4, p.firstName);
        // An empty patronymic is stored as NULL, not as empty text.
        patient.textOrNull(5, p.fatherName);
        patient.integer(6, p.male ? kSexMale : kSexFemale);
        patient.text(7, birthday.view());
        patient.text(8, p.snils.view());
        // Maps the document kind to the T_ENUMS IDs written in writeReferenceData. DocKind::None
        // leaves DocType NULL.
        switch (p.doc) {
        case DocKind::None:
            patient.null(9);
            break;
        case DocKind::Passport:
            patient.integer(9, kDocPassport);
            break;
        case DocKind::BirthCertificate:
            patient.integer(9, kDocBirthCertificate);
            break;
        case DocKind::Residence:
            patient.integer(9, kDocResidence);
            break;
        }
        // For document fields, an empty Text is stored as NULL.
        patient.textOrNull(10, p.docSeries.view());
        patient.textOrNull(11, p.docNumber.view());
        patient.textOrNull(12, p.docIssueDate.view());
        // An issue office of −1 means none and is stored as NULL. Any other value indexes
        // World::issueOffices.
        if (p.docIssueOffice < 0)
            patient.null(13);
        else
            patient.text(13, world.issueOffices[size_t(p.docIssueOffice)]);
        patient.text(14, p.policy.view());
        // AddressID reuses the PatientID, so each patient has at most one address row and no
        // separate counter is needed. An unknown address gives a NULL AddressReal and no address
        // row.
        if (p.addressKnown)
            patient.integer(15, p.patientId);
        else
            patient.null(15);
        if (!patient.run())
            return false;

        if (p.addressKnown) {
            // The flat buffer is declared inside the block so it starts empty for each person. It
            // still stays alive until address.run().
            Text<12> flat;
            address.integer(1, p.patientId);
            // This matches the CityID and StreetID numbering from writeReferenceData (index + 1).
            // A street of −1, a village without street names, is stored as NULL.
            address.integer(2, p.settlement + 1);
            if (p.street < 0)
                address.null(3);
            else
                address.integer(3, p.street + 1);
            address.text(4, p.house.view());
            if (p.flat) {
                // The flat number is written as decimal text, so 47 becomes "47". A flat of 0
                // means none and is stored as NULL.
                flat << static_cast<long long>(p.flat);
                address.text(5, flat.view());
            } else {
                address.null(5);
            }
            if (!address.run())
                return false;
        }
        // Only the first phoneCount entries are filled. PhoneID is assigned by SQLite as the
        // INTEGER PRIMARY KEY.
        for (int k = 0; k < p.phoneCount; ++k) {
            phone.integer(1, p.patientId);
            phone.text(2, p.phones[size_t(k)].number.view());
            phone.text(3, phoneKind(p.phones[size_t(k)].kind));
            if (!phone.run())
                return false;
        }
    }
    return true;
}

} // namespace

// Creates the schema and writes everything in one transaction. The index on patient phones is
// built after the commit, so it is not updated row by row during the bulk insert.
bool writeDirectory(sqlite3* db, const World& world, uint64_t seed, long long count,
                    const std::vector<Account>& accounts, QString* error)
{
    // A new file written once: no journal, no waiting for the disk; a failed seed removes it.
    if (!execute(db, "PRAGMA journal_mode = OFF", error) || !execute(db, "PRAGMA synchronous = OFF", error) ||
        !execute(db, kSchema, error) || !execute(db, "BEGIN", error))
        return false;
    // The steps short-circuit in dependency order. The helpers report failure only as false, so
    // the message is taken from the connection's last error. error may be null.
    if (!writeReferenceData(db, world) || !writeStaff(db, world, accounts) || !writePeople(db, world, seed, count)) {
        if (error)
            *error = lastError(db);
        return false;
    }
    return execute(db, "COMMIT", error) &&
           execute(db, "CREATE INDEX T_PATIENT_PHONE_Patient ON T_PATIENT_PHONE (PatientID)", error);
}

} // namespace velka::server::seed
