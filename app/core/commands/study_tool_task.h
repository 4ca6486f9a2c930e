// Awaiting a study tool on the blocking pool: the commands that call the
// tutor model hand their copied inputs to one blocking task and word the
// tool's failure behind their own prefix.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "commands/frame.h"
#include "common/result.h"

namespace commands {

// Runs `work` on the blocking pool and waits for it. The tool's error is
// worded as `prefix` and the error with its causes; a task that did not
// complete is reported by its text alone.
template <class T>
common::Result<T> await_tool(std::function<common::Result<T>()> work, std::string_view prefix) {
    auto outcome = run_blocking<common::Result<T>>(std::move(work));
    if (!outcome) return common::fail(std::move(outcome.error().text));
    if (!*outcome) return common::fail(std::string(prefix) + general_error_full(outcome->error()));
    return std::move(**outcome);
}

}  // namespace commands
