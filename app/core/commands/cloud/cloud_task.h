// The flow every cloud command with library work shares: the runtime lock is
// held only to copy the session's database path, the work runs on the
// blocking pool over a library connection of its own (never the session's
// shared store, whose lock stays free), and that connection is closed when
// the work ends. Library errors are answered by their outermost message.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "app_state.h"
#include "commands/common/dispatcher.h"
#include "commands/common/frame.h"
#include "commands/common/library_access.h"
#include "common/result.h"
#include "store/store.h"

namespace commands {

// The session's database path; "Start the runtime first." without a session.
common::Result<std::filesystem::path> session_database_path(AppState& state);

// A record argument through its reader. The dispatcher ran the same reader
// while reading the call, so a failure here is worded as that one was.
template <class Record>
common::Result<Record> record_argument(std::string_view command, std::string_view key, const Args& args,
                                       common::Result<Record> (*reader)(const Json&)) {
    auto record = reader(args.json(key));
    if (!record) return common::fail(invalid_args_text(command, key, record.error().message()));
    return record;
}

// Opens a connection on `database` inside a blocking task and runs `work` on
// it. A task that ends abnormally fails with "{task_prefix}{description}".
template <class T>
common::Result<T> on_own_connection(const std::filesystem::path& database, std::string_view task_prefix,
                                    std::function<common::Result<T>(store::Store&)> work) {
    auto outcome = run_blocking<common::Result<T>>([&]() -> common::Result<T> {
        QD_TRY_ASSIGN(store::Store library, library_result(store::Store::open_connection(database)));
        return work(library);
    });
    if (!outcome) return common::fail(fmt::format("{}{}", task_prefix, outcome.error().text));
    return std::move(*outcome);
}

}  // namespace commands
