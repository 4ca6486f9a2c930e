// Whole-prompt golden files under tests/golden/ (see "fixtures/golden_file.h"
// for rewriting them).
#pragma once

#include <string>

#include "answer/prompts/prompt.h"
#include "fixtures/golden_file.h"

namespace answer::testing {

// The name carries no directory or extension, since both are added here: "section" becomes
// .../tests/golden/section.txt.
inline std::string golden_path(const std::string& name) {
    return std::string(QD_SOURCE_DIR) + "/components/answer/tests/golden/" + name + ".txt";
}

// Both messages share one file under fixed headings, so editing a heading or a line break here
// changes the expected text of each golden file.
inline std::string render(const prompts::Prompt& prompt) {
    return "=== system ===\n" + prompt.system + "\n=== user ===\n" + prompt.user + "\n";
}

inline void expect_golden(const std::string& name, const prompts::Prompt& prompt) {
    test_support::expect_golden_file(golden_path(name), render(prompt), "the prompt");
}

}  // namespace answer::testing
