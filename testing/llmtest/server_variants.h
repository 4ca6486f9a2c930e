// The ways the chat-completions servers that learners run answer the tutor
// client, each with what the client must hand over or say: model servers
// that hold other models than the one asked for, refusals of an over-long
// prompt, slow heads and slow streams (against short limits of the test's
// own), replies cut at the token limit, errors inside the stream, thinking
// written into the reply, events over several lines, empty replies and a
// server that is not running.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "llm/client.h"
#include "llm/failure.h"
#include "llmtest/chat_server.h"
#include "llmtest/model_server.h"

namespace llmtest {

// What the client does with one variant.
struct Outcome {
    std::string handed;                      // the pieces handed over, joined
    std::optional<llm::FailureKind> failure;  // none: the stream succeeds
    bool cut = false;                        // the reply is marked cut at the token limit
    // Parts of the learner's words (the failure's, or else the model notice).
    std::vector<std::string> words;
    // What the words must never say.
    std::vector<std::string> never = {"internet"};
    // The model of the last chat request, when it matters.
    std::optional<std::string> last_model;
    // How many chat requests the client sends, when it matters.
    std::optional<size_t> chat_requests;
};

struct Variant {
    std::string name;
    std::string model = "gpt-4o-mini";  // the model the client is set up with
    std::optional<HeldModels> held;     // none: the server takes any model
    std::vector<Reply> replies;         // to the chat requests, in order
    std::optional<llm::Limits> limits;  // none: the client's own
    bool not_running = false;           // nothing listens at the address
    Outcome expected;
};

std::vector<Variant> server_variants();

// A chat-completions base on 127.0.0.1 where nothing listens.
std::string address_without_server();

}  // namespace llmtest
