/*
 * Checks the dashboard of the main window for a signed-in client. addSnapshot writes RegStat rows
 * on the server, and LoadGroupCounts and a new TfrmMain read them back as counts, tile captions,
 * tile colours and the snapshot date. openWindow must run after the rows are written, since the
 * window reads them when it is built. The fixture destroys the window before the signed-in base
 * closes the session. Other tests cover the total button, the caption tooltips with their copy
 * menu, and an optional screenshot against a seeded region.
 */
#include "Dashboard.h"
#include "Effects.h"
#include "Segments.h"
#include "SignedInClient.h"
#include "TfrmMain.h"
#include "uClientApp.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace velka;
using velka::test::ServerFixture;

namespace {

// Background of a tile with a count above zero; a zero tile stays QColor(250, 250, 250).
const QColor kGreen(100, 250, 100);

class Dashboard : public velka::test::SignedInClient {
protected:
    void TearDown() override
    {
        // The window is destroyed before the base closes the server session and restores the
        // working folder.
        window.reset();
        SignedInClient::TearDown();
    }

    // One RegStat row; counts not named stay NULL.
    void addSnapshot(const QString& code, const QString& date, const std::map<QString, int>& counts)
    {
        QString columns = QStringLiteral("Date, TFomsCode, BranchCode");
        // BranchCode is always written empty. For example, ("1201", "2024-07-01T00:00:00", {{"PN",
        // 5}}) becomes INSERT INTO RegStat (Date, TFomsCode, BranchCode, PN) VALUES
        // ('2024-07-01T00:00:00', '1201', '', 5);. The map is ordered, so columns follow
        // field-name order.
        QString values = QStringLiteral("'%1', '%2', ''").arg(date, code);
        for (const auto& [field, count] : counts) {
            columns += QStringLiteral(", ") + field;
            values += QStringLiteral(", ") + QString::number(count);
        }
        ASSERT_TRUE(server.sql(QStringLiteral("INSERT INTO RegStat (%1) VALUES (%2);").arg(columns, values)));
    }

    void openWindow()
    {
        ApplicationTitle.clear();
        // Each call builds a fresh window, so it shows the counts in the database at that moment.
        window = std::make_unique<TfrmMain>();
        PrepareMainWindow();
    }

    static QStringList AllZero()
    {
        // One "0" per group segment, then the snapshot date at index rsLogin; with no snapshot the
        // date is "30.12".
        QStringList counts(GroupSegmentCount, QStringLiteral("0"));
        counts << QStringLiteral("30.12");
        return counts;
    }

