// The chat message sent to the tutor model and the records read from each
// event of a streamed completion. Their JSON forms list members in
// ascending byte order of their names ("content" before "role").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace llm {

struct Message {
    std::string role;
    std::string content;

    static Message system(std::string content) { return {"system", std::move(content)}; }
    static Message user(std::string content) { return {"user", std::move(content)}; }
    // The tutor's own earlier words, as when it is asked to go on from them.
    static Message assistant(std::string content) { return {"assistant", std::move(content)}; }

    bool operator==(const Message&) const = default;
};

struct PromptDetails {
    std::optional<uint64_t> cached_tokens;
    bool operator==(const PromptDetails&) const = default;
};

struct Usage {
    std::optional<uint64_t> prompt_tokens;
    std::optional<PromptDetails> prompt_tokens_details;
    bool operator==(const Usage&) const = default;
};

struct Delta {
    std::optional<std::string> content;
    bool operator==(const Delta&) const = default;
};

struct Choice {
    Delta delta;
    // Why the server stopped writing ("stop", "length", "error", ...); only
    // the last event of a reply carries one.
    std::optional<std::string> finish_reason;
    bool operator==(const Choice&) const = default;
};

// An error the server reports inside the stream ({"error": {"message": ...}}
// or {"error": "..."}).
struct StreamError {
    std::string message;  // empty when the server gave none
    bool operator==(const StreamError&) const = default;
};

// One event payload of the completion stream.
struct Chunk {
    std::vector<Choice> choices;
    std::optional<Usage> usage;
    std::optional<StreamError> error;
    bool operator==(const Chunk&) const = default;

    // Reads one payload. Members not listed above are ignored at every level;
    // a listed member given twice in one object, a value of the wrong type
    // (a null "choices" or "delta" included), a token count that is not an
    // integer from 0 to 2^64-1, or anything but JSON white space after the
    // value makes the whole payload invalid (nothing is returned). The
    // reasons and errors are read leniently: a finish reason or message that
    // is not a string counts as none, and an "error" of any type but null is
    // an error.
    static std::optional<Chunk> parse(std::string_view json);
};

void to_json(nlohmann::json& out, const Message& message);
void from_json(const nlohmann::json& in, Message& message);
// Absent optional members are left out.
void to_json(nlohmann::json& out, const Chunk& chunk);

}  // namespace llm
