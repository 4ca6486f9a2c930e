// Study style ids that older versions stored as a book's mode, and the
// current id each is rewritten to when the book is opened. Matching is
// exact (case and length); ids not listed are current.
#pragma once

#include <optional>
#include <string_view>

namespace runtime::controller {

inline constexpr std::string_view kQuizModeNotice =
    "This book now resumes in Plain English. Open Quiz to answer questions.";

struct StyleIdUpgrade {
    std::string_view id;
    // A brief id of an older slicing: its stored sentence indexes no longer
    // name the same sentences.
    bool legacy_brief = false;
    // Shown to the learner when the rewrite changes what the book does.
    std::optional<std::string_view> notice;
};

// The rewrite of a stored id, or none when the id is current (or unknown).
std::optional<StyleIdUpgrade> upgrade_stored_style_id(std::string_view stored);

}  // namespace runtime::controller
