// Study style texts reduced to canonical study style ids, and to the style
// itself for the commands that need it.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "commands/study/study_mode.h"
#include "fixtures/style_ids.h"

namespace study_mode_test {

using fixtures::style_ids::kNormalisedByPhrase;
using fixtures::style_ids::kNormalisedExactly;

struct Case {
    std::string text;
    std::string id;
};

std::string upper_ascii(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

TEST(StudyMode, NormalisedToACanonicalId) {
    std::vector<Case> cases = {
        {" Brief ", "brief_page_v3"}, {"BRIEF", "brief_page_v3"},
        {"\u00a0brief\u3000\n", "brief_page_v3"}, {"Live Tutor", "brief_page_v3"},
        {"live_tutor_v9", "brief_page_v3"}, {"casual", "brief_page_v3"},
        {"a casual chat", "brief_page_v3"}, {"story_retelling_v1", "story_retelling_v2"},
        {"story_analogy", "analogy_breakdown_v1"}, {"a story breakdown", "analogy_breakdown_v1"},
        {"pages", "detailed_page_v1"}, {"page by page", "detailed_page_v1"},
        {"examples", "example"}, {"exam prep", "exam"},
        {"exam with an example", "example"}, {"brief story", "brief_page_v3"},
        {"keys", "key_points"}, {"monkey", "key_points"}, {"", "detailed_page_v1"},
        {"   ", "detailed_page_v1"}, {"nonsense", "detailed_page_v1"}, {"quiz", "quiz"},
        {"Revising", "revision_v1"}, {"simple words", "plain"}, {"DEEP dive", "deep"},
        {"brief_document_v1", "brief_page_v3"}, {"KEY_POINTS", "key_points"},
        // Full lower-casing keeps the dot of a dotted capital I, so this is not "brief".
        {"BR\u0130EF", "detailed_page_v1"},
        // The Kelvin sign lowers to "k".
        {"\u212AEYS", "key_points"},
    };
    // Every alias as sent, and in capitals between blanks.
    for (const auto& [text, id] : kNormalisedExactly) {
        cases.push_back({std::string(text), std::string(id)});
        cases.push_back({" \t" + upper_ascii(std::string(text)) + "\n", std::string(id)});
    }
    // Every needle inside a word, and ahead of all the needles tried after it.
    const std::size_t needles = std::size(kNormalisedByPhrase);
    for (std::size_t i = 0; i < needles; ++i) {
        const std::string needle(kNormalisedByPhrase[i].text);
        const std::string id(kNormalisedByPhrase[i].id);
        cases.push_back({"xx" + needle + "yy", id});
        std::string with_later = needle;
        for (std::size_t j = i + 1; j < needles; ++j) with_later = std::string(kNormalisedByPhrase[j].text) + " " + with_later;
        cases.push_back({with_later, id});
    }

    cases.push_back({"nothing at all", std::string(fixtures::style_ids::kNormalisedFallback)});
    for (const auto& [text, id] : cases) {
        EXPECT_EQ(commands::normalize_study_mode(text), id) << '"' << text << '"';
        // The style is the one whose id that is.
        EXPECT_EQ(commands::study_mode_from_name(text).id(), id) << '"' << text << '"';
    }
    EXPECT_EQ(commands::study_mode_from_name("quiz").index(), 10u);
    EXPECT_EQ(commands::study_mode_from_name("nothing matches this").index(), 2u);

    struct Contains {
        const char* needle;
        const char* text;
        bool found;
    };
    for (auto [needle, text, found] : {Contains{"page", "page by page", true}, Contains{"exam", "example", true},
                                       Contains{"example", "exam", false}, Contains{"Key", "monkey", false},
                                       Contains{"key", "", false}, Contains{"", "", true}})
        EXPECT_EQ(commands::contains_substring(needle, text), found) << '"' << needle << "\" in \"" << text << '"';
}

}  // namespace study_mode_test
