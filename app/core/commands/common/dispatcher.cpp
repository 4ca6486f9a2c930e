/*
 * Turns a named call into one reply: look up the row, read and check its declared arguments, then
 * run the handler, either on the calling thread or in a pool task. Both routes go through run(),
 * so argument errors, missing handlers and handler exceptions all become ordinary failure results
 * for the reply.
 */
#include "commands/common/dispatcher.h"

#include <exception>

#include <fmt/format.h>

namespace commands {
namespace {

// Both bounds must cover the whole table: a command whose name is shorter or longer is never
// found, even with a row of its own.
constexpr std::size_t kShortestName = 5;
constexpr std::size_t kLongestName = 26;

const CommandSpec* find_command(std::string_view name) {
    if (name.size() < kShortestName || name.size() > kLongestName) return nullptr;
    for (const auto& spec : command_table())
        if (spec.name == name) return &spec;
    return nullptr;
}

// Reads the declared arguments in order; the first that cannot be read ends the call.
common::Result<Args> read_args(const CommandSpec& spec, const CallArgs& call_args) {
    Json values = Json::object();
    for (const auto& arg : spec.args) {
        QD_TRY_ASSIGN(Json value, read_arg(spec.name, arg.key, call_args, arg.kind, arg.optional, arg.record));
        // An optional argument not given arrives as null and skips the check, so check functions
        // need not handle null.
        if (arg.check && !value.is_null()) {
            if (auto checked = arg.check(value); !checked)
                return common::fail(invalid_args_text(spec.name, arg.key, checked.error().message()));
        }
        values[std::string(arg.key)] = std::move(value);
    }
    return Args(std::move(values));
}

common::Result<JsonText> run(const CommandSpec& spec, const Env& env, const Json& raw_args) {
    // Arguments are read before the handler is tested, so a bad argument is reported first even
    // for a command without a handler.
    QD_TRY_ASSIGN(Args args, read_args(spec, CallArgs{raw_args}));
    if (!spec.handler) return common::fail(fmt::format("Command {} is not available in this version yet", spec.name));
    try {
        return spec.handler(env, args);
    } catch (const std::exception& e) {
        return common::fail(fmt::format("Command {} failed unexpectedly: {}", spec.name, e.what()));
    } catch (...) {
        return common::fail(fmt::format("Command {} failed unexpectedly", spec.name));
    }
}

}  // namespace

std::optional<std::string> Args::optional_text(std::string_view key) const {
    const auto& value = json(key);
    if (value.is_null()) return std::nullopt;
    return value.get<std::string>();
}

std::optional<std::int64_t> Args::optional_i64(std::string_view key) const {
    const auto& value = json(key);
    if (value.is_null()) return std::nullopt;
    return value.get<std::int64_t>();
}

bool dispatch(const Env& env, const shell::Call& call, shell::Reply reply) {
    const CommandSpec* spec = find_command(call.name);
    // The reply is left unsent here, since the caller answers for unknown names.
    if (!spec) return false;
    if (spec->sync) {
        reply.send(run(*spec, env, call.args));
        return true;
    }
    // The task may outlive this call, so it copies the arguments and the reply. `env` is copied
    // too, but the objects it points to must live until the task ends.
    spawn_async([spec, env, args = call.args, reply] { reply.send(run(*spec, env, args)); });
    return true;
}

}  // namespace commands
