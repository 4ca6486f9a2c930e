/*
 * Cuts by position alone, without pairing brackets or looking at quotes, and returns a view into
 * the caller's text, which must outlive the result.
 */
#include "quiz/reply_json.h"

namespace runtime::quiz {

std::expected<std::string_view, ReplyCutFailure> cut_reply_json(std::string_view reply, char open, char close) {
    size_t first = reply.find(open);
    if (first == std::string_view::npos) return std::unexpected(ReplyCutFailure::Invalid);
    size_t last = reply.rfind(close);
    if (last == std::string_view::npos) return std::unexpected(ReplyCutFailure::Incomplete);
    if (last < first) return std::unexpected(ReplyCutFailure::Invalid);
    return reply.substr(first, last - first + 1);
}

}  // namespace runtime::quiz
