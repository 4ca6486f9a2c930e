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
    bool operator==(const Choice&) const = default;
};

// One event payload of the completion stream.
struct Chunk {
    std::vector<Choice> choices;
    std::optional<Usage> usage;
    bool operator==(const Chunk&) const = default;

    // Reads one payload. Members not listed above are ignored at every level;
    // a listed member given twice in one object, a value of the wrong type
    // (a null "choices" or "delta" included), a token count that is not an
    // integer from 0 to 2^64-1, or anything but JSON white space after the
    // value makes the whole payload invalid (nothing is returned).
    static std::optional<Chunk> parse(std::string_view json);
};

void to_json(nlohmann::json& out, const Message& message);
void from_json(const nlohmann::json& in, Message& message);
// Absent optional members are left out.
void to_json(nlohmann::json& out, const Chunk& chunk);

}  // namespace llm