    std::unique_ptr<TfrmMain> window;
};

TEST_F(Dashboard, CountsComeFromTheNewestRegionWideSnapshot)
{
    // The older region-wide row holds 999 everywhere, so reading it instead of the newest would
    // show.
    addSnapshot(QString(), QStringLiteral("2024-01-01T00:00:00"), {{"PN", 999}, {"AG", 999}});
    addSnapshot(QString(), QStringLiteral("2024-06-05T10:15:00"),
                {{"PN", 12}, {"AG", 1}, {"NovoObr", 3}, {"BolKrOr", 0}, {"BolEnSis", 22}, {"BolOrgDh", 104}});
    // An organisation's snapshot written later must not take the region's place.
    addSnapshot(QStringLiteral("1201"), QStringLiteral("2024-07-01T00:00:00"), {{"PN", 5}, {"AG", 5}});

    QStringList expected = AllZero();
    expected[rsPN] = QStringLiteral("12");
    expected[rsAg] = QStringLiteral("1");
    expected[rsNovoObr] = QStringLiteral("3");
    expected[rsBolEnSis] = QStringLiteral("22");
    expected[rsBolOrgDh] = QStringLiteral("104");
    // The date is shown as day.month, so 2024-06-05 becomes "05.06".
    expected[rsLogin] = QStringLiteral("05.06");
    EXPECT_EQ(LoadGroupCounts(QString()), expected);

    EXPECT_EQ(LoadGroupCounts(QStringLiteral("1201"))[rsPN], QStringLiteral("5"));
    // A quote in the code is part of the literal: no such organisation, not a broken request.
    EXPECT_EQ(LoadGroupCounts(QStringLiteral("12'01') OR ('1'='1")), AllZero());

    openWindow();
    EXPECT_EQ(SnapshotDateText, QStringLiteral("05.06"));
    EXPECT_TRUE(window->lblInfo->text().endsWith(QStringLiteral(", база на 05.06")));
    EXPECT_EQ(window->btnPNAll->text(), QStringLiteral("12 человек"));
    EXPECT_TRUE(window->btnPNAll->isEnabled());

    struct Tile {
        int segment;
        const char* caption;
        bool filled;
    };
    // The noun form follows the count: 0, 1 and 12 take "человек", while 3, 22 and 104 take
    // "человека". A zero tile is disabled and not green.
    const Tile tiles[] = {{rsAg, "1 человек", true},         {rsNovoObr, "3 человека", true},
                          {rsBolEnSis, "22 человека", true}, {rsBolOrgDh, "104 человека", true},
                          {rsBolKrOr, "0 человек", false},   {rsSimtPNOS, "0 человек", false}};
    for (const Tile& t : tiles) {
        SCOPED_TRACE(SegmentName(t.segment).toStdString());
        EXPECT_EQ(window->tileButton(t.segment)->text(), QString::fromUtf8(t.caption));
        EXPECT_EQ(window->tileButton(t.segment)->isEnabled(), t.filled);
        EXPECT_EQ(BackgroundColor(window->tilePanel(t.segment)) == kGreen, t.filled);
    }
    // Exactly the four tiles with counts above zero are green; the explicit 0 in BolKrOr must not
    // colour its tile.
    int green = 0;
    for (int segment = rsAg; segment <= rsBolEnSis; ++segment)
        green += BackgroundColor(window->tilePanel(segment)) == kGreen;
    EXPECT_EQ(green, 4);

    for (QComboBox* choice : {window->cbbStatReg, window->cbbExportReg}) {
        ASSERT_EQ(choice->count(), GroupSegmentCount);
        EXPECT_EQ(choice->currentIndex(), 0);
        EXPECT_EQ(choice->itemText(rsPN), QStringLiteral("ПРИКРЕПЛЕННОЕ НАСЕЛЕНИЕ"));
        EXPECT_EQ(choice->itemText(rsBolEnSis), QStringLiteral("БОЛЕЗНИ ЭНДОКРИННОЙ СИСТЕМЫ И НАРУШЕНИЯ ОБМЕНА"));
    }
}

TEST_F(Dashboard, WithoutASnapshotOrAServerEveryCountIsZero)
{
    // Runs twice: first with an empty RegStat, then after stopping the server, which must give the
    // same zeros and date rather than an error.
    for (const bool serverDown : {false, true}) {
        SCOPED_TRACE(serverDown ? "server stopped" : "no snapshot");
        if (serverDown)
            server.stop();
        EXPECT_EQ(LoadGroupCounts(QString()), AllZero());
        openWindow();
        EXPECT_EQ(SnapshotDateText, QStringLiteral("30.12"));
        EXPECT_EQ(window->btnPNAll->text(), QStringLiteral("0 человек"));
        // The total button stays enabled at zero, unlike the tiles.
        EXPECT_TRUE(window->btnPNAll->isEnabled());
        for (int segment = rsAg; segment <= rsBolEnSis; ++segment) {
            EXPECT_EQ(window->tileButton(segment)->text(), QStringLiteral("0 человек"));
            EXPECT_FALSE(window->tileButton(segment)->isEnabled());
            EXPECT_EQ(BackgroundColor(window->tilePanel(segment)), QColor(250, 250, 250));
        }
    }
}

TEST_F(Dashboard, TotalButtonOpensTheWholePopulationListEvenAtZero)
{
    openWindow();
    ASSERT_EQ(window->btnPNAll->text(), QStringLiteral("0 человек"));
    window->btnPNAll->click();
    EXPECT_EQ(CurrentSegment, rsPN);
    EXPECT_EQ(window->pcMain->currentWidget(), window->tsList);
    EXPECT_EQ(window->pcButtons->currentWidget(), window->tsClient);
}

TEST_F(Dashboard, CaptionHintsListTheGroupCodesAndTheMenuCopiesBoth)
{
    openWindow();
    struct {
        int segment;
        const char* clipboard;
    } cases[] = {
        {rsAg, "Артериальная гипертония: I10, I11"},
        {rsBolKrOr, "Болезни крови и кроветворных органов: D50, D51, D53"},
        {rsVrAnPorR, "Врожденные аномалии и пороки развития: Q20.28, Q90.99"},
        {rsFactZdCh, "Факторы, влияющие на состояние здоровья человека: Z00.0, Z01.0, Z01.1, Z01.4, Z34.0"},
    };
    auto* copy = window->pmDS->findChild<QAction*>(QStringLiteral("mniDSCopy"));
    ASSERT_NE(copy, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clipboard);
        QLabel* caption = window->tileCaption(c.segment);
        ASSERT_NE(caption, nullptr);
        const QString expected = QString::fromUtf8(c.clipboard);
        // The tooltip is the expected text after the first ": ", that is, the code list alone.
        EXPECT_EQ(caption->toolTip(), expected.mid(expected.indexOf(QStringLiteral(": ")) + 2));
        // Emitting the signal stands in for a right click on the caption; the menu must open, and
        // its copy action fills the clipboard.
        emit caption->customContextMenuRequested(QPoint(5, 5));
        EXPECT_TRUE(window->pmDS->isVisible());
        copy->trigger();
        window->pmDS->hide();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);
    }
}

// Not a check: with VELKA_SCREENSHOT_DIR set (under Xvfb, QT_QPA_PLATFORM=xcb) it signs in to a
// seeded demo region the way start-up does and saves the dashboard as the documentation shows it.
class DashboardScreenshot : public Dashboard {
protected:
    void SetUp() override
    {
        // Skips before the base SetUp, so no server seeded with 200000 patients is started when no
        // screenshot is wanted.
        if (qEnvironmentVariableIsEmpty("VELKA_SCREENSHOT_DIR"))
            GTEST_SKIP() << "set VELKA_SCREENSHOT_DIR to write docs/screenshots/dashboard.png";
        Dashboard::SetUp();
    }
    ServerFixture::Options serverOptions() const override
    {
        ServerFixture::Options options;
        options.seedPatients = 200000;
        return options;
    }
};

TEST_F(DashboardScreenshot, AfterSignIn)
{
    ASSERT_TRUE(SignIn(ServerFixture::kAuditorLogin, ServerFixture::kAuditorPassword));
    ASSERT_FALSE(OrganizationName.isEmpty());
    // The effect clock goes back to real time, so effects run on their own during the wait before
    // the grab.
    SetEffectClockManual(false);
    openWindow();
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QTest::qWait(500);
    EXPECT_TRUE(window->btnPNAll->text().endsWith(QStringLiteral("человек")) ||
                window->btnPNAll->text().endsWith(QStringLiteral("человека")));
    EXPECT_NE(window->btnPNAll->text(), QStringLiteral("0 человек"));
    const QString folder = qEnvironmentVariable("VELKA_SCREENSHOT_DIR");
    EXPECT_TRUE(window->grab().save(folder + QStringLiteral("/dashboard.png")));
}

} // namespace
