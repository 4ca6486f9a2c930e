// Taking the JSON out of a tutor reply. The model is asked for bare JSON but
// may wrap it in a code fence or prose; the span from the first opening
// character to the last closing one is what gets read.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

namespace runtime::quiz {

enum class ReplyCutFailure : std::uint8_t {
    Invalid,     // no opening character, or the last closing one stands before it
    Incomplete,  // no closing character
};

// The span from the first `open` to the last `close`, both included.
std::expected<std::string_view, ReplyCutFailure> cut_reply_json(std::string_view reply, char open, char close);

}  // namespace runtime::quiz
