#pragma once

// Internal to the seed command: the fixed tables of the demo region and the deterministic person
// generator that both the registry writer and the directory writer replay from the same seed.

#include <QDate>
#include <QString>

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace velka::server::seed {

// xoshiro256** seeded through splitmix64: the standard library's distributions differ between
// implementations, and the region must come out the same everywhere for the same seed.
class Random {
public:
    explicit Random(uint64_t seed);
    uint64_t next();
    // Uniform in [0, n); n > 0.
    uint32_t below(uint32_t n);
    // Uniform in [lo, hi].
    int between(int lo, int hi) { return lo + int(below(uint32_t(hi - lo + 1))); }
    // True with the given chance in ten thousand.
    bool chance(uint32_t perTenThousand) { return below(10000) < perTenThousand; }

private:
    uint64_t s[4];
};

// Text of fixed capacity: a person is rebuilt for every row without touching the heap.
template <size_t N> struct Text {
    char data[N];
    size_t len = 0;
    void clear() { len = 0; }
    Text& operator<<(std::string_view s)
    {
        const size_t n = s.size() < N - len ? s.size() : N - len;
        std::memcpy(data + len, s.data(), n);
        len += n;
        return *this;
    }
    Text& operator<<(long long v)
    {
        char buf[24];
        int n = 0;
        unsigned long long u = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
        do {
            buf[n++] = char('0' + u % 10);
            u /= 10;
        } while (u);
        if (v < 0)
            buf[n++] = '-';
        while (n)
            *this << std::string_view(&buf[--n], 1);
        return *this;
    }
    // Zero-padded to width digits (v >= 0).
    Text& digits(long long v, int width)
    {
        char buf[24];
        for (int i = width - 1; i >= 0; --i, v /= 10)
            buf[i] = char('0' + v % 10);
        return *this << std::string_view(buf, size_t(width));
    }
    std::string_view view() const { return {data, len}; }
    bool empty() const { return len == 0; }
};

struct Settlement {
    std::string name; // "Северогорск"
    std::string type; // "г", "п", "с", "д"
    int rajon;        // index into World::rajons, -1 for a city of the region itself
    bool flats;       // blocks of flats (a flat number in the address)
    bool streets;     // a hamlet has none
    int passportOffice;
    int registryOffice;
};

enum class MoKind { Adult, Children, AllAges };

struct Branch {
    std::string code; // unique within the MO; digits only, as the filter conditions compare them bare
    std::string name;
    int settlement; // where its patients live
    int firstDistrict;
    int districts;
};

struct Organisation {
    std::string code; // TFOMS code, digits only
    std::string name;
    MoKind kind;
    int weight;                   // share of the population, relative
    std::vector<int> settlements; // where the patients of an MO without branches live
    int districts;                // when the MO has no branch
    std::vector<Branch> branches;
};

struct FirstName {
    std::string name;
    std::string patronymicMale;   // only for male names
    std::string patronymicFemale; // only for male names
};

struct Surname {
    std::array<std::string, 2> title; // male, female: "Иванов", "Иванова"
    std::array<std::string, 2> upper; // "ИВАНОВ", "ИВАНОВА"
};

// Everything fixed about the demo region, built once and read by both writers.
struct World {
    QDate today;
    std::vector<Organisation> organisations;
    std::vector<Settlement> settlements;
    std::vector<std::string> rajons;
    std::vector<std::string> streets;
    std::vector<Surname> surnames;
    std::vector<FirstName> maleNames;
    std::vector<std::string> femaleNames;
    std::vector<std::string> issueOffices; // who issues documents; [0] is the regional ministry
    std::string regionName;                // "Северная"
    std::string regionType;                // "обл"
    std::string countryName;               // "РОССИЯ", as the directory holds it
    // Codes that Reg rows use without a matching MO or Branch row.
    std::string orphanMoCode;
    std::string orphanBranchCode;

    static World build(QDate today);
};

// The sixteen disease groups in the order of the segments rsAg..rsBolEnSis.
inline constexpr int GroupCount = 16;

enum class DocKind { None, Passport, BirthCertificate, Residence };
enum class PhoneKind { Mobile, Home, Work };

struct Phone {
    Text<16> number;
    PhoneKind kind;
};

// One synthetic patient, filled in place by PersonGenerator::next.
struct Person {
    long long patientId = 0;
    int organisation = -1; // index into World::organisations; -1 for the orphan code
    std::string_view moCode;
    std::string_view branchCode; // empty when the MO has no branches
    int district = 0;
    Text<16> snils;
    Text<20> policy;
    std::string_view lastName, firstName, fatherName; // fatherName may be empty
    bool male = true;
    Text<24> birthday; // as the registry stores it: "yyyy-MM-dd", now and then with a time
    QDate birthDate;
    int settlement = 0;
    int street = -1; // -1: a village without street names
    Text<12> house;
    int flat = 0; // 0: none
    Text<160> address;
    std::array<Phone, 3> phones;
    int phoneCount = 0;
    Text<48> registryPhone;                  // the registry's own phone column
    std::array<Text<24>, GroupCount> groups; // empty: not in the group
    bool inDirectory = true;
    Text<40> uniqueId;
    // Directory-only data.
    DocKind doc = DocKind::None;
    Text<16> docSeries; // empty: NULL
    Text<16> docNumber;
    Text<24> docIssueDate;   // empty: NULL
    int docIssueOffice = -1; // -1: NULL
    bool addressKnown = true;
};

class PersonGenerator {
public:
    PersonGenerator(const World& world, uint64_t seed);
    // Fills the person with index i; call with i = 0, 1, 2, ... in order.
    void next(long long i, Person& p);

private:
    void chooseOrganisation(Person& p, int age);
    void fillIdentity(long long i, Person& p);
    void fillAddress(Person& p);
    void fillGroups(long long i, Person& p, int age);
    void fillDocument(Person& p, int age);

    const World& m_world;
    Random m_random;
    uint64_t m_snilsOffset;
    uint64_t m_policyOffset;
    std::vector<int> m_adultWeights, m_childWeights;
    int m_adultTotal = 0, m_childTotal = 0;
};

// First patient identifier; the directory's PatientID of the person with index i is this + i.
inline constexpr long long FirstPatientId = 5000001;

// "yyyy-MM-dd" of a date.
void appendDate(Text<24>& out, QDate d);

// A prepared statement run many times: bind, run, and it is reset for the next row.
class Statement {
public:
    Statement(sqlite3* db, const std::string& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return m_stmt != nullptr; }
    // The text must stay alive until run().
    void text(int column, std::string_view v);
    void textOrNull(int column, std::string_view v); // empty gives NULL
    void integer(int column, long long v);
    void null(int column);
    // Steps once and resets; true when the statement completed.
    bool run();
    // Steps once; true when a row came back (read it with columnInteger), the statement is reset
    // by the next run() or step().
    bool step();
    long long columnInteger(int column) const;
    void reset();

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

bool execute(sqlite3* db, const char* sql, QString* error);
QString lastError(sqlite3* db);

// Who the seed creates accounts for, registry and directory alike.
enum class DirectoryEntry { None, Active, Inactive };
struct Account {
    QString key; // the name of its lines in the output: key + "_login", key + "_password"
    QString login;
    QString displayName;
    int role;
    bool closed;     // DateE set
    bool moAccount;  // bound to the first organisation
    bool loginFixed; // a special login: no "_login" line
    DirectoryEntry directory;
    QString password;
};

// The registry's organisations and branches, then (after the accounts exist) its patients and its
// sign-in log, each in one transaction.
bool writeOrganisations(sqlite3* db, const World& world, QString* error);
bool writePatients(sqlite3* db, const World& world, uint64_t seed, long long count, QString* error);
bool writeUserLog(sqlite3* db, const World& world, const std::vector<long long>& userIds, QString* error);
// The embedded directory database: staff, organisations, address book and patients.
bool writeDirectory(sqlite3* db, const World& world, uint64_t seed, long long count,
                    const std::vector<Account>& accounts, QString* error);

} // namespace velka::server::seed
