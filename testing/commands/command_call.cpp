/*
 * Turns the dispatcher's callback replies into plain return values by blocking on a future until
 * the reply or the time limit comes. One route takes the text a page would receive and unwraps it;
 * the other takes the typed result and flattens it to JSON. Both mark failures with the same
 * "error: " prefix, which the error helpers strip again.
 */
#include "commands/command_call.h"

#include <future>
#include <memory>
#include <utility>

namespace test_support {

std::string page_text(const commands::Env& env, std::string name, commands::Json args, CommandLimit limit) {
    // The callback shares ownership of the promise because a reply may arrive after the limit,
    // when this function has already returned.
    auto promise = std::make_shared<std::promise<std::string>>();
    auto answer = promise->get_future();
    shell::Call call{"main", std::move(name), std::move(args), true};
    if (!commands::dispatch(env, call, shell::Reply::to_page([promise](std::string t) { promise->set_value(t); })))
        return "(not handled)";
    if (answer.wait_for(limit) != std::future_status::ready) return "(no reply)";
    return answer.get();
}

std::string page_reply_text(const commands::Env& env, std::string name, commands::Json args, CommandLimit limit) {
    std::string text = page_text(env, std::move(name), std::move(args), limit);
    // Cuts the value out without parsing, so its text stays exactly as sent. The prefix is 6
    // characters and the closing brace 1: {"ok":12} has 9 characters, and substr(6, 2) gives 12.
    if (text.starts_with("{\"ok\":")) return text.substr(6, text.size() - 7);
    // The message is parsed rather than cut, since JSON escapes in it have to be undone.
    if (text.starts_with("{\"err\":")) return "error: " + commands::Json::parse(text)["err"].get<std::string>();
    return text;
}

commands::Json page_reply_json(const std::string& reply_text) {
    if (reply_text.starts_with("error: ") || reply_text == "(no reply)" || reply_text == "(not handled)")
        return reply_text;
    return commands::Json::parse(reply_text);
}

std::string page_reply_error(const std::string& reply_text) {
    return reply_text.starts_with("error: ") ? reply_text.substr(7) : "(ok " + reply_text + ")";
}

std::optional<common::Result<commands::Json>> command_reply(const commands::Env& env, std::string name,
                                                            commands::Json args, CommandLimit limit) {
    auto promise = std::make_shared<std::promise<common::Result<commands::Json>>>();
    auto answer = promise->get_future();
    shell::Call call{"main", std::move(name), std::move(args), true};
    if (!commands::dispatch(env, call,
                            shell::Reply::to([promise](common::Result<commands::Json> r) { promise->set_value(r); })))
        return std::nullopt;
    if (answer.wait_for(limit) != std::future_status::ready) return common::fail("no reply");
    return answer.get();
}

commands::Json reply_json(const commands::Env& env, std::string name, commands::Json args, CommandLimit limit) {
    auto reply = command_reply(env, std::move(name), std::move(args), limit);
    if (!reply) return "(not handled)";
    // The outer optional tells whether a command took the call, the inner result whether it
    // succeeded, so they are tested in that order.
    if (!*reply) return "error: " + reply->error().display();
    return std::move(**reply);
}

std::string error_text(const commands::Json& reply) {
    if (reply.is_string() && reply.get<std::string>().starts_with("error: ")) return reply.get<std::string>().substr(7);
    return "(ok " + reply.dump() + ")";
}

}  // namespace test_support
