// Whole-prompt golden files under tests/golden/. Run a test program with
// QD_UPDATE_GOLDEN=1 to rewrite them after a deliberate wording change, then
// read the diff before committing it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "answer/prompts/prompt.h"

namespace answer::testing {

inline std::string golden_path(const std::string& name) {
    return std::string(QD_SOURCE_DIR) + "/components/answer/tests/golden/" + name + ".txt";
}

inline std::string render(const prompts::Prompt& prompt) {
    return "=== system ===\n" + prompt.system + "\n=== user ===\n" + prompt.user + "\n";
}

inline void expect_golden(const std::string& name, const prompts::Prompt& prompt) {
    std::string actual = render(prompt);
    std::string path = golden_path(name);
    const char* update = std::getenv("QD_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        std::ofstream(path, std::ios::binary) << actual;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "missing golden file " << path;
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(expected.str(), actual) << "prompt differs from " << path;
}

}  // namespace answer::testing
