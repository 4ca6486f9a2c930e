// The thin layer between the store's operations and the SQLite C API: one
// prepared statement per call, positional parameters bound from typed values,
// strict column conversion, scripts, and write transactions that roll back
// on the first error. Every function here runs on the caller's connection and
// thread; nothing is cached between calls.
#pragma once

#include <sqlite3.h>

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/result.h"

namespace store::sql {

// The connection's last error with SQLite's own message and its extended
// result code.
common::Error last_error(sqlite3* db);

// Owns one prepared statement; finalised on destruction.
class Statement {
public:
    static common::Result<Statement> prepare(sqlite3* db, std::string_view sql);

    Statement(Statement&& other) noexcept : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Binds the arguments to ?1, ?2, ... in order.
    template <class... Args>
    common::Status bind(const Args&... args) {
        int index = 0;
        common::Status status;
        ((status = status ? bind_value(++index, args) : status), ...);
        return status;
    }

    // Runs one step: true when a row is ready, false when the statement is done.
    common::Result<bool> step();
    // Makes the statement ready to be bound and run again.
    void reset();

    sqlite3_stmt* handle() const { return stmt_; }

private:
    Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}

    common::Status bind_int64(int index, std::int64_t value);
    common::Status bind_text(int index, std::string_view value);
    common::Status bind_null(int index);

    template <class T>
    common::Status bind_value(int index, const T& value) {
        if constexpr (std::is_same_v<T, std::nullopt_t> || std::is_same_v<T, std::nullptr_t>) {
            return bind_null(index);
        } else if constexpr (std::is_same_v<T, bool>) {
            return bind_int64(index, value ? 1 : 0);
        } else if constexpr (std::signed_integral<T>) {
            return bind_int64(index, value);
        } else if constexpr (std::unsigned_integral<T>) {
            if (value > static_cast<std::uint64_t>(INT64_MAX))
                return common::fail("integer too large for the library");
            return bind_int64(index, static_cast<std::int64_t>(value));
        } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
            return bind_text(index, std::string_view(value));
        } else {
            // std::optional of any of the above.
            if (!value) return bind_null(index);
            return bind_value(index, *value);
        }
    }

    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
};

// Reads the current row of a statement column by column, from column 0 on.
// Conversions are strict: NULL or another storage class in a column read as
// non-optional is an error. The first failure is kept and later reads give
// empty values, so a record can be built in one braced initialiser (whose
// elements are evaluated in order) and checked once with `status()`.
class Row {
public:
    explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}

    std::int64_t int64();
    std::string text();
    std::optional<std::int64_t> optional_int64();
    std::optional<std::string> optional_text();
    // A non-negative integer, for counts and page numbers kept as size_t.
    std::size_t size();

    const common::Status& status() const { return status_; }

private:
    bool expect(int column, int type);

    sqlite3_stmt* stmt_;
    int next_ = 0;
    common::Status status_;
};

// Runs a statement that returns no rows; the result is the number of rows it
// changed.
template <class... Args>
common::Result<std::int64_t> execute(sqlite3* db, std::string_view sql, const Args&... args) {
    QD_TRY_ASSIGN(Statement stmt, Statement::prepare(db, sql));
    QD_TRY(stmt.bind(args...));
    while (true) {
        QD_TRY_ASSIGN(bool row, stmt.step());
        if (!row) break;
    }
    return sqlite3_changes64(db);
}

// The same for writes whose changed-row count does not matter.
template <class... Args>
common::Status run(sqlite3* db, std::string_view sql, const Args&... args) {
    QD_TRY(execute(db, sql, args...));
    return {};
}

// All rows mapped by `map` (a callable taking Row&), in the statement's order.
// The first failing row ends the read with its error.
template <class Map, class... Args>
auto query_rows(sqlite3* db, std::string_view sql, Map map, const Args&... args)
    -> common::Result<std::vector<std::invoke_result_t<Map&, Row&>>> {
    using T = std::invoke_result_t<Map&, Row&>;
    QD_TRY_ASSIGN(Statement stmt, Statement::prepare(db, sql));
    QD_TRY(stmt.bind(args...));
    std::vector<T> out;
    while (true) {
        QD_TRY_ASSIGN(bool has_row, stmt.step());
        if (!has_row) break;
        Row row(stmt.handle());
        T value = map(row);
        if (!row.status()) return std::unexpected(row.status().error());
        out.push_back(std::move(value));
    }
    return out;
}

// The first row mapped by `map`, or nothing when there is no row.
template <class Map, class... Args>
auto query_row(sqlite3* db, std::string_view sql, Map map, const Args&... args)
    -> common::Result<std::optional<std::invoke_result_t<Map&, Row&>>> {
    QD_TRY_ASSIGN(Statement stmt, Statement::prepare(db, sql));
    QD_TRY(stmt.bind(args...));
    QD_TRY_ASSIGN(bool has_row, stmt.step());
    if (!has_row) return std::nullopt;
    Row row(stmt.handle());
    auto value = map(row);
    if (!row.status()) return std::unexpected(row.status().error());
    return value;
}

// Runs the statements of `script` one after another; the first failure stops
// it and is returned.
common::Status execute_script(sqlite3* db, std::string_view script);

// Issues ROLLBACK when the connection is inside a transaction, ignoring a
// failure of the rollback itself.
void rollback_if_open(sqlite3* db);

// Undoes and ends the innermost savepoint opened by a nested transaction,
// ignoring failures (the enclosing transaction rolls back in any case).
void rollback_savepoint(sqlite3* db);

// Runs `body` (returning a common::Result) inside "BEGIN IMMEDIATE" ...
// "COMMIT". The write lock is taken at the start, waiting out other writers
// as the busy timeout allows: a deferred transaction that reads first would
// fail with "database is locked", without waiting, when another connection
// commits between its read and its first write. Any error, the commit's
// included, rolls the transaction back and is returned. Called inside an open transaction, the body runs in a
// savepoint instead: its writes become part of the enclosing transaction,
// and a failure undoes only them.
template <class Body>
auto transaction(sqlite3* db, Body&& body) -> std::invoke_result_t<Body&> {
    if (sqlite3_get_autocommit(db) == 0) {
        QD_TRY(execute(db, "SAVEPOINT nested_transaction"));
        auto result = body();
        if (!result) {
            rollback_savepoint(db);
            return result;
        }
        if (auto released = execute(db, "RELEASE nested_transaction"); !released) {
            rollback_savepoint(db);
            return std::unexpected(released.error());
        }
        return result;
    }

    QD_TRY(execute(db, "BEGIN IMMEDIATE"));
    auto result = body();
    if (!result) {
        rollback_if_open(db);
        return result;
    }
    if (auto committed = execute(db, "COMMIT"); !committed) {
        rollback_if_open(db);
        return std::unexpected(committed.error());
    }
    return result;
}

}  // namespace store::sql
