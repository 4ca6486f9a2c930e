// Pieces of the snapshot and resume-script tests: a dump of every table to
// show that a call changed nothing, a second library beside the first, and
// a small valid snapshot to break one member at a time.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "store/store.h"
#include "store_test_util.h"

namespace store_test {

// Every row of every table as "table|col|col...", sorted, so two dumps are
// equal exactly when the library holds the same rows.
inline std::vector<std::string> dump_tables(const fs::path& database) {
    RawDb db(database);
    std::vector<std::string> out;
    for (const std::string& table : db.rows("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"))
        for (const std::string& row : db.rows("SELECT * FROM \"" + table + "\"")) out.push_back(table + "|" + row);
    std::sort(out.begin(), out.end());
    return out;
}

class SyncLibrary : public Library {
protected:
    // Another library in its own folder beside the first.
    store::Store open_other(const std::string& name = "other") {
        auto opened = store::Store::open_connection(dir_.path() / name / "study.sqlite3");
        EXPECT_TRUE(opened) << opened.error().display();
        opened->set_language_detector(importer_language_detector());
        return std::move(*opened);
    }

    // A three-page snapshot that passes every check.
    static store::SyncBook small_snapshot() {
        store::SyncBook book;
        book.source_sha256 = std::string(64, 'a');
        book.title = "Rivers";
        book.category = "Geography";
        book.format = "pdf";
        book.pages = {{1, "Page one."}, {2, "Page two."}, {3, "Page three."}};
        book.sections = {{"lesson", "Water", 1, 3}};
        book.scripts = {{"auto", 0, std::nullopt, 2, "story_retelling_v2", "Once upon a river.", {"Once upon a river."},
                         "2024-01-01 00:00:00"}};
        book.position = store::SyncPosition{2, 0, "2024-01-01 00:00:00"};
        book.narrated_pages = {1, 3};
        book.history = {{"", "Geography", 1, 2, "Rivers flow.", "2024-01-01T00:00:00Z"}};
        return book;
    }
};

}  // namespace store_test
