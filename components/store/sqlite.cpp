// Statement, row and transaction helpers over the SQLite C API.
#include "store/internal/sqlite.h"

#include <fmt/format.h>

namespace store::sql {
namespace {

// The default branch serves SQLITE_NULL, the one storage class left once the other four are named.
const char* type_name(int type) {
    switch (type) {
        case SQLITE_INTEGER: return "Integer";
        case SQLITE_FLOAT: return "Real";
        case SQLITE_TEXT: return "Text";
        case SQLITE_BLOB: return "Blob";
        default: return "Null";
    }
}

}  // namespace

// SQLite keeps only the connection's latest error, so this must run before another call on the
// same connection replaces it.
common::Error last_error(sqlite3* db) {
    return common::Error(sqlite3_errmsg(db)).with_code(sqlite3_extended_errcode(db));
}

// Compiles only the first statement in the text: the tail pointer is passed as null, so later
// statements are ignored. The length is passed explicitly, so the view needs no terminating zero.
common::Result<Statement> Statement::prepare(sqlite3* db, std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return std::unexpected(last_error(db));
    }
    return Statement(db, stmt);
}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // The statement held so far is released first, or it would leak. The exchange then leaves
        // the source null, and finalizing null does nothing in its destructor.
        sqlite3_finalize(stmt_);
        db_ = other.db_;
        stmt_ = std::exchange(other.stmt_, nullptr);
    }
    return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

// Parameter indexes start at 1, as in SQLite, while the column indexes used by Row start at 0.
common::Status Statement::bind_int64(int index, std::int64_t value) {
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) return std::unexpected(last_error(db_));
    return {};
}

common::Status Statement::bind_text(int index, std::string_view value) {
    // A null data pointer would bind NULL instead of the empty text.
    const char* data = value.data() != nullptr ? value.data() : "";
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the view may die before the
    // statement is stepped.
    if (sqlite3_bind_text64(stmt_, index, data, value.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
        return std::unexpected(last_error(db_));
    return {};
}

common::Status Statement::bind_null(int index) {
    if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) return std::unexpected(last_error(db_));
    return {};
}

common::Result<bool> Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return std::unexpected(last_error(db_));
}

// Makes the statement ready for another run. A reset alone keeps the old bindings, so they are
// cleared too, and a parameter not bound again reads as NULL.
void Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

// Checks the stored type before a read, because SQLite's column functions convert silently: the
// text "12" would read as the integer 12. The first failure stays in status_, and later reads
// return at once without replacing it.
bool Row::expect(int column, int type) {
    if (!status_) return false;
    int actual = sqlite3_column_type(stmt_, column);
    if (actual == type) return true;
    const char* name = sqlite3_column_name(stmt_, column);
    status_ = common::fail(fmt::format("Invalid column type {} at index: {}, name: {}", type_name(actual), column,
                                       name != nullptr ? name : ""));
    return false;
}

std::int64_t Row::int64() {
    // The cursor moves even when the read fails, so each later read still meets its own column.
    int column = next_++;
    return expect(column, SQLITE_INTEGER) ? sqlite3_column_int64(stmt_, column) : 0;
}

std::string Row::text() {
    int column = next_++;
    if (!expect(column, SQLITE_TEXT)) return {};
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    // The byte count is asked for after the text, when the value is already in UTF-8. Using it
    // rather than a terminator keeps embedded zero bytes.
    int size = sqlite3_column_bytes(stmt_, column);
    return data != nullptr ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

std::optional<std::int64_t> Row::optional_int64() {
    // NULL is consumed here as a valid absent value. After an earlier failure the column is not
    // inspected; int64() then just advances and the result is empty.
    if (status_ && sqlite3_column_type(stmt_, next_) == SQLITE_NULL) {
        ++next_;
        return std::nullopt;
    }
    std::int64_t value = int64();
    if (!status_) return std::nullopt;
    return value;
}

std::optional<std::string> Row::optional_text() {
    if (status_ && sqlite3_column_type(stmt_, next_) == SQLITE_NULL) {
        ++next_;
        return std::nullopt;
    }
    std::string value = text();
    if (!status_) return std::nullopt;
    return value;
}

std::size_t Row::size() {
    // Kept because int64() advances next_, and the error must name the column read: -3 in column 2
    // reports index 2, not 3.
    int column = next_;
    std::int64_t value = int64();
    if (!status_) return 0;
    if (value < 0) {
        const char* name = sqlite3_column_name(stmt_, column);
        status_ = common::fail(fmt::format("Negative value {} at index: {}, name: {}", value, column,
                                           name != nullptr ? name : ""));
        return 0;
    }
    return static_cast<std::size_t>(value);
}

common::Status execute_script(sqlite3* db, std::string_view script) {
    const char* rest = script.data();
    const char* end = script.data() + script.size();
    while (rest < end) {
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        int rc = sqlite3_prepare_v2(db, rest, static_cast<int>(end - rest), &raw, &tail);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(raw);
            return std::unexpected(last_error(db));
        }
        // Each pass continues where the last statement ended, so "A; B;" is prepared as A and then
        // as B.
        rest = tail;
        if (raw == nullptr) continue;  // white space or a comment
        rc = sqlite3_step(raw);
        while (rc == SQLITE_ROW) rc = sqlite3_step(raw);
        if (rc != SQLITE_DONE) {
            // Captured before the finalize, which is another call on the connection. Earlier
            // statements of the script keep their effect, and a BEGIN among them stays open.
            common::Error error = last_error(db);
            sqlite3_finalize(raw);
            return std::unexpected(std::move(error));
        }
        sqlite3_finalize(raw);
    }
    return {};
}

void rollback_if_open(sqlite3* db) {
    // Autocommit is 0 only inside a transaction. The test matters because SQLite itself rolls back
    // after some errors, and a second ROLLBACK would then fail.
    if (sqlite3_get_autocommit(db) == 0) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
}

void rollback_savepoint(sqlite3* db) {
    // ROLLBACK TO undoes the changes but leaves the savepoint on the stack; the RELEASE that
    // follows removes it.
    sqlite3_exec(db, "ROLLBACK TO nested_transaction", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "RELEASE nested_transaction", nullptr, nullptr, nullptr);
}

}  // namespace store::sql
