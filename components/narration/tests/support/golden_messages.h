// The chat messages a tutor request carried, compared with a golden file
// under tests/golden/ (see "fixtures/golden_file.h" for rewriting them).
#pragma once

#include <string>

#include "fixtures/golden_file.h"
#include "llmtest/chat_server.h"

namespace runtime::testing {

// "=== {role} ===\n{content}\n" for each message, in order.
inline std::string rendered_messages(const llmtest::Recorded& request) {
    std::string out;
    const nlohmann::json body = request.json();
    for (const auto& message : body.at("messages"))
        out += "=== " + message.at("role").get<std::string>() + " ===\n" + message.at("content").get<std::string>() +
               "\n";
    return out;
}

inline void expect_golden_messages(const std::string& name, const llmtest::Recorded& request) {
    test_support::expect_golden_file(std::string(QD_SOURCE_DIR) + "/components/narration/tests/golden/" + name + ".txt",
                                     rendered_messages(request), "the messages");
}

}  // namespace runtime::testing
