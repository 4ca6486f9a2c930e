// Prompt builders for the tutor model: a page in a chosen study style, one
// section of a short document, one excerpt of a story retold as a story, and
// a one-off analysis of a whole book. Every builder is a pure text function
// (no failure, no shared state); call from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "answer/prompts/mode.h"
#include "llm/message.h"

namespace answer::prompts {

struct Prompt {
    std::string system;
    std::string user;

    // The pair as chat messages: role "system", then role "user".
    std::vector<llm::Message> messages() const;

    bool operator==(const Prompt&) const = default;
};

// document: the book title; page_label: "Page {}"; previous_ending: the end of
// the previous page's script when there is one (an empty one still adds the
// continuity paragraph); from_zero: the book's starting-from-zero preference,
// honoured only by the Brief, Detailed, Casual and Analogy styles.
Prompt page_script_with_options(Mode mode, std::string_view document, std::string_view page_label,
                                std::string_view page_text,
                                const std::optional<std::string>& previous_ending, bool from_zero);

// source_pages: "pages {}–{}". from_zero is honoured whatever the style.
Prompt brief_slice_with_options(std::string_view document, std::string_view section,
                                std::string_view source_pages, std::string_view section_text,
                                bool from_zero);

Prompt story_slice(std::string_view excerpt, const std::optional<std::string>& previous_ending);

// The reply is expected to be a JSON object {title, category, overview, key_points}.
Prompt overview(std::string_view title, std::string_view document_text, uint64_t page_count);

}  // namespace answer::prompts
