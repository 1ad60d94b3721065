/*
 * Checks the group summary text, in which each diagnosis group is its caption, a CR and its
 * comma-separated code list, with blocks joined by LF followed by CR and nothing after the last
 * one. The expected text comes from the table below, in table order. It is compared block by block
 * and as a whole, probed at its start and end and by its separator counts, and finally read back
 * from the clipboard after Button2Click, which is expected to put exactly that text there.
 */
#include "GroupSummary.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QStringList>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace velka;

namespace {

// The group definitions as the registry's users know them, one block per group, written out by
// hand so that a change to a pattern list or to the code-list wording shows up here.
const std::vector<std::pair<const char*, const char*>> kExpectedBlocks = {
    {"Артериальная гипертония", "I10, I11"},
    {"Новообразования", "C71, C72, C91, D25, D33, D48"},
    {"Болезни крови и кроветворных органов", "D50, D51, D53"},
    {"Симптомы, признаки и неточно обозначенные состояния", "R00.99, R04, R54"},
    {"Болезни глаза и его придатков", "B30, H00.1, H01.0, H01.1, H10, H15, H16, H18, H20, H25, H27, H31, H33, H35, "
                                      "H36, H40, H46, H52.0, H52.1, H52.2, H52.4, H57.8"},
    {"Болезни кожи и подкожной клетчатки", "L02, L03, L04, L20, L30, L40, L50, L52"},
    {"Болезни костно-мышечной системы и соединительной ткани",
     "M02.3, M02.8, M05, M06, M07, M05.3, M05.8, M06.0.9, M17, M19, M21.4, M24.9, M25.4, M25.5, M30, M32, M34, "
     "M31.0, M31.1, M31.3, M31.4, M31.5, M35.7, M35.9, M42, M45, M47, M54, M60, M65.68, M70.79, M71.2, M75.0, "
     "M77.3, M91.94"},
    {"Болезни органов пищеварения", "K20, K25, K26, K29.1, K29.4, K29.5, K29.9, K31, K52, K52.9, K73, K74, K80, "
                                    "K81.0, K81.1, K82.8, K85, K86.1, K91.8, K91.9"},
    {"Болезни мочеполовой системы",
     "C61, C67, D30, N03, N10, N11, N13, N17, N18, K20, K21, K23, N28.1, N28.8, N30.0, N30.1, N34, N35, N36, N39, "
     "N39.4, N40, N43, N45, N47, N41.0, N41.1, N50, N70.0, N70.1, N70.9, N75.0, N75.1, Q63, R32"},
    {"Болезни уха и сосцевидного отростка", "H60, H61, H65, H62.2, H90.1, H90.3, H92.0, H93.1"},
    {"Болезни системы кровообращения",
     "I00, I01, I02, I05, I06, I07, I08, I09, I10, I11, I12, I13, I15, I20, I21, I22, I24, I25.1, I25.2, I25.5, "
     "I25.9, I33, I34.1, I42, I47, I50, I70, I60, I61, I63, I69, I67.2, I67.4, I74.4, I80, I84, I99"},
    {"Болезни органов дыхания", "J00, J01, J02, J03, J04, J10, J18, J20, J22, J30, J31.0, J31.1"},
    {"Травмы и отравления", "S02, S04, S05, S06.0, S09.9, T15, T16, T17, T29, T78.4, T90.2, T90.5, T91.1, T91.3, "
                            "T92.4, T93.4"},
    {"Врожденные аномалии и пороки развития", "Q20.28, Q90.99"},
    {"Факторы, влияющие на состояние здоровья человека", "Z00.0, Z01.0, Z01.1, Z01.4, Z34.0"},
    {"Болезни эндокринной системы и нарушения обмена",
     "E01, E02, E04, E05, E06, E07, E10, E11, E20, E22, E27, E23.2, E23.3, E66, E89, J34.2, J35, J36, J39, J37.0, "
     "J37.1, J38.0, J42, J43, J45, J47, J84.1, R73.0"},
    {"Хирург", "I70.2, I80.0, I87.0, I83.9, K25, K26, K85, K86, K80.0, K80.1"},
    {"Лор", "J31.0, J31.2, J32, J35, J37"},
    {"Невролог", "D33.0, F06.6, I61.9, I63.9, J09, J12.2, J20, J40, J70, J35, J51, J56, J71.1, J71.2, M42.1"},
};

// Builds the expected text the way the summary lays it out: caption, CR, codes, and "\n\r" before
// every block but the first, so the nineteen blocks give eighteen separators.
QString ExpectedText()
{
    QString text;
    for (size_t i = 0; i < kExpectedBlocks.size(); ++i) {
        if (i > 0)
            text += QStringLiteral("\n\r");
        text += QString::fromUtf8(kExpectedBlocks[i].first) + QLatin1Char('\r') +
                QString::fromUtf8(kExpectedBlocks[i].second);
    }
    return text;
}

} // namespace

TEST(GroupSummary, MatchesTheGroupTableBlockByBlock)
{
    // Splitting on LF CR gives one entry per group only as long as no caption or code list itself
    // contains that pair.
    const QStringList blocks = GroupSummaryText().split(QStringLiteral("\n\r"));
    // ASSERT rather than EXPECT, so a wrong count stops here and the loop below never indexes past
    // the end of blocks.
    ASSERT_EQ(blocks.size(), static_cast<qsizetype>(kExpectedBlocks.size()));
    for (size_t i = 0; i < kExpectedBlocks.size(); ++i) {
        SCOPED_TRACE(kExpectedBlocks[i].first);
        // Exactly one CR inside a block, between caption and codes; no LF anywhere inside.
        EXPECT_EQ(blocks[static_cast<qsizetype>(i)], QString::fromUtf8(kExpectedBlocks[i].first) + QLatin1Char('\r') +
                                                         QString::fromUtf8(kExpectedBlocks[i].second));
    }
    // The whole text is compared as well, so the test also fails when separators sit where the
    // split would not show them.
    EXPECT_EQ(GroupSummaryText(), ExpectedText());
}

TEST(GroupSummary, StartsWithTheFirstGroupAndEndsWithTheLastCode)
{
    const QString text = GroupSummaryText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Артериальная гипертония\rI10, I11\n\rНовообразования\r")));
    // The attached-population caption is not one of the groups and must not appear in the summary.
    EXPECT_FALSE(text.contains(QStringLiteral("Прикрепленное население")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("J71.2, M42.1")));
    // No CR may come straight before an LF, so separators written as CR LF instead of LF CR fail
    // here.
    EXPECT_FALSE(text.contains(QStringLiteral("\r\n")));
    // The counts follow from nineteen blocks: each of the eighteen separators adds one LF and one
    // CR, and each block adds one CR of its own, so 18 LF and 19 + 18 = 37 CR.
    EXPECT_EQ(text.count(QLatin1Char('\n')), 18);
    EXPECT_EQ(text.count(QLatin1Char('\r')), 19 + 18);
}

TEST(GroupSummary, ButtonPutsTheTextOnTheClipboard)
{
    // Other text is placed on the clipboard first, so text left there from an earlier run cannot
    // make the check pass.
    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
    Button2Click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), ExpectedText());
}
