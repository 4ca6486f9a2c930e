#include <gtest/gtest.h>
#include <sqlite3.h>

#include "store/internal/sqlite.h"

namespace nested_transaction_test {

using store::sql::execute;
using store::sql::transaction;

std::int64_t count_rows(sqlite3* db) {
    return store::sql::query_row(db, "SELECT COUNT(*) FROM t", [](store::sql::Row& r) { return r.int64(); })
        .value()
        .value();
}

// A store operation called inside another's transaction joins it: its
// writes commit or roll back with the outer ones, and its own failure
// undoes only what it wrote.
TEST(SqlHelpers, TransactionInsideATransactionIsASavepoint) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    ASSERT_TRUE(store::sql::execute_script(db, "CREATE TABLE t(a INTEGER)"));

    auto outer = transaction(db, [&]() -> common::Status {
        QD_TRY(execute(db, "INSERT INTO t VALUES (1)"));
        auto failed = transaction(db, [&]() -> common::Status {
            QD_TRY(execute(db, "INSERT INTO t VALUES (2)"));
            return common::fail("inner failure");
        });
        EXPECT_FALSE(failed);
        EXPECT_EQ(sqlite3_get_autocommit(db), 0);  // the outer transaction is still open
        QD_TRY(transaction(db, [&]() -> common::Status {
            QD_TRY(execute(db, "INSERT INTO t VALUES (3)"));
            return {};
        }));
        return {};
    });
    ASSERT_TRUE(outer) << outer.error().display();
    EXPECT_EQ(count_rows(db), 2);

    auto undone = transaction(db, [&]() -> common::Status {
        QD_TRY(transaction(db, [&]() -> common::Status {
            QD_TRY(execute(db, "INSERT INTO t VALUES (4)"));
            return {};
        }));
        return common::fail("outer failure");
    });
    ASSERT_FALSE(undone);
    EXPECT_EQ(sqlite3_get_autocommit(db), 1);
    EXPECT_EQ(count_rows(db), 2);
    sqlite3_close(db);
}

}  // namespace nested_transaction_test
