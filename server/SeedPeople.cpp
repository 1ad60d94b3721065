// The synthetic patients of the demo region. Every value comes from one random stream, so the
// registry writer and the directory writer, each replaying it, describe the same people.
#include "SeedData.h"

namespace velka::server::seed {

namespace {

// Advances x by a fixed step and mixes the result, so consecutive calls on one x give unrelated
// words; it is used only to spread one seed over the four state words of Random.
uint64_t splitmix(uint64_t& x)
{
    uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// Rotates left by k bits; k must lie in 1..63 because a shift by 64 is undefined in C++, and the
// callers pass only 7 and 45.
uint64_t rotl(uint64_t x, int k)
{
    return (x << k) | (x >> (64 - k));
}

// Chance in ten thousand of being in each group, for children, adults under 60 and the older,
// in the order of the segments rsAg..rsBolEnSis.
constexpr int kGroupChance[GroupCount][3] = {
    {10, 1500, 5500},   // Ag
    {20, 300, 1200},    // NovoObr
    {150, 200, 400},    // BolKrOr
    {300, 400, 600},    // SimtPNOS
    {500, 800, 2000},   // BolGlaza
    {600, 500, 500},    // BolKozhi
    {200, 1500, 3000},  // BolKMSST
    {500, 1000, 1800},  // BolOrPsh
    {200, 800, 1500},   // BolMochS
    {800, 300, 600},    // BolUhaSO
    {50, 1200, 5000},   // BolSisKr
    {3000, 1500, 1500}, // BolOrgDh
    {800, 700, 500},    // TravmOtr
    {100, 10, 5},       // VrAnPorR
    {4000, 2500, 2000}, // FactZdCh
    {200, 800, 2000},   // BolEnSis
};

// The first rows cover every group with a pensioner and a younger person, each once seen
// recently and once long ago, so both marks of the lists exist however few patients are seeded.
constexpr long long kCoverageRows = GroupCount * 4;
// The two rows right after the coverage block force the two kinds of unknown reference: row
// GroupCount*4 gets an MO code absent from the organisations, and the next row gets a known MO
// with a branch code that MO does not hold.
constexpr long long kOrphanMoRow = kCoverageRows;
constexpr long long kOrphanBranchRow = kCoverageRows + 1;

// Parts of a birth certificate series; their sizes, five and eight, match the below(5) and
// below(8) draws in fillDocument.
const char* const kRoman[] = {"I", "II", "III", "IV", "V"};
const char* const kSeriesLetters[] = {"АБ", "ГИ", "ЕК", "ЛО", "РЮ", "СЕ", "ТН", "ЯП"};

// Appends the time as THH:MM:SS; 28890 seconds gives T08:01:30, since 28890/3600 = 8, 481 % 60 = 1
// and 28890 % 60 = 30.
template <size_t N> void appendTime(Text<N>& out, int seconds)
{
    out << "T";
    out.digits(seconds / 3600, 2) << ":";
    out.digits(seconds / 60 % 60, 2) << ":";
    out.digits(seconds % 60, 2);
}

} // namespace

// Fills the four state words from one 64-bit seed through splitmix, so nearby seeds such as 1 and
// 2 still start from unrelated states.
Random::Random(uint64_t seed)
{
    uint64_t x = seed;
    for (uint64_t& v : s)
        v = splitmix(x);
}

uint64_t Random::next()
{
    // One xoshiro256** step: the output is taken from s[1] before the state is mixed, and t keeps
    // s[1] << 17 because s[1] changes before t is folded into s[2].
    const uint64_t result = rotl(s[1] * 5, 7) * 9;
    const uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = rotl(s[3], 45);
    return result;
}

uint32_t Random::below(uint32_t n)
{
    // Maps the top 32 bits of next() onto 0..n-1 by multiplying and keeping the high half, with no
    // division; with top bits 0x80000000 and n = 100 the result is 50, and n = 0 always gives 0.
    return uint32_t((uint64_t(uint32_t(next() >> 32)) * n) >> 32);
}

void appendDate(Text<24>& out, QDate d)
{
    out.digits(d.year(), 4) << "-";
    out.digits(d.month(), 2) << "-";
    out.digits(d.day(), 2);
}

// The two offsets are drawn before anything else, so they and every later draw depend only on the
// seed; a Children MO gets adult weight 0 and an Adult MO child weight 0, while other kinds count
// fully in both tables.
PersonGenerator::PersonGenerator(const World& world, uint64_t seed) : m_world(world), m_random(seed)
{
    m_snilsOffset = m_random.next() % 997000000ULL;
    m_policyOffset = m_random.next() % 1000000000000ULL;
    for (const Organisation& mo : world.organisations) {
        const int adult = mo.kind == MoKind::Children ? 0 : mo.weight;
        const int child = mo.kind == MoKind::Adult ? 0 : mo.weight;
        m_adultTotal += adult;
        m_childTotal += child;
        m_adultWeights.push_back(adult);
        m_childWeights.push_back(child);
    }
}

// The registry and directory writers must call this with i = 0, 1, 2 … in order, because each call
// consumes a varying number of draws and skipping an index would change every later person.
void PersonGenerator::next(long long i, Person& p)
{
    Random& r = m_random;
    p.patientId = FirstPatientId + i;
    // One patient in a thousand, the indexes ending in 999 such as 999 and 1999, is marked as
    // missing from the directory.
    p.inDirectory = i % 1000 != 999;

    int age;
    if (i < kCoverageRows) {
        // In the coverage block each group owns four consecutive rows; for i = 5 this gives group
        // 1, variant 1: a pensioner, a woman because group 1 is odd, aged 56 to 95, and seen long
        // ago in fillGroups.
        const int group = int(i / 4);
        const int variant = int(i % 4);
        const bool pensioner = variant & 1;
        // Variant 0 is a man and variant 2 a woman; the pensioners alternate by group, a man for
        // variant 1 in even groups and for variant 3 in odd ones.
        p.male = variant == 1 ? group % 2 == 0 : variant == 3 ? group % 2 == 1 : variant == 0;
        age = pensioner ? r.between(p.male ? 61 : 56, 95) : r.between(20, 50);
    } else {
        p.male = r.chance(4600);
        const uint32_t bucket = r.below(100);
        // Buckets 0..19 give children, 20..74 adults up to 59 and 75..99 people of 60 or more, the
        // same age bands as the columns of kGroupChance.
        age = bucket < 20 ? r.between(0, 17) : bucket < 75 ? r.between(18, 59) : r.between(60, 95);
    }
    // Whole years of age plus up to 364 extra days back; the clamp below keeps the birth date from
    // ever lying after today.
    p.birthDate = m_world.today.addYears(-age).addDays(-qint64(r.below(365)));
    if (p.birthDate > m_world.today)
        p.birthDate = m_world.today;
    p.birthday.clear();
    appendDate(p.birthday, p.birthDate);
    if (r.chance(200))
        p.birthday << "T00:00:00";

    // The organisation is chosen for every row, even those overwritten just below, which leaves
    // p.settlement set for the address and the document.
    chooseOrganisation(p, age);
    // Past the orphan branch row any row can also become an orphan; because && stops early, the
    // chance is drawn only for those later rows.
    if (i == kOrphanMoRow || (i > kOrphanBranchRow && r.chance(30))) {
        p.organisation = -1;
        p.moCode = m_world.orphanMoCode;
        p.branchCode = {};
        p.district = 1;
    } else if (i == kOrphanBranchRow || (i > kOrphanBranchRow && r.chance(30))) {
        // An MO that has branches, with a branch code it does not know.
        if (m_world.organisations[size_t(p.organisation)].branches.empty())
            p.organisation = 0;
        // When the chosen MO has no branches the row moves to organisation 0; district and
        // settlement stay as chooseOrganisation left them.
        p.moCode = m_world.organisations[size_t(p.organisation)].code;
        p.branchCode = m_world.orphanBranchCode;
    }

    fillIdentity(i, p);
    fillAddress(p);
    fillGroups(i, p, age);
    fillDocument(p, age);

    // Thirty-two hex digits from two draws, lowest nibble first, with hyphens before digits 8, 12,
    // 16 and 20, which gives the 8-4-4-4-12 layout of 36 characters.
    p.uniqueId.clear();
    static const char hex[] = "0123456789ABCDEF";
    const uint64_t a = r.next(), b = r.next();
    for (int k = 0; k < 32; ++k) {
        if (k == 8 || k == 12 || k == 16 || k == 20)
            p.uniqueId << "-";
        const uint64_t word = k < 16 ? a : b;
        p.uniqueId << std::string_view(&hex[(word >> ((k % 16) * 4)) & 15], 1);
    }
}

// Walks the cumulative weights for the age group: with weights {3, 0, 5} and pick 4 it subtracts 3
// to reach MO 1, skips that zero weight and stops in MO 2. An MO with weight 0 is never picked,
// and the group's total must be positive.
void PersonGenerator::chooseOrganisation(Person& p, int age)
{
    const bool child = age < 18;
    const std::vector<int>& weights = child ? m_childWeights : m_adultWeights;
    int pick = int(m_random.below(uint32_t(child ? m_childTotal : m_adultTotal)));
    size_t mo = 0;
    while (pick >= weights[mo])
        pick -= weights[mo++];
    const Organisation& o = m_world.organisations[mo];
    p.organisation = int(mo);
    p.moCode = o.code;
    // Without branches the district is 1..districts and the settlement is any of the MO's; with
    // branches both come from one random branch, with districts numbered from its firstDistrict.
    if (o.branches.empty()) {
        p.branchCode = {};
        p.district = 1 + int(m_random.below(uint32_t(o.districts)));
        p.settlement = o.settlements[m_random.below(uint32_t(o.settlements.size()))];
    } else {
        const Branch& b = o.branches[m_random.below(uint32_t(o.branches.size()))];
        p.branchCode = b.code;
        p.district = b.firstDistrict + int(m_random.below(uint32_t(b.districts)));
        p.settlement = b.settlement;
    }
}

void PersonGenerator::fillIdentity(long long i, Person& p)
{
    Random& r = m_random;
    // Distinct numbers from a bijection of the index; the check number as the fund computes it.
    const uint64_t n = 2000000 + (uint64_t(i) * 387420489ULL + m_snilsOffset) % 997000000ULL;
    // n has at most nine digits (2000000 up to 998999999) and is written right to left into d with
    // leading zeros.
    char d[9];
    uint64_t rest = n;
    for (int k = 8; k >= 0; --k, rest /= 10)
        d[k] = char('0' + rest % 10);
    // Weights run from 9 down to 1: digits 001002003 give 7 + 8 + 3 = 18, so the number ends in
    // 18; a sum of 100 or 101 gives 00, and a larger sum gives sum % 101, with a result of 100
    // turned into 00.
    int sum = 0;
    for (int k = 0; k < 9; ++k)
        sum += (d[k] - '0') * (9 - k);
    int check = sum < 100 ? sum : sum <= 101 ? 0 : sum % 101;
    if (check == 100)
        check = 0;
    p.snils.clear();
    p.snils << std::string_view(d, 3) << "-" << std::string_view(d + 3, 3) << "-" << std::string_view(d + 6, 3) << " ";
    p.snils.digits(check, 2);

    p.policy.clear();
    p.policy << "1051";
    // Twelve digits from the same index formula with its own offset, after the fixed prefix 1051.
    p.policy.digits(static_cast<long long>((uint64_t(i) * 387420489ULL + m_policyOffset) % 1000000000000ULL), 12);

    const Surname& s = m_world.surnames[r.below(uint32_t(m_world.surnames.size()))];
    // Occasionally the surname takes its upper-case form; index 0 of upper and title is the male
    // form and 1 the female.
    const bool upper = r.chance(100);
    p.lastName = upper ? s.upper[p.male ? 0 : 1] : s.title[p.male ? 0 : 1];
    if (p.male)
        p.firstName = m_world.maleNames[r.below(uint32_t(m_world.maleNames.size()))].name;
    else
        p.firstName = m_world.femaleNames[r.below(uint32_t(m_world.femaleNames.size()))];
    // A father is drawn even when the patronymic is then left empty, so the number of draws here
    // does not depend on that chance.
    const FirstName& father = m_world.maleNames[r.below(uint32_t(m_world.maleNames.size()))];
    p.fatherName = r.chance(50) ? std::string_view() : p.male ? father.patronymicMale : father.patronymicFemale;
}

void PersonGenerator::fillAddress(Person& p)
{
    Random& r = m_random;
    // Every part is drawn even when the address is unknown, so the draws per person do not depend
    // on addressKnown; only the text is skipped.
    const Settlement& s = m_world.settlements[size_t(p.settlement)];
    p.addressKnown = !r.chance(50);
    // No streets gives -1; a settlement with flats or with a rajon below 0 uses the whole street
    // list, and any other uses only its first eight entries, so the world needs at least eight
    // streets.
    p.street = !s.streets               ? -1
               : s.flats || s.rajon < 0 ? int(r.below(uint32_t(m_world.streets.size())))
                                        : int(r.below(8));
    p.house.clear();
    p.house << static_cast<long long>(r.between(1, s.flats ? 120 : 60));
    if (r.chance(800))
        p.house << (r.chance(5000) ? "а" : "б");
    // A flat of 0 means none and is left out of the address text.
    p.flat = s.flats && r.chance(8500) ? r.between(1, 250) : 0;

    p.address.clear();
    if (p.addressKnown) {
        p.address << s.type << ". " << s.name;
        if (p.street >= 0)
            p.address << ", " << m_world.streets[size_t(p.street)];
        p.address << ", д. " << p.house.view();
        if (p.flat)
            p.address << ", кв. " << static_cast<long long>(p.flat);
    }

    // A mobile, a home and a work number can each appear, so phoneCount runs from 0 to 3 and
    // phones must hold three; the outer chance leaves some people with no phone at all.
    p.phoneCount = 0;
    if (!r.chance(800)) {
        if (r.chance(8500)) {
            Phone& m = p.phones[size_t(p.phoneCount++)];
            m.kind = PhoneKind::Mobile;
            m.number.clear();
            // A mobile number is 89 followed by nine padded digits, eleven characters in all.
            m.number << "89";
            m.number.digits(r.below(1000000000), 9);
        }
        if (r.chance(3500)) {
            Phone& h = p.phones[size_t(p.phoneCount++)];
            h.kind = PhoneKind::Home;
            h.number.clear();
            h.number.digits(r.between(200000, 799999), 6);
        }
        if (r.chance(400)) {
            Phone& w = p.phones[size_t(p.phoneCount++)];
            w.kind = PhoneKind::Work;
            w.number.clear();
            w.number.digits(r.between(50, 79), 2) << "-";
            w.number.digits(r.below(100), 2) << "-";
            w.number.digits(r.below(100), 2);
        }
    }
    // The registry keeps all numbers in one field, joined by comma and space in the order mobile,
    // home, work.
    p.registryPhone.clear();
    for (int k = 0; k < p.phoneCount; ++k) {
        if (k)
            p.registryPhone << ", ";
        p.registryPhone << p.phones[size_t(k)].number.view();
    }
}

void PersonGenerator::fillGroups(long long i, Person& p, int age)
{
    Random& r = m_random;
    const int bucket = age < 18 ? 0 : age < 60 ? 1 : 2;
    // Days since birth, the bound that keeps a visit from falling before birth: a 10-day-old child
    // whose visit was drawn 50 days ago gets 10.
    const qint64 lived = p.birthDate.daysTo(m_world.today);
    for (int g = 0; g < GroupCount; ++g) {
        Text<24>& out = p.groups[size_t(g)];
        out.clear();
        const bool covered = i < kCoverageRows && g == i / 4;
        // The chance is drawn for every group, covered or not, because it is evaluated before the
        // && reaches covered.
        if (!r.chance(uint32_t(kGroupChance[g][bucket])) && !covered)
            continue;
        // Seen within 80 days or more than 100 days ago: a list asking for 90 days is never
        // decided by the hour of the day the region was seeded.
        const bool recent = covered ? (i % 4) >= 2 : r.chance(2500);
        qint64 daysAgo = recent ? r.between(0, 80) : r.between(101, 1460);
        if (daysAgo > lived)
            daysAgo = lived;
        appendDate(out, m_world.today.addDays(-daysAgo));
        // Some visit dates carry a time between 08:00:00 and 18:00:00.
        if (r.chance(3000))
            appendTime(out, r.between(8 * 3600, 18 * 3600));
    }
}

// The fields are reset first because p is reused from person to person; kind 0 of 100 leaves a
// person with no document and draws nothing more.
void PersonGenerator::fillDocument(Person& p, int age)
{
    Random& r = m_random;
    const Settlement& s = m_world.settlements[size_t(p.settlement)];
    p.docSeries.clear();
    p.docNumber.clear();
    p.docIssueDate.clear();
    p.docIssueOffice = -1;
    QDate issued;
    const uint32_t kind = r.below(100);
    if (kind == 0) {
        p.doc = DocKind::None;
        return;
    }
    // Under 14 the document is a birth certificate whatever kind was drawn; otherwise kind 1 or 2
    // gives a residence document and the rest a passport.
    if (age < 14) {
        p.doc = DocKind::BirthCertificate;
        p.docSeries << kRoman[r.below(5)] << "-" << kSeriesLetters[r.below(8)];
        p.docNumber.digits(r.below(1000000), 6);
        // The certificate is issued 3 to 30 days after birth, which can fall after today for a
        // baby; the clamp after all three branches handles that.
        issued = p.birthDate.addDays(r.between(3, 30));
        p.docIssueOffice = s.registryOffice;
    } else if (kind < 3) {
        p.doc = DocKind::Residence;
        p.docNumber << "82 ";
        p.docNumber.digits(r.below(10000000), 7);
        issued = m_world.today.addDays(-r.between(30, 3000));
        p.docIssueOffice = 0;
    } else {
        p.doc = DocKind::Passport;
        // The passport is issued at the last of 14, 20 and 45 that the person has reached, plus 1
        // to 60 days; at age 30 that is 20.
        const int at = age >= 45 ? 45 : age >= 20 ? 20 : 14;
        issued = p.birthDate.addYears(at).addDays(r.between(1, 60));
        if (issued > m_world.today)
            issued = m_world.today;
        p.docSeries << "86 ";
        // The series ends in the last two digits of the issue year.
        p.docSeries.digits(issued.year() % 100, 2);
        p.docNumber.digits(r.below(1000000), 6);
        p.docIssueOffice = issued.year() >= 2017 ? 0 : s.passportOffice;
    }
    if (issued > m_world.today)
        issued = m_world.today;
    // Some issue dates are left empty, and a few of the rest carry a time.
    if (!r.chance(300)) {
        Text<24>& d = p.docIssueDate;
        appendDate(d, issued);
        if (r.chance(500))
            appendTime(d, r.between(9 * 3600, 17 * 3600));
    }
    // A few documents lose their issuing office at the end, whichever branch set it.
    if (r.chance(200))
        p.docIssueOffice = -1;
}

} // namespace velka::server::seed
