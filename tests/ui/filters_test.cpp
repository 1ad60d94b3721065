// The organisation cascade against a real registry-server with a seeded region: the state of the
// three choices after each user choice, the condition each choice hands to the list, and the
// filter bar.
#include "FilterCascade.h"
#include "ListQueries.h"
#include "ListServer.h"
#include "Segments.h"
#include "uClientApp.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace velka;
using velka::test::ListServer;

namespace {

// Item texts in index order, the leading all item included.
QStringList items(const QComboBox* c)
{
    QStringList out;
    for (int i = 0; i < c->count(); ++i)
        out << c->itemText(i);
    return out;
}

// Builds a FilterCascade on two bare widgets; the client bar gets a menu button in a layout first.
// reloadList only records each condition, so a test can read what every choice would hand to the
// list.
class Cascade : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server().ready()) << server().error().toStdString();
        // The shared ListServer is installed for each test and uninstalled in TearDown.
        server().install();
        auto* menu = new QPushButton(QStringLiteral("Меню"), &clientBar);
        (new QHBoxLayout(&clientBar))->addWidget(menu);
        cascade = std::make_unique<FilterCascade>(&clientBar, &filterBar);
        cascade->reloadList = [this](const QString& condition) { reloads << condition; };
        // CurrentSegment is global, so TearDown sets it back to -1 and no later test inherits
        // rsAg.
        CurrentSegment = rsAg;
    }
    void TearDown() override
    {
        ListServer::uninstall();
        CurrentSegment = -1;
    }

    static ListServer& server() { return ListServer::instance(); }
    // An MO of the group with at least two branches, and one without branch records.
    QString moWithBranches()
    {
        // Rows with a date in Ag only, the same rows the rsAg cascade lists.
        return server().value("SELECT r.TFomsCode FROM Reg r JOIN Branch b ON b.TFomsCode = r.TFomsCode AND "
                              "b.BranchCode = r.BranchCode WHERE Date(Ag) IS NOT NULL GROUP BY r.TFomsCode "
                              "HAVING count(distinct r.BranchCode) > 1 ORDER BY r.TFomsCode LIMIT 1");
    }
    QString moWithoutBranches()
    {
        return server().value("SELECT r.TFomsCode FROM Reg r JOIN MO m ON m.TFOMSCode = r.TFomsCode WHERE Date(Ag) "
                              "IS NOT NULL AND r.TFomsCode NOT IN (SELECT TFOMSCode FROM Branch) ORDER BY "
                              "r.TFomsCode LIMIT 1");
    }
    QStringList districts(const QString& where)
    {
        QStringList out;
        // ResultTable rows run from 1 to rowCount, and a null table gives an empty list.
        // StateNumber 12 becomes the item text "УЧАСТОК №12".
        const ResultTablePtr t = server().query("SELECT distinct StateNumber FROM Reg WHERE Date(Ag) IS NOT NULL AND " +
                                                where + " ORDER BY StateNumber");
        for (int r = 1; t && r <= t->rowCount(); ++r)
            out << QStringLiteral("УЧАСТОК №") + t->text(r, 0);
        return out;
    }
    void choose(QComboBox* list, const QString& value)
    {
        // Looks the value up in item data, not text, because items carry codes as data.
        const int i = list->findData(value);
        ASSERT_GE(i, 0) << value.toStdString();
        list->setCurrentIndex(i); // what the user's choice does; a changed index runs the handler
    }

    QWidget clientBar;
    QWidget filterBar;
    std::unique_ptr<FilterCascade> cascade;
    QStringList reloads;
};

