// The chat messages a tutor request carried, compared with a golden file
// under tests/golden/. Run the test program with QD_UPDATE_GOLDEN=1 to
// rewrite the files after a deliberate wording change, then read the diff.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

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
    const std::string actual = rendered_messages(request);
    const std::string path = std::string(QD_SOURCE_DIR) + "/components/narration/tests/golden/" + name + ".txt";
    const char* update = std::getenv("QD_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
        std::ofstream(path, std::ios::binary) << actual;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "missing golden file " << path;
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(expected.str(), actual) << "messages differ from " << path;
}

}  // namespace runtime::testing
