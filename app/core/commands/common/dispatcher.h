// The command dispatcher: the one entry point for every named command the
// page calls. It finds the command by its exact name, reads the arguments the
// command declares (before the command touches any state), and runs it at
// once (synchronous commands) or as a task on the asynchronous pool. Every
// call it handles is answered exactly once. It keeps no state and takes no lock.
#pragma once

#include <span>
#include <string_view>

#include "app_state.h"
#include "commands/common/frame.h"
#include "commands/common/reply.h"
#include "shell/shell.h"

namespace commands {

// What a command receives besides its arguments. `app` is null when no shell
// runs (tests); commands that need it say so in their answer.
struct Env {
    shell::App* app = nullptr;
    AppState* app_state = nullptr;
    ModelsState* models = nullptr;
};

// The arguments of one call after reading: every declared key, null for an
// optional argument not given. Values already hold their kind.
class Args {
public:
    explicit Args(Json values) : values_(std::move(values)) {}
    const Json& json(std::string_view key) const { return values_.at(key); }
    std::string text(std::string_view key) const { return json(key).get<std::string>(); }
    std::optional<std::string> optional_text(std::string_view key) const;
    bool boolean(std::string_view key) const { return json(key).get<bool>(); }
    std::int64_t i64(std::string_view key) const { return json(key).get<std::int64_t>(); }
    std::optional<std::int64_t> optional_i64(std::string_view key) const;
    std::uint64_t u64(std::string_view key) const { return json(key).get<std::uint64_t>(); }
    std::uint32_t u32(std::string_view key) const { return json(key).get<std::uint32_t>(); }
    float f32(std::string_view key) const { return narrow_to_f32(json(key).get<double>()); }

private:
    Json values_;
};

// A handler's value is the reply's finished JSON text (see "commands/common/reply.h").
using Handler = common::Result<JsonText> (*)(const Env&, const Args&);

struct ArgSpec {
    std::string_view key;
    ArgKind kind;
    bool optional = false;
    std::string_view record = {};  // record name for ArgKind::Record
    // The record's full reading, run in the argument's turn; its failure is
    // the argument's detail. Without it only the record's form is checked.
    common::Status (*check)(const Json& value) = nullptr;
};

struct CommandSpec {
    std::string_view name;
    bool sync;
    std::span<const ArgSpec> args;
    Handler handler;  // null: the command is not part of this build yet
};

// Every command the page may call, in the order of their groups.
std::span<const CommandSpec> command_table();

// Handles one call. False when no command has that name: the caller then
// answers "Command {} not found".
bool dispatch(const Env& env, const shell::Call& call, shell::Reply reply);

}  // namespace commands
