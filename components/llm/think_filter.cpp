/*
 * Drops a leading think block from streamed text and lets text that does not open with one
 * through. A call to feed acts on the current state and, when a tag completes, hands the rest of
 * the piece to the next state by calling itself. held_ collects text that is still undecided, and
 * finish must be called at the end of the stream to release it.
 */
#include "llm/internal/think_filter.h"

#include <utility>

namespace llm {

namespace {

constexpr std::string_view kOpen = "<think>";
constexpr std::string_view kClose = "</think>";

std::string_view skip_space(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\n' || text.front() == '\r' || text.front() == '\t'))
        text.remove_prefix(1);
    return text;
}

}  // namespace

std::string_view ThinkFilter::pass(std::string text) {
    // Kept in a member because the caller gets only a view, which the next pass invalidates.
    out_ = std::move(text);
    return out_;
}

std::string_view ThinkFilter::feed(std::string_view piece) {
    switch (state_) {
        case State::Passing:
            return piece;
        case State::Opening: {
            held_.append(piece);
            std::string_view start = skip_space(held_);
            // "<th" may still become the tag, so nothing is emitted until a later piece settles
            // it.
            if (start.size() < kOpen.size() && kOpen.starts_with(start)) return {};
            if (!start.starts_with(kOpen)) {
                state_ = State::Passing;
                return pass(std::exchange(held_, {}));
            }
            std::string thinking(start.substr(kOpen.size()));
            held_.clear();
            state_ = State::Thinking;
            return feed(thinking);
        }
        case State::Thinking: {
            held_.append(piece);
            size_t close = held_.find(kClose);
            if (close == std::string::npos) {
                // Only an ending that may begin the closing tag is worth keeping.
                if (held_.size() > kClose.size()) held_.erase(0, held_.size() - kClose.size());
                return {};
            }
            std::string after = held_.substr(close + kClose.size());
            held_.clear();
            state_ = State::AfterThinking;
            return feed(after);
        }
        case State::AfterThinking: {
            std::string_view text = skip_space(piece);
            if (text.empty()) return {};
            state_ = State::Passing;
            return pass(std::string(text));
        }
    }
    return piece;
}

std::string ThinkFilter::finish() {
    // A stream that ends on "<th" gets that text back; an unclosed thought is dropped.
    if (state_ != State::Opening) return {};
    state_ = State::Passing;
    return std::exchange(held_, {});
}

}  // namespace llm
