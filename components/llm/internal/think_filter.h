// Reasoning models served without a reasoning parser write their thinking
// into the reply itself, as a leading "<think>...</think>" block. The filter
// holds the start of a reply back until it knows whether such a block opens
// it, drops the block (and the white space after it) and lets everything
// else through unchanged; a block that never closes is dropped whole.
#pragma once

#include <string>
#include <string_view>

namespace llm {

class ThinkFilter {
public:
    // The text of `piece` to hand over now; often empty while the start of
    // the reply is undecided or thinking. The view stays valid until the
    // next call.
    std::string_view feed(std::string_view piece);
    // At the end of the reply: the held-back text that was no thinking.
    std::string finish();

private:
    enum class State { Opening, Thinking, AfterThinking, Passing };
    std::string_view pass(std::string text);

    State state_ = State::Opening;
    std::string held_;  // the undecided start, or the end of the thinking so far
    std::string out_;
};

}  // namespace llm
