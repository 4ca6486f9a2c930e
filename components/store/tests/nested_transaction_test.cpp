#include <gtest/gtest.h>
#include <sqlite3.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "fixtures/temp_dir.h"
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

// Two connections write at once, as two workers do: one in a transaction
// that reads before it writes, the other committing a write in between. The
// second waits for the transaction instead of the transaction failing with
// "database is locked" (a deferred transaction cannot wait for its write
// lock once it has read).
TEST(SqlHelpers, AWriterMeetingATransactionThatReadFirstWaitsForIt) {
    test_support::TempDir dir("qd-sql");
    const std::string path = (dir.path() / "library.sqlite3").string();
    sqlite3* first = nullptr;
    sqlite3* second = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &first), SQLITE_OK);
    ASSERT_EQ(sqlite3_open(path.c_str(), &second), SQLITE_OK);
    ASSERT_TRUE(store::sql::execute_script(first, "PRAGMA journal_mode=WAL; CREATE TABLE t(a INTEGER)"));

    std::mutex mutex;
    std::condition_variable changed;
    bool write = false, blocked = false, written = false;
    // The second connection's write waits while the first holds the lock, and says so.
    struct Waiting {
        std::mutex* mutex;
        std::condition_variable* changed;
        bool* blocked;
    } waiting{&mutex, &changed, &blocked};
    sqlite3_busy_handler(
        second,
        [](void* context, int) {
            auto* w = static_cast<Waiting*>(context);
            {
                std::lock_guard lock(*w->mutex);
                *w->blocked = true;
            }
            w->changed->notify_all();
            sqlite3_sleep(5);
            return 1;
        },
        &waiting);
    std::thread writer([&] {
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return write; });
        }
        EXPECT_TRUE(execute(second, "INSERT INTO t VALUES (2)"));
        {
            std::lock_guard lock(mutex);
            written = true;
        }
        changed.notify_all();
    });

    auto done = transaction(first, [&]() -> common::Status {
        EXPECT_EQ(count_rows(first), 0);
        std::unique_lock lock(mutex);
        write = true;
        changed.notify_all();
        // Either the other write went through meanwhile, or it waits for this one.
        changed.wait(lock, [&] { return blocked || written; });
        lock.unlock();
        QD_TRY(execute(first, "INSERT INTO t VALUES (1)"));
        return {};
    });
    writer.join();
    EXPECT_TRUE(done) << done.error().display();
    EXPECT_EQ(count_rows(first), 2);
    sqlite3_close(second);
    sqlite3_close(first);
}

}  // namespace nested_transaction_test
