// The three reports against the real registry-server with a small hand-filled region: the query
// texts do on the server what the reports promise (grouping, inner joins, segment, order).
#include "Reports.h"
#include "RegistryClient.h"
#include "RegistryModel.h"
#include "Segments.h"
#include "ServerFixture.h"
#include "WorkbookCheck.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velka;
using velka::test::ReadBack;
using velka::test::ServerFixture;

namespace {

// Shares one registry server across every test of the suite, started and filled once in
// SetUpTestSuite, while each test gets its own temporary data and export folders and its own
// client.
class ReportsServerTest : public ::testing::Test {
protected:
    // Starts the server and fills the MO, Branch, Reg and UserLog tables once for all tests; SetUp
    // checks again before each test that the server exists and is running.
    static void SetUpTestSuite()
    {
        server = new ServerFixture;
        ASSERT_TRUE(server->start()) << server->error().toStdString();
        // Two organisations share a name; code 9999 has no organisation, branch 09 of 1001 none.
        ASSERT_TRUE(server->sql(QStringLiteral(
            "INSERT INTO MO (TFOMSCode, Name) VALUES ('1001', 'ГБУЗ «Альфа»'), ('1002', 'ГБУЗ «Бета»'), "
            "('1003', 'ГБУЗ «Альфа»');"
            "INSERT INTO Branch (TFOMSCode, BranchCode, Name) VALUES ('1001', '01', 'Альфа-1'), "
            "('1001', '02', 'Альфа-2'), ('1002', '01', 'Бета-1'), ('1003', '01', 'Альфа-юг');"
            "INSERT INTO Reg (PatientId, TFOMSCode, BranchCode, StateNumber, SNILS, LastName, FirstName, Sex, "
            "Birthday, Phone, AG) VALUES "
            "('p1', '1001', '02', 3, '111', 'Иванов', 'Иван', 'М', '1950-03-15', '8 912 000', '2024-05-01'),"
            "('p2', '1001', '01', 7, '222', 'Петрова', 'Анна', 'Ж', '1960-01-02T00:00:00', '', NULL),"
            "('p3', '1001', '01', 2, '333', 'Сидоров', 'Пётр', 'М', '', '', '2023-01-10'),"
            "('p4', '1003', '01', 1, '444', 'Орлова', 'Ольга', 'Ж', '1970-07-07', '', NULL),"
            "('p5', '1002', '01', 5, '555', 'Кузнецов', 'Олег', 'М', '1980-08-08', '', '2022-02-02'),"
            "('p6', '9999', '01', 1, '666', 'Нет', 'МО', 'М', '1990-01-01', '', '2024-01-01'),"
            "('p7', '1001', '09', 1, '777', 'Нет', 'Филиала', 'Ж', '1990-01-01', '', '2024-01-01');"
            "INSERT INTO UserLog (DateTime, User, TFOMSCode) VALUES ('2026-12-01T09:00:00', 1, '1001'), "
            "('2026-12-02T10:00:00', 1, '1001'), ('2026-12-03T11:00:00', 1, '1003'), "
            "('2026-12-04T12:00:00', 1, '9999');")))
            << "could not fill the region";
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    // Copies the three report templates into data/ and points the environment at it; both paths
    // keep a trailing slash, and every query a report runs goes through a client signed in as the
    // auditor.
    void SetUp() override
    {
        ASSERT_TRUE(server && server->running());
        ASSERT_TRUE(m_dir.isValid());
        QDir().mkpath(m_dir.filePath("data"));
        QDir().mkpath(m_dir.filePath("export"));
        for (const char* name : {"отчет.xlsx", "список.xlsx", "работа.xlsx"})
            ASSERT_TRUE(QFile::copy(velka::test::TemplateFile(QString::fromUtf8(name)),
                                    m_dir.filePath("data/") + QString::fromUtf8(name)));
        m_client = std::make_unique<RegistryClient>(RegistryModel::instance(), server->address(), server->portText());
        ASSERT_TRUE(m_client->SetUser(ServerFixture::kAuditorLogin, ServerFixture::kAuditorPassword));
        env.dataPath = m_dir.filePath("data") + u'/';
        env.exportPath = m_dir.filePath("export") + u'/';
        env.execute = [this](const QString& sql) { return m_client->ExecuteList(sql); };
    }

    static ServerFixture* server;
    QTemporaryDir m_dir;
    std::unique_ptr<RegistryClient> m_client;
    ReportEnvironment env;
};

ServerFixture* ReportsServerTest::server = nullptr;

TEST_F(ReportsServerTest, StatisticsCountsPerOrganisationName)
{
    struct Case {
        int segment;
        int alpha; // patients of "ГБУЗ «Альфа»" (codes 1001 and 1003 together)
        int beta;
    };
    // p7's unknown branch does not matter here: the count joins organisations only.
    for (const Case& c : {Case{rsPN, 5, 1}, Case{rsAg, 3, 1}}) {
        SCOPED_TRACE(c.segment);
        const QString file = ProduceStatisticsReport(env, c.segment, SegmentCaptions()[size_t(c.segment)].toUpper());
        ASSERT_FALSE(file.isEmpty());
        const ReadBack back(file);
        // Code 9999 has no organisation and is not counted (inner join).
        EXPECT_EQ(back.sheet(0).value("max_row").toInt(), 4);
        // Names come in the order Alpha then Beta, so the four rows are the header, the two names
        // and the total in row 4.
        EXPECT_EQ(back.value("B2").toString(), QStringLiteral("ГБУЗ «Альфа»"));
        EXPECT_EQ(back.value("C2").toInt(), c.alpha);
        EXPECT_EQ(back.value("B3").toString(), QStringLiteral("ГБУЗ «Бета»"));
        EXPECT_EQ(back.value("C3").toInt(), c.beta);
        EXPECT_EQ(back.value("C4").toString(), "=SUM(C1:C3)");
    }
}

TEST_F(ReportsServerTest, ListExportJoinsAndOrders)
{
    const QString file = ProduceRegistryListExport(env, rsPN);
    ASSERT_FALSE(file.isEmpty());
    const ReadBack back(file);
    // Ordered by organisation code, branch code, district; p6 and p7 have no organisation or branch.
    const QStringList surnames{"Сидоров", "Петрова", "Иванов", "Кузнецов", "Орлова"};
    EXPECT_EQ(back.sheet(0).value("max_row").toInt(), surnames.size() + 1);
    for (int i = 0; i < surnames.size(); ++i) {
        const QString row = QString::number(i + 2);
        // Column A carries a running number starting from 1.
        EXPECT_EQ(back.value("A" + row).toInt(), i + 1);
        EXPECT_EQ(back.value("G" + row).toString(), surnames[i]);
    }
    EXPECT_EQ(back.value("C2").toString(), QStringLiteral("Альфа-1"));
    // The district number comes back as text.
    EXPECT_EQ(back.value("D2").toString(), "2");
    EXPECT_EQ(back.value("J3").toString(), "02.01.1960");
    EXPECT_EQ(back.value("J4").toString(), "15.03.1950");
    // Сидоров has an empty Birthday, so J2 stays blank; Петрова's date with a time part and
    // Иванов's plain date both come out as day.month.year.
    EXPECT_TRUE(back.value("J2").isUndefined());
    EXPECT_EQ(back.value("M4").toString(), "8 912 000");
    // Row 6 is Орлова under 1003, which shares the Alpha name but has its own branch.
    EXPECT_EQ(back.value("B6").toString(), QStringLiteral("ГБУЗ «Альфа»"));
    EXPECT_EQ(back.value("C6").toString(), QStringLiteral("Альфа-юг"));

    // Only patients with AG set remain: Петрова and Орлова have NULL, and p7 is still dropped by
    // the branch join.
    const ReadBack ag(ProduceRegistryListExport(env, rsAg));
    EXPECT_EQ(ag.sheet(0).value("max_row").toInt(), 4); // Сидоров, Иванов, Кузнецов
}

TEST_F(ReportsServerTest, UsageListsOrganisationsThatSignedIn)
{
    const QString file = ProduceUsageReport(env);
    ASSERT_FALSE(file.isEmpty());
    const ReadBack back(file);
    // One row per organisation name; the sign-in of code 9999 has no organisation.
    EXPECT_EQ(back.sheet(0).value("max_row").toInt(), 2);
    EXPECT_EQ(back.value("B2").toString(), QStringLiteral("ГБУЗ «Альфа»"));
    EXPECT_EQ(back.cell("C2").value("type").toString(), "d");
    // The sign-in is cut to midnight; any of the three Alpha days is accepted, as the test does
    // not fix which one the query keeps.
    const QString day = back.value("C2").toString();
    EXPECT_TRUE(day == "2026-12-01T00:00:00" || day == "2026-12-02T00:00:00" || day == "2026-12-03T00:00:00")
        << day.toStdString();
}

} // namespace
