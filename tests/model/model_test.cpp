/*
 * Checks the fixed registry model against its expected shape: the tables in model order under the
 * root name, table and field lookup without regard to case, that each segment from rsAg to
 * rsBolEnSis has a matching column in both Reg and RegStat and a non-empty code pattern list, and
 * that an options record starts empty and is set and read by field name.
 */
#include "RegistryModel.h"
#include "Segments.h"

#include <gtest/gtest.h>

using namespace velka;

TEST(RegistryModel, TablesInModelOrderWithRootAndServerNames)
{
    const RegistryModel& m = RegistryModel::instance();
    EXPECT_EQ(m.root(), "root");
    QStringList names;
    for (const TableDef& t : m.tables())
        names << t.name;
    EXPECT_EQ(names, (QStringList{"AuthGroup", "User", "MO", "Branch", "Options", "Reg", "RegStat", "Diagnose",
                                  "UserLog", "UserMO"}));
    // A table is found by its plain name in any case and by its TSQL-prefixed name, both giving
    // the same pointer; an unknown name gives null.
    EXPECT_EQ(m.table(u"REG"), m.table(u"TSQLReg"));
    EXPECT_EQ(m.table(u"nope"), nullptr);
}

TEST(RegistryModel, FieldsAreFoundWithoutRegardToCase)
{
    const TableDef* reg = RegistryModel::instance().table(u"Reg");
    ASSERT_NE(reg, nullptr);
    // Reg is expected to hold exactly 29 fields, so adding or dropping a column in the model
    // breaks this count.
    EXPECT_EQ(reg->fields.size(), 29);
    EXPECT_EQ(reg->fieldIndex(u"Ag"), reg->fieldIndex(u"AG"));
    const TableDef* stat = RegistryModel::instance().table(u"RegStat");
    EXPECT_EQ(stat->fields[1].name, "TFomsCode");
    EXPECT_EQ(stat->fieldIndex(u"TFOMSCODE"), 1);
}

TEST(RegistryModel, EverySegmentFromAgToBolEnSisHasARegAndRegStatField)
{
    const RegistryModel& m = RegistryModel::instance();
    for (int s = rsAg; s <= rsBolEnSis; ++s) {
        // The column name is the segment name without its two-letter prefix: rsAg gives Ag,
        // rsBolEnSis gives BolEnSis.
        const QString field = SegmentName(s).mid(2);
        EXPECT_GE(m.table(u"Reg")->fieldIndex(field), 0) << field.toStdString();
        EXPECT_GE(m.table(u"RegStat")->fieldIndex(field), 0) << field.toStdString();
        EXPECT_FALSE(SegmentCodePatterns()[static_cast<size_t>(s)].isEmpty());
    }
    EXPECT_EQ(SegmentName(rsLogin), "rsLogin");
    EXPECT_EQ(SegmentByName(u"rsBolEnSis"), rsBolEnSis);
    EXPECT_EQ(SegmentCaptions()[rsPN], "Прикрепленное население");
}

TEST(Record, StartsEmptyAndSetsByName)
{
    TSQLOptions opt;
    EXPECT_EQ(opt.ID, 0);
    // A field that was never set reads back as zero.
    EXPECT_EQ(opt.value(u"MO").toLongLong(), 0);
    opt.setValue(u"name", QStringLiteral("version"));
    EXPECT_EQ(opt.value(u"Name").toString(), "version");
    opt.clear();
    EXPECT_TRUE(opt.value(u"Name").toString().isEmpty());
}
