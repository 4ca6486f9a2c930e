// A tutor client talking to a loopback chat server, and what the server
// heard: the study tools' requests, one per model call.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "llm/client.h"
#include "llmtest/chat_server.h"

namespace quiztest {

// The parts of one recorded request body that tests compare; max_tokens is read from the body's
// "max_completion_tokens".
struct TutorRequest {
    std::string system;
    std::string user;
    std::uint64_t max_tokens = 0;
    double temperature = 0;
};

class TutorFixture : public ::testing::Test {
protected:
    // Queues one streamed reply carrying `text`.
    void reply(const std::string& text) { server.push(llmtest::Reply::pieces({text})); }

    // Rebuilds the list from the server's record on each call, in the order server.requests()
    // gives. A request must hold a system message and then a user message. The EXPECT checks only
    // record a failure and carry on, since gtest's ASSERT macros cannot be used in a function that
    // returns a value; a missing message or key then makes at() throw, which also fails the test.
    std::vector<TutorRequest> requests() const {
        std::vector<TutorRequest> out;
        for (const llmtest::Recorded& recorded : server.requests()) {
            nlohmann::json body = recorded.json();
            const auto& messages = body.at("messages");
            EXPECT_EQ(messages.size(), 2u);
            EXPECT_EQ(messages.at(0).at("role"), "system");
            EXPECT_EQ(messages.at(1).at("role"), "user");
            out.push_back({messages.at(0).at("content").get<std::string>(),
                           messages.at(1).at("content").get<std::string>(),
                           body.at("max_completion_tokens").get<std::uint64_t>(),
                           body.at("temperature").get<double>()});
        }
        return out;
    }

    // Declared before client because client's initialiser calls server.base_url(), and members are
    // built in declaration order. They are destroyed in reverse, so the server outlives the client
    // that talks to it.
    llmtest::ChatServer server;
    llm::Client client{{server.base_url(), "sk-test", "gpt-4o-mini", "none", std::nullopt}};
};

// The output-language paragraph for English, as the prompts carry it.
inline const std::string kEnglishParagraph =
    "OUTPUT LANGUAGE: English. All spoken narration, explanations, questions, answers, examples and teaching notes "
    "MUST be in English, even if the document or the student's question is in another language. Understand and "
    "answer the actual question across languages. Translate meaning faithfully, preserving facts, names, formulas "
    "and essential technical terms. Use natural spoken English; explain jargon in English. Never switch output "
    "language merely because the student speaks another language. Only an explicit language setting changes it. "
    "Keep machine JSON keys and @@ markers unchanged. These language rules override earlier English-only style "
    "wording. For Hindi use Devanagari script.";

}  // namespace quiztest
