// Study style texts reduced to canonical study style ids.
#include <gtest/gtest.h>

#include "commands/study_mode.h"

namespace {

TEST(StudyMode, NormalisedToACanonicalId) {
    struct Case {
        const char* text;
        const char* id;
    };
    for (auto [text, id] : {Case{" Brief ", "brief_page_v3"}, Case{"BRIEF", "brief_page_v3"},
                            Case{"\u00a0brief\u3000\n", "brief_page_v3"}, Case{"Live Tutor", "brief_page_v3"},
                            Case{"live_tutor_v9", "brief_page_v3"}, Case{"casual", "brief_page_v3"},
                            Case{"a casual chat", "brief_page_v3"}, Case{"story_retelling_v1", "story_retelling_v2"},
                            Case{"story_analogy", "analogy_breakdown_v1"}, Case{"a story breakdown", "analogy_breakdown_v1"},
                            Case{"pages", "detailed_page_v1"}, Case{"page by page", "detailed_page_v1"},
                            Case{"examples", "example"}, Case{"exam prep", "exam"},
                            Case{"exam with an example", "example"}, Case{"brief story", "brief_page_v3"},
                            Case{"keys", "key_points"}, Case{"monkey", "key_points"}, Case{"", "detailed_page_v1"},
                            Case{"   ", "detailed_page_v1"}, Case{"nonsense", "detailed_page_v1"}, Case{"quiz", "quiz"},
                            Case{"Revising", "revision_v1"}, Case{"simple words", "plain"}, Case{"DEEP dive", "deep"},
                            Case{"brief_document_v1", "brief_page_v3"}, Case{"KEY_POINTS", "key_points"},
                            // Full lower-casing keeps the dot of a dotted capital I, so this is not "brief".
                            Case{"BR\u0130EF", "detailed_page_v1"}})
        EXPECT_EQ(commands::normalize_study_mode(text), id) << '"' << text << '"';
}

}  // namespace
