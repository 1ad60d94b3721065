#include "ResultTable.h"

#include <gtest/gtest.h>

#include <numeric>

using velka::ResultTable;

namespace {

// Three columns, four rows: nulls, empty texts, Cyrillic and an integer column.
ResultTable sample()
{
    ResultTable t(QStringList{"ID", "LastName", "Phone"});
    const char* rows[][3] = {{"1", "Иванов", "8123"}, {"2", "", nullptr}, {"3", "O'Neil", ""}, {"x", nullptr, "9"}};
    for (auto& r : rows) {
        t.beginRow();
        for (const char* cell : r)
            t.appendCell(cell ? std::string_view(cell) : std::string_view(), cell == nullptr);
    }
    return t;
}

} // namespace

TEST(ResultTable, CellsHeaderAndNulls)
{
    const ResultTable t = sample();
    EXPECT_EQ(t.rowCount(), 4);
    EXPECT_EQ(t.columnCount(), 3);
    EXPECT_EQ(t.text(0, 1), "LastName");
    EXPECT_FALSE(t.isNull(0, 1));
    EXPECT_EQ(t.text(1, 1), QString::fromUtf8("Иванов"));
    EXPECT_EQ(t.text(1, u"lastname"), QString::fromUtf8("Иванов"));
    // An empty text and a null are told apart; both read as empty.
    EXPECT_EQ(t.text(2, 1), "");
    EXPECT_FALSE(t.isNull(2, 1));
    EXPECT_TRUE(t.isNull(2, 2));
    EXPECT_EQ(t.text(2, 2), "");
    EXPECT_FALSE(t.isNull(3, 2));
    EXPECT_EQ(t.utf8(4, 2), "9");
}

TEST(ResultTable, OutsideTheTableReadsEmptyAndNull)
{
    const ResultTable t = sample();
    const std::pair<int, int> outside[] = {{-1, 0}, {5, 0}, {1, -1}, {1, 3}, {0, 3}, {100, 100}};
    for (auto [row, col] : outside) {
        SCOPED_TRACE(testing::Message() << row << "," << col);
        EXPECT_TRUE(t.utf8(row, col).empty());
        EXPECT_TRUE(t.isNull(row, col));
        EXPECT_TRUE(t.text(row, col).isEmpty());
    }
    EXPECT_EQ(t.columnIndex(u"Nope"), -1);
    EXPECT_TRUE(t.text(1, u"Nope").isEmpty());

    const ResultTable empty;
    EXPECT_EQ(empty.rowCount(), 0);
    EXPECT_EQ(empty.columnCount(), 0);
    EXPECT_TRUE(empty.text(1, 0).isEmpty());
}

TEST(ResultTable, Int64ReadsOnlyWholeNumbers)
{
    const ResultTable t = sample();
    bool ok = false;
    EXPECT_EQ(t.toInt64(3, 0, &ok), 3);
    EXPECT_TRUE(ok);
    EXPECT_EQ(t.toInt64(4, 0, &ok), 0); // "x"
    EXPECT_FALSE(ok);
    EXPECT_EQ(t.toInt64(2, 2, &ok), 0); // null
    EXPECT_FALSE(ok);
    EXPECT_EQ(t.toInt64(1, 2, &ok), 8123);
    EXPECT_TRUE(ok);
    EXPECT_EQ(t.toInt64(9, 9, &ok), 0);
    EXPECT_FALSE(ok);
}

TEST(ResultTable, PermuteRowsMovesWholeRowsAndKeepsNulls)
{
    ResultTable t = sample();
    t.permuteRows({4, 2, 1, 3});
    EXPECT_EQ(t.text(1, 0), "x");
    EXPECT_TRUE(t.isNull(1, 1));
    EXPECT_EQ(t.text(2, 0), "2");
    EXPECT_TRUE(t.isNull(2, 2));
    EXPECT_EQ(t.text(3, 1), QString::fromUtf8("Иванов"));
    EXPECT_EQ(t.text(4, 1), "O'Neil");
    EXPECT_EQ(t.text(4, 2), "");
    EXPECT_FALSE(t.isNull(4, 2));

    // An order that is not one of the data rows leaves the table as it was.
    const std::vector<std::vector<int>> bad = {{1, 2, 3}, {1, 2, 3, 5}, {0, 1, 2, 3}};
    for (const auto& order : bad) {
        t.permuteRows(order);
        EXPECT_EQ(t.text(1, 0), "x");
        EXPECT_EQ(t.text(4, 0), "3");
    }
}

// Enough rows to grow the buffers many times over; every cell must still read back.
TEST(ResultTable, LargeTableReadsBackAfterGrowth)
{
    ResultTable t(QStringList{"n", "s"});
    const int rows = 200000;
    for (int i = 0; i < rows; ++i) {
        t.beginRow();
        const std::string n = std::to_string(i);
        t.appendCell(n);
        t.appendCell(i % 7 == 0 ? std::string_view() : std::string_view("Ёлкин"), i % 7 == 0);
    }
    ASSERT_EQ(t.rowCount(), rows);
    std::vector<int> reversed(rows);
    std::iota(reversed.rbegin(), reversed.rend(), 1);
    t.permuteRows(reversed);
    for (int r = 1; r <= rows; r += 997) {
        const int i = rows - r;
        EXPECT_EQ(t.toInt64(r, 0), i);
        EXPECT_EQ(t.isNull(r, 1), i % 7 == 0);
    }
    // Compact: the bytes of the cells plus one offset per cell and row, and once squeezed no more.
    const size_t payload = t.byteCount() + size_t(rows) * (2 + 1) * sizeof(uint32_t);
    EXPECT_LT(t.memoryBytes(), payload * 2);
    t.squeeze();
    EXPECT_LT(t.memoryBytes(), payload + 4096);
    EXPECT_EQ(t.toInt64(rows, 0), 0);

    const ResultTable copy = t;
    EXPECT_EQ(copy.text(1, 0), t.text(1, 0));
}
