// Awaiting a study tool on the blocking pool: the commands that call the
// tutor model hand their copied inputs to one blocking task and word the
// tool's failure behind their own message.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "commands/common/frame.h"
#include "common/result.h"

namespace commands {

// Runs `work` on the blocking pool and waits for it. The tool's error
// becomes the cause of `what` ("Could not prepare quiz"), or stays as it is
// when `what` is empty; a task that did not complete is reported by its
// text alone.
template <class T>
common::Result<T> await_tool(std::function<common::Result<T>()> work, std::string_view what) {
    auto outcome = run_blocking<common::Result<T>>(std::move(work));
    if (!outcome) return common::fail(std::move(outcome.error().text));
    if (!*outcome) {
        if (what.empty()) return std::unexpected(std::move(*outcome).error());
        return std::unexpected(std::move(*outcome).error().context(std::string(what)));
    }
    return std::move(**outcome);
}

}  // namespace commands
