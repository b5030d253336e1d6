#include <gtest/gtest.h>

#include <string>

#include "platform/core/ChunkedRows.h"

// Across several chunk boundaries, rows keep their places and their addresses, and a cleared
// table fills again from the start.
TEST(ChunkedRows, KeepsRowsInPlaceAcrossChunksAndAfterClear) {
    kestrova::ChunkedRows<std::string, 4> rows;
    for (int round = 0; round < 2; ++round) {
        rows.push_back("row 0");
        const std::string* first = &rows[0];
        for (int i = 1; i < 11; ++i) rows.push_back("row " + std::to_string(i));
        ASSERT_EQ(rows.size(), 11u);
        EXPECT_EQ(&rows[0], first) << "a row moved as the table grew";
        for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], "row " + std::to_string(i));
        rows.clear();
        EXPECT_EQ(rows.size(), 0u);
    }
}