TEST_F(Cascade, StateAfterEachChoice)
{
    const QString a = moWithBranches();
    const QString b = moWithoutBranches();
    ASSERT_FALSE(a.isEmpty());
    ASSERT_FALSE(b.isEmpty());
    const QString branch = server().value("SELECT r.BranchCode FROM Reg r JOIN Branch b ON b.TFomsCode = r.TFomsCode "
                                          "AND b.BranchCode = r.BranchCode WHERE Date(Ag) IS NOT NULL AND "
                                          "r.TFomsCode = '" +
                                          a + "' ORDER BY 1 LIMIT 1");
    const QString district =
        server().value("SELECT min(StateNumber) FROM Reg WHERE Date(Ag) IS NOT NULL AND TFomsCode = '" + a + "'");
    const int organisations = server().count("SELECT count(distinct TFomsCode) FROM Reg WHERE Date(Ag) IS NOT NULL");
    const int branchesOfA = server().count("SELECT count(distinct r.BranchCode) FROM Reg r JOIN Branch b ON "
                                           "b.TFomsCode = r.TFomsCode AND b.BranchCode = r.BranchCode WHERE "
                                           "Date(Ag) IS NOT NULL AND r.TFomsCode = '" +
                                           a + "'");

    // One row of the table: the action, the conditions it must hand over, and the state of the
    // three lists after it.
    struct Step {
        const char* name;
        std::function<void()> act;
        QStringList reloads; // conditions handed to the list by this step
        int moItems;
        int branchItems;
        bool branchEnabled;
        QStringList districtItems; // after the all item
        bool districtEnabled;
    };
    // Conditions are compared as exact strings. The district steps expect "= :(" with a space, the
    // others "=:(" without. Choosing a district drops BranchCode from the condition but keeps the
    // branch's district items.
    const Step steps[] = {
        {"organisations loaded", [&] { cascade->LoadOrganisations(rsAg); }, {}, 1 + organisations, 1, false, {}, false},
        {"MO with branches",
         [&] { choose(cascade->cbbMO, a); },
         {"TFomsCode =:('" + a + "'):"},
         1 + organisations,
         1 + branchesOfA,
         true,
         districts("TFomsCode = '" + a + "'"),
         true},
        {"a branch",
         [&] { choose(cascade->cbbBranch, branch); },
         {"TFomsCode =:('" + a + "'): AND BranchCode =:('" + branch + "'):"},
         1 + organisations,
         1 + branchesOfA,
         true,
         districts("TFomsCode = '" + a + "' AND BranchCode = '" + branch + "'"),
         true},
        {"a district: the branch drops out",
         [&] { choose(cascade->cbbUch, district); },
         {"TFomsCode = :('" + a + "'): AND StateNumber = :(" + district + "):"},
         1 + organisations,
         1 + branchesOfA,
         true,
         districts("TFomsCode = '" + a + "' AND BranchCode = '" + branch + "'"),
         true},
        {"all districts again",
         [&] { cascade->cbbUch->setCurrentIndex(0); },
         {"TFomsCode = :('" + a + "'):"},
         1 + organisations,
         1 + branchesOfA,
         true,
         districts("TFomsCode = '" + a + "' AND BranchCode = '" + branch + "'"),
         true},
        {"all branches again",
         [&] { cascade->cbbBranch->setCurrentIndex(0); },
         {"TFomsCode =:('" + a + "'):"},
         1 + organisations,
         1 + branchesOfA,
         true,
         districts("TFomsCode = '" + a + "'"),
         true},
        {"all organisations again",
         [&] { cascade->cbbMO->setCurrentIndex(0); },
         {""},
         1 + organisations,
         1,
         false,
         {},
         false},
        {"MO without branches",
         [&] { choose(cascade->cbbMO, b); },
         {"TFomsCode =:('" + b + "'):"},
         1 + organisations,
         1,
         false,
         districts("TFomsCode = '" + b + "'"),
         true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // Cleared per step, so each step sees only the conditions its own action caused.
        reloads.clear();
        s.act();
        EXPECT_EQ(reloads, s.reloads);
        EXPECT_EQ(cascade->cbbMO->count(), s.moItems);
        EXPECT_EQ(cascade->cbbMO->itemText(0), "ВСЕ МЕДИЦИНСКИЕ ОРГАНИЗАЦИИ");
        EXPECT_TRUE(cascade->cbbMO->isEnabled());
        EXPECT_EQ(cascade->cbbBranch->count(), s.branchItems);
        EXPECT_EQ(cascade->cbbBranch->itemText(0), "ВСЕ ФИЛИАЛЫ");
        EXPECT_EQ(cascade->cbbBranch->isEnabled(), s.branchEnabled);
        EXPECT_EQ(items(cascade->cbbUch), QStringList{"ВСЕ УЧАСТКИ"} + s.districtItems);
        EXPECT_EQ(cascade->cbbUch->isEnabled(), s.districtEnabled);
        // Only the district step leaves a district chosen; the following step sets it back to the
        // all item.
        EXPECT_EQ(cascade->cbbUch->currentIndex() > 0, s.name == std::string("a district: the branch drops out"));
    }
    // Every text the cascade sent was accepted by the server (a refused one leaves a list disabled
    // with its old items, which the table above would show).
    EXPECT_TRUE(server().sent.contains(DistrictsQuery(rsAg, a, branch)));
    EXPECT_TRUE(server().sent.contains(BranchesQuery(rsAg, a)));
}

TEST_F(Cascade, ItemsCarryNamesInCapitalsAndCodesAsValues)
{
    cascade->LoadOrganisations(rsPN);
    const ResultTablePtr t = server().query(OrganisationsQuery(rsPN));
    ASSERT_TRUE(t);
    // Item 0 is the all item; item r mirrors query row r, with column 0 upper-cased as text and
    // column 1 as data.
    ASSERT_EQ(cascade->cbbMO->count(), 1 + t->rowCount());
    for (int r = 1; r <= t->rowCount(); ++r) {
        EXPECT_EQ(cascade->cbbMO->itemText(r), t->text(r, 0).toUpper());
        EXPECT_EQ(cascade->cbbMO->itemData(r).toString(), t->text(r, 1));
    }
    EXPECT_TRUE(reloads.isEmpty()); // filling from code runs no handler
}

TEST_F(Cascade, RefusedQueryLeavesTheListsDisabledWithTheirItems)
{
    CurrentSegment = rsPN;
    cascade->LoadOrganisations(rsPN);
    const QString a = moWithBranches();
    choose(cascade->cbbMO, a);
    const QStringList branches = items(cascade->cbbBranch);
    // With refuse set, the server turns queries down: the branch and district lists become
    // disabled, and the branch list keeps its old items. Reloading organisations leaves only the
    // all item.
    server().refuse = true;
    cascade->LoadBranches(a);
    cascade->LoadDistricts(a, QString());
    EXPECT_EQ(items(cascade->cbbBranch), branches);
    EXPECT_FALSE(cascade->cbbBranch->isEnabled());
    EXPECT_FALSE(cascade->cbbUch->isEnabled());
    cascade->LoadOrganisations(rsPN);
    EXPECT_EQ(items(cascade->cbbMO), QStringList{"ВСЕ МЕДИЦИНСКИЕ ОРГАНИЗАЦИИ"});
}

TEST_F(Cascade, FilterBarChoicesAndTheToggle)
{
    filterBar.show();
    EXPECT_EQ(cascade->cbbFilter->currentText(), "ПЕНСИОНЕРЫ");
    EXPECT_FALSE(cascade->edtDay->isVisible());
    cascade->cbbFilter->setCurrentIndex(lfVisitDate);
    EXPECT_TRUE(cascade->lblDay->isVisible());
    EXPECT_EQ(cascade->lblDay->text(), "Не посещал, дней");
    EXPECT_TRUE(cascade->edtDay->isVisible());
    EXPECT_EQ(cascade->edtDay->text(), "90");
    cascade->selectFilterItem(lfPensioners);
    EXPECT_FALSE(cascade->edtDay->isVisible());
    EXPECT_TRUE(reloads.isEmpty()); // neither choice reloads the list

    // Digits only; an empty field means 90 and is shown as 90 again.
    cascade->edtDay->setText(QString());
    // keyClicks types one character at a time, so the field drops letters and the minus and
    // "1a2-3" ends as "123".
    QTest::keyClicks(cascade->edtDay, "1a2-3");
    EXPECT_EQ(cascade->edtDay->text(), "123");
    EXPECT_EQ(cascade->days(), 123);
    cascade->edtDay->setText(QString());
    EXPECT_EQ(cascade->days(), 90);
    // Finishing the edit on an empty field writes 90 back into it.
    emit cascade->edtDay->editingFinished();
    EXPECT_EQ(cascade->edtDay->text(), "90");

    // Each of the three clicks hands the list an empty condition, since no organisation is chosen.
    // Calling cbbUchChange with the filter button as sender toggles the mark filter the way a
    // click does.
    QTest::mouseClick(cascade->btnFilter, Qt::LeftButton);
    EXPECT_TRUE(cascade->onlyMarked());
    QTest::mouseClick(cascade->btnFilter, Qt::LeftButton);
    EXPECT_FALSE(cascade->onlyMarked());
    QTest::mouseClick(cascade->btnApply, Qt::LeftButton);
    EXPECT_EQ(reloads, (QStringList{"", "", ""}));
    cascade->cbbUchChange(cascade->btnFilter);
    EXPECT_TRUE(cascade->onlyMarked());
}

} // namespace
