// The command frame: how a command reads its arguments out of the call's JSON
// object, how long work moves to the blocking pool and how its failures are
// worded, and the small error-text helpers the commands share.
//
// Every reader takes the command's name, the argument's key and the call's
// arguments, and gives the value or the finished invalid-argument text
// "invalid args `{key}` for command `{command}`: {detail}". Readers share no
// state and may run on any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace commands {

using Json = nlohmann::json;

// The arguments of one call. A call whose payload was raw bytes has no members.
struct CallArgs {
    const Json& value;
    bool bytes_payload = false;
};

// The kinds an argument is read by. A Path is a text that can name a file on
// this platform: every command that opens a file the page names takes it as
// a Path, so that the name the system opens is the name the command checked.
enum class ArgKind { Text, Path, Bool, I64, U64, Usize, U32, F32, TextList, IdList, Bytes, QuizRanges, Record };

// The expected text of a kind in a failure detail ("i64", "a string", ...).
std::string_view expected_text(ArgKind kind, std::string_view record = {});

// Reads one argument as a JSON value checked against its kind. Optional
// arguments give null for a missing member or a null value.
common::Result<Json> read_arg(std::string_view command, std::string_view key, const CallArgs& args, ArgKind kind,
                              bool optional, std::string_view record = {});

common::Result<std::string> command_arg_string(std::string_view command, std::string_view key, const CallArgs& args);
common::Result<bool> command_arg_bool(std::string_view command, std::string_view key, const CallArgs& args);
common::Result<std::int64_t> command_arg_i64(std::string_view command, std::string_view key, const CallArgs& args);
common::Result<std::uint64_t> command_arg_u64(std::string_view command, std::string_view key, const CallArgs& args);
common::Result<std::uint64_t> command_arg_usize(std::string_view command, std::string_view key, const CallArgs& args);
common::Result<std::uint32_t> command_arg_u32(std::string_view command, std::string_view key, const CallArgs& args);
common::Result<float> command_arg_f32(std::string_view command, std::string_view key, const CallArgs& args);
common::Result<std::vector<std::string>> command_arg_string_list(std::string_view command, std::string_view key,
                                                                 const CallArgs& args);
common::Result<std::vector<std::int64_t>> command_arg_id_list(std::string_view command, std::string_view key,
                                                              const CallArgs& args);
common::Result<std::vector<std::uint8_t>> command_arg_bytes(std::string_view command, std::string_view key,
                                                            const CallArgs& args);

common::Result<std::optional<std::string>> command_arg_optional_string(std::string_view command, std::string_view key,
                                                                       const CallArgs& args);
common::Result<std::optional<bool>> command_arg_optional_bool(std::string_view command, std::string_view key,
                                                              const CallArgs& args);
common::Result<std::optional<std::int64_t>> command_arg_optional_i64(std::string_view command, std::string_view key,
                                                                     const CallArgs& args);

// The nearest 32-bit float, keeping the sign; beyond the float range an infinity.
float narrow_to_f32(double value);

// "invalid args `{key}` for command `{command}`: {detail}", the text every
// argument reading fails with.
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view detail);

// The JSON reader's name for a found value: "null", "integer `3`", "string \"a\"", ...
std::string describe_json_value(const Json& value);

// ---------------------------------------------------------------- blocking work

// Why a blocking task gave no output of its own.
struct TaskFailure {
    std::string text;  // "task {} panicked with message \"{}\"", "task {} panicked", "task {} was cancelled"
};

template <class T>
using TaskResult = std::expected<T, TaskFailure>;

// Runs `work` on the blocking pool and waits for it. The work runs once; an
// exception escaping it is the task's failure.
template <class T>
TaskResult<T> run_blocking(std::function<T()> work);

// Starts `task` on the asynchronous task pool and returns at once.
void spawn_async(std::function<void()> task);

// Starts `work` on the blocking pool and returns at once; nobody awaits it,
// so it reports only through events and the error stream. An exception
// escaping it ends the work and is dropped.
void spawn_blocking(std::function<void()> work);

// Awaits work whose outcome is nothing or an error text.
common::Status poll_unit_result_task(std::function<common::Status()> work);

namespace detail {
// Runs `work` on the blocking pool; gives an empty text on success or the failure's text.
std::optional<std::string> run_on_blocking_pool(std::function<void()> work);
}  // namespace detail

template <class T>
TaskResult<T> run_blocking(std::function<T()> work) {
    std::optional<T> output;
    auto failed = detail::run_on_blocking_pool([&] { output.emplace(work()); });
    if (failed) return std::unexpected(TaskFailure{std::move(*failed)});
    return std::move(*output);
}

// ---------------------------------------------------------------- error texts

// The outermost message only.
std::string general_error_to_string(const common::Error& error);
// The message and every cause, outermost first, each after ": ".
std::string general_error_full(const common::Error& error);
// "{description} (os error {n})" for an operating-system error, else its own message.
std::string io_error_to_string(const std::error_code& error);
// Whether the path names an existing regular file (symbolic links followed).
bool is_file_path(const std::filesystem::path& path);

}  // namespace commands
