// Shared pieces of the store tests: a temporary folder removed at the end, a
// library opened in it, source files to import, and a second raw SQLite
// connection for looking at or tampering with the file directly.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/temp_dir.h"
#include "ingest/page_language.h"
#include "store/store.h"

namespace store_test {

namespace fs = std::filesystem;

using test_support::TempDir;

inline void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A second connection to a library file, for checks the store has no method for.
class RawDb {
public:
    explicit RawDb(const fs::path& path) {
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) std::abort();
        sqlite3_busy_timeout(db_, 5000);
    }
    ~RawDb() { sqlite3_close(db_); }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    void exec(const std::string& sql) {
        char* message = nullptr;
        int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
        std::string text = message != nullptr ? message : "";
        sqlite3_free(message);
        ASSERT_EQ(rc, SQLITE_OK) << sql << ": " << text;
    }
    // Every row's columns as text ("NULL" for NULL), joined by "|".
    std::vector<std::string> rows(const std::string& sql) {
        std::vector<std::string> out;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
            return out;
        }
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                if (i > 0) row += "|";
                const auto* text = sqlite3_column_text(stmt, i);
                row += text != nullptr ? reinterpret_cast<const char*>(text) : "NULL";
            }
            out.push_back(row);
        }
        sqlite3_finalize(stmt);
        return out;
    }
    std::string value(const std::string& sql) {
        auto all = rows(sql);
        return all.empty() ? std::string("<no row>") : all.front();
    }

private:
    sqlite3* db_ = nullptr;
};

// The detector the program hands the store: the document importer's.
inline store::LanguageDetector importer_language_detector() {
    return {.page = [](std::string_view text) { return ingest::detect_page_language(text); },
            .document = [](std::span<const std::string> pages) { return ingest::detect_document_language(pages); }};
}

// A library in its own temporary folder, with helpers to import sources.
class Library : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = store::Store::open_connection(db_path());
        ASSERT_TRUE(opened) << opened.error().display();
        store_.emplace(std::move(*opened));
        store_->set_language_detector(importer_language_detector());
    }

    fs::path db_path() const { return dir_.path() / "study.sqlite3"; }
    store::Store& store() { return *store_; }

    // Writes a source file with `bytes` (each distinct content is a distinct book).
    std::string source(const std::string& name, const std::string& bytes) {
        fs::path path = dir_.path() / name;
        write_file(path, bytes);
        return path.string();
    }

    std::int64_t import(const std::string& bytes, const std::vector<std::string>& pages,
                        const std::vector<common::OutlineSection>& sections = {},
                        const std::string& title = "A book") {
        auto id = store().import_book(title, source("src-" + std::to_string(next_++) + ".pdf", bytes), "pdf", pages,
                                      sections);
        EXPECT_TRUE(id) << id.error().display();
        return id.value_or(-1);
    }

    TempDir dir_;
    std::optional<store::Store> store_;
    int next_ = 0;
};

}  // namespace store_test
