/*
 * Checks case mapping across scripts, and the ASCII-only variants beside it.
 */
#include <gtest/gtest.h>

#include "common/text_case.h"

namespace {

TEST(TextCase, MapsEveryScriptAndKeepsInvalidBytes) {
    EXPECT_EQ(common::to_lower("ÍNDICE Table DES MATIÈRES"), "índice table des matières");
    EXPECT_EQ(common::to_upper("état"), "ÉTAT");
    EXPECT_EQ(common::to_lower("अध्याय 5"), "अध्याय 5");
    // The literal is split because B would otherwise be read as part of the hex escape.
    EXPECT_EQ(common::to_lower("A\xff" "B"), "a\xff" "b");
    EXPECT_EQ(common::ascii_lower("ÉTAT Unit"), "État unit");
    EXPECT_TRUE(common::ascii_iequals("CHAPTER", "chapter"));
    EXPECT_FALSE(common::ascii_iequals("chapters", "chapter"));
}

}  // namespace
