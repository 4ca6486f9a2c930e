// Study style texts reduced to canonical study style ids, and to the style
// itself for the commands that need it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/study_mode.h"

namespace {

struct Case {
    std::string text;
    std::string id;
};

const std::vector<Case> kAliases = {
    {"exam", "exam"},
    {"quiz", "quiz"},
    {"deep", "deep"},
    {"story", "story_retelling_v2"},
    {"brief", "brief_page_v3"},
    {"recap", "brief_page_v3"},
    {"pages", "detailed_page_v1"},
    {"plain", "plain"},
    {"casual", "brief_page_v3"},
    {"analogy", "analogy_breakdown_v1"},
    {"example", "example"},
    {"brief_v2", "brief_page_v3"},
    {"detailed", "detailed_page_v1"},
    {"revision", "revision_v1"},
    {"key_points", "key_points"},
    {"revision_v1", "revision_v1"},
    {"brief_page_v3", "brief_page_v3"},
    {"story_analogy", "analogy_breakdown_v1"},
    {"detailed_page_v1", "detailed_page_v1"},
    {"brief_document_v1", "brief_page_v3"},
    {"story_retelling_v1", "story_retelling_v2"},
    {"story_retelling_v2", "story_retelling_v2"},
    {"analogy_breakdown_v1", "analogy_breakdown_v1"},
};

// In the order they are tried.
const std::vector<Case> kNeedles = {
    {"live_tutor", "brief_page_v3"}, {"live tutor", "brief_page_v3"}, {"analog", "analogy_breakdown_v1"},
    {"breakdown", "analogy_breakdown_v1"}, {"brief", "brief_page_v3"}, {"recap", "brief_page_v3"},
    {"story", "story_retelling_v2"}, {"casual", "brief_page_v3"}, {"detail", "detailed_page_v1"},
    {"page", "detailed_page_v1"}, {"plain", "plain"}, {"simple", "plain"},
    {"example", "example"}, {"exam", "exam"}, {"revis", "revision_v1"},
    {"quiz", "quiz"}, {"key", "key_points"}, {"deep", "deep"},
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
    for (const auto& [text, id] : kAliases) {
        cases.push_back({text, id});
        cases.push_back({" \t" + upper_ascii(text) + "\n", id});
    }
    // Every needle inside a word, and ahead of all the needles tried after it.
    for (std::size_t i = 0; i < kNeedles.size(); ++i) {
        cases.push_back({"xx" + kNeedles[i].text + "yy", kNeedles[i].id});
        std::string with_later = kNeedles[i].text;
        for (std::size_t j = i + 1; j < kNeedles.size(); ++j) with_later = kNeedles[j].text + " " + with_later;
        cases.push_back({with_later, kNeedles[i].id});
    }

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

}  // namespace
