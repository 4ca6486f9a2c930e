// The first web-figure search: queries it would not search give no figure,
// every other one finds the search offline once the cache folder exists.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "runtime/figures/web_figure.h"
#include "store/tests/store_test_util.h"

namespace {

namespace fs = std::filesystem;

TEST(WebFigure, BlankOrLongQueriesAreNotSearched) {
    store_test::TempDir dir;
    const fs::path folder = dir.path() / "figures" / "web";
    for (const std::string& query : {std::string(""), std::string(" \t\u3000"), std::string(81, 'q'),
                                     std::string(" ") + std::string(81, 'q')}) {
        auto figure = runtime::figures::web_figure(folder, query);
        ASSERT_TRUE(figure) << figure.error().display();
        EXPECT_EQ(*figure, std::nullopt) << query;
        EXPECT_FALSE(fs::exists(folder)) << query;
    }

    // 80 bytes after trimming is searched.
    auto searched = runtime::figures::web_figure(folder, "  " + std::string(80, 'q') + "  ");
    ASSERT_FALSE(searched);
    EXPECT_EQ(searched.error().display(), "figure search is offline");
    EXPECT_TRUE(fs::is_directory(folder));

    // A folder that cannot be made is the error.
    store_test::write_file(dir.path() / "file", "x");
    auto blocked = runtime::figures::web_figure(dir.path() / "file" / "web", "human heart");
    ASSERT_FALSE(blocked);
    EXPECT_NE(blocked.error().display(), "figure search is offline");
}

}  // namespace
