// The key/value `setting` table. A missing key is a normal state, not an error.
#include "store/internal/sqlite.h"
#include "store/store.h"

namespace store {

common::Result<std::optional<std::string>> Store::setting(std::string_view key) {
    return sql::query_row(
        db_, "SELECT value FROM setting WHERE key=?1", [](sql::Row& row) { return row.text(); }, key);
}

common::Status Store::set_setting(std::string_view key, std::string_view value) {
    return sql::run(db_, "INSERT INTO setting(key,value) VALUES (?1,?2) ON CONFLICT(key) DO UPDATE SET value=excluded.value",
                        key, value);
}

}  // namespace store
