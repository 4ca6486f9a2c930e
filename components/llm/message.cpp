// JSON forms of the chat records. A stream payload is read with a SAX
// handler rather than into a JSON tree: it sees every member (so a repeated
// member is caught, which a tree would silently collapse), skips unknown
// members without building them, and keeps no recursion of its own.
#include "llm/message.h"

#include <nlohmann/json.hpp>

namespace llm {

namespace {

using json = nlohmann::json;

// A small state machine over parse events. Each key picks a Slot, and the value callback that
// follows uses it to store, tolerate or refuse the value. Objects and arrays whose contents matter
// push a Frame, while ignored ones are only counted in skip_depth_. Returning false from a
// callback stops the parse, so any refusal here makes Chunk::parse return nothing.
class ChunkReader final : public nlohmann::json_sax<json> {
public:
    // Filled in as events arrive, so it can be half complete after a refusal; Chunk::parse hands
    // it out only when the whole parse succeeds.
    Chunk chunk;

    bool null() override { return scalar(true); }
    bool boolean(bool) override { return scalar(false); }
    // The parser calls this for integers written with a minus sign. A negative token count is
    // refused through scalar, while an ignored member may hold one.
    bool number_integer(number_integer_t value) override {
        // Only "-0" reaches here without being negative.
        if (value == 0) return count(0);
        return scalar(false);
    }
    bool number_unsigned(number_unsigned_t value) override { return count(value); }
    // Integers beyond 64 bits arrive here too: a prompt_tokens of 18446744073709551616 (2^64)
    // comes as a float and is refused rather than wrapped, and so is 12.0.
    bool number_float(number_float_t, const string_t&) override { return scalar(false); }
    bool string(string_t& value) override {
        if (skipping()) return true;
        switch (expected()) {
            // Content is expected only inside a delta, and the choice around it was appended when
            // its object opened, so back() is that choice.
            case Slot::Content: chunk.choices.back().delta.content = std::move(value); return true;
            case Slot::FinishReason: chunk.choices.back().finish_reason = std::move(value); return true;
            case Slot::Error: chunk.error = StreamError{std::move(value)}; return true;
            case Slot::ErrorMessage: chunk.error->message = std::move(value); return true;
            default: return scalar(false);
        }
    }
    bool binary(binary_t&) override { return scalar(false); }

    bool start_object(std::size_t) override {
        if (skipping()) return skip_open();
        switch (expected()) {
            case Slot::Root: return push(Frame::Root);
            case Slot::ChoiceItem:
                // Appended before its members are read, so an empty {} still counts as a choice,
                // with neither content nor finish reason.
                chunk.choices.emplace_back();
                return push(Frame::Choice);
            case Slot::Usage:
                chunk.usage.emplace();
                return push(Frame::Usage);
            case Slot::Delta: return push(Frame::Delta);
            case Slot::PromptDetails:
                chunk.usage->prompt_tokens_details.emplace();
                return push(Frame::Details);
            case Slot::Error:
                // Set on opening, so an error object without a message still reports an error, and
                // the "message" member has a record to write into.
                chunk.error.emplace();
                return push(Frame::Error);
            case Slot::FinishReason:
            case Slot::ErrorMessage:
            case Slot::Ignored: return skip_open();
            default: return false;
        }
    }
    bool start_array(std::size_t) override {
        if (skipping()) return skip_open();
        switch (expected()) {
            case Slot::Choices: return push(Frame::Choices);
            case Slot::Error:
                // An array still counts as an error, but nothing inside it is read, so the message
                // stays empty.
                chunk.error.emplace();
                return skip_open();
            case Slot::FinishReason:
            case Slot::ErrorMessage:
            case Slot::Ignored: return skip_open();
            default: return false;
        }
    }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    // The same name means different things by place: "content" is read in a delta but ignored
    // directly in a choice. Inside a skipped value no name is looked at, so repeats there pass.
    bool key(string_t& name) override {
        if (skipping()) return true;
        Frame& top = stack_.back();
        Slot slot = Slot::Ignored;
        switch (top.type) {
            case Frame::Root:
                if (name == "choices") slot = Slot::Choices;
                else if (name == "usage") slot = Slot::Usage;
                else if (name == "error") slot = Slot::Error;
                break;
            case Frame::Choice:
                if (name == "delta") slot = Slot::Delta;
                else if (name == "finish_reason") slot = Slot::FinishReason;
                break;
            case Frame::Error:
                if (name == "message") slot = Slot::ErrorMessage;
                break;
            case Frame::Delta:
                if (name == "content") slot = Slot::Content;
                break;
            case Frame::Usage:
                if (name == "prompt_tokens") slot = Slot::PromptTokens;
                else if (name == "prompt_tokens_details") slot = Slot::PromptDetails;
                break;
            case Frame::Details:
                if (name == "cached_tokens") slot = Slot::CachedTokens;
                break;
            case Frame::Choices: break;
        }
        if (slot != Slot::Ignored) {
            // The mask belongs to one frame, so two choices may each have a "delta" while two in
            // one choice are refused. Each slot needs its own bit, so the slots tested here must
            // stay within the width of unsigned.
            unsigned bit = 1u << static_cast<unsigned>(slot);
            if (top.seen & bit) return false;  // a listed member given twice
            top.seen |= bit;
        }
        pending_ = slot;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    enum class Slot : unsigned {
        Root, Choices, ChoiceItem, Usage, Delta, Content, PromptTokens, PromptDetails, CachedTokens,
        FinishReason, Error, ErrorMessage, Ignored
    };
    // An open object or array whose contents matter. The deepest chain is root, choices, choice,
    // delta, so the stack never exceeds four entries, however deeply the payload nests.
    struct Frame {
        enum Type { Root, Choices, Choice, Delta, Usage, Details, Error } type;
        unsigned seen = 0;
    };

    bool skipping() const { return skip_depth_ > 0; }

    // What the next value is for.
    Slot expected() const {
        // Nothing is open yet, so this is the outermost value; only start_object accepts Root,
        // which refuses a bare array, string or number.
        if (stack_.empty()) return Slot::Root;
        // Array elements have no key to set pending_, so the enclosing frame decides what they
        // are.
        if (stack_.back().type == Frame::Choices) return Slot::ChoiceItem;
        return pending_;
    }

    bool push(Frame::Type type) {
        stack_.push_back({type});
        // Drops the slot of the member just entered; key sets it again before each member's value.
        pending_ = Slot::Ignored;
        return true;
    }
    // Ignored nesting is counted instead of stacked. For an unknown member holding [{"a":1}] the
    // depth goes 1, 2, 1, 0, and reading then resumes in the same frame.
    bool skip_open() {
        ++skip_depth_;
        return true;
    }
    // Serves both kinds of closing bracket, since the parser has already matched them. The skip
    // count must be used up first: popping while it is above zero would drop the frame of an
    // object still being read.
    bool close() {
        if (skip_depth_ > 0) {
            --skip_depth_;
            return true;
        }
        stack_.pop_back();
        return true;
    }

    // A string, boolean, float or null: fine where ignored; a null stands for
    // an absent optional member but not for "choices", a choice or "delta".
    bool scalar(bool is_null) {
        if (skipping()) return true;
        switch (expected()) {
            case Slot::Ignored:
            case Slot::FinishReason:
            case Slot::ErrorMessage: return true;
            case Slot::Error:
                // A null "error" means no error, while true or 0.5 marks one without a message.
                // Strings don't come this way, as the string callback stores them itself.
                if (!is_null) chunk.error.emplace();
                return true;
            case Slot::Usage:
            case Slot::Content:
            case Slot::PromptTokens:
            case Slot::PromptDetails:
            // A null leaves the optional empty; any other scalar refuses the payload.
            case Slot::CachedTokens: return is_null;
            default: return false;
        }
    }

    // Handles integers from zero up. The optionals are dereferenced untested because the token
    // slots arise only inside a usage or details object, whose record was created when it opened.
    bool count(uint64_t value) {
        if (skipping()) return true;
        switch (expected()) {
            case Slot::PromptTokens: chunk.usage->prompt_tokens = value; return true;
            case Slot::CachedTokens: chunk.usage->prompt_tokens_details->cached_tokens = value; return true;
            case Slot::Error: chunk.error.emplace(); return true;
            case Slot::FinishReason:
            case Slot::ErrorMessage:
            case Slot::Ignored: return true;
            default: return false;
        }
    }

    std::vector<Frame> stack_;
    Slot pending_ = Slot::Ignored;
    size_t skip_depth_ = 0;
};

}  // namespace

std::optional<Chunk> Chunk::parse(std::string_view text) {
    ChunkReader reader;
    try {
        // The last argument makes the parser insist that the input ends after the value. A false
        // result covers both malformed JSON and a refusal by the reader.
        if (!json::sax_parse(text.begin(), text.end(), &reader, json::input_format_t::json, true)) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // A member is not moved implicitly on return; without std::move the chunk would be copied.
    return std::move(reader.chunk);
}

void to_json(json& out, const Message& message) {
    out = json::object();
    out["content"] = message.content;
    out["role"] = message.role;
}

// Both members are required: a missing one or one that is not a string throws.
void from_json(const json& in, Message& message) {
    in.at("content").get_to(message.content);
    in.at("role").get_to(message.role);
}

void to_json(json& out, const Chunk& chunk) {
    out = json::object();
    json choices = json::array();
    for (const Choice& choice : chunk.choices) {
        json delta = json::object();
        if (choice.delta.content) delta["content"] = *choice.delta.content;
        // The doubled braces build an object with one member, since the library takes a list of
        // pairs that each start with a string as an object. The delta is written even when empty.
        json written{{"delta", std::move(delta)}};
        if (choice.finish_reason) written["finish_reason"] = *choice.finish_reason;
        choices.push_back(std::move(written));
    }
    out["choices"] = std::move(choices);
    if (chunk.error) out["error"] = json{{"message", chunk.error->message}};
    // A usage without counts is written as {}, which parse reads back as present but empty,
    // distinct from no usage at all.
    if (chunk.usage) {
        json usage = json::object();
        if (chunk.usage->prompt_tokens) usage["prompt_tokens"] = *chunk.usage->prompt_tokens;
        if (chunk.usage->prompt_tokens_details) {
            json details = json::object();
            if (chunk.usage->prompt_tokens_details->cached_tokens)
                details["cached_tokens"] = *chunk.usage->prompt_tokens_details->cached_tokens;
            usage["prompt_tokens_details"] = std::move(details);
        }
        out["usage"] = std::move(usage);
    }
}

}  // namespace llm
