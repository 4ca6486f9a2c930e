// Cuts by characters where the cuts' callers leave gaps: bytes that are not
// UTF-8, and the sentence endings messages are fitted to.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "studytext/text_cuts.h"

namespace text_cuts_test {

using namespace runtime::controller;

// A stray byte, or a sequence cut short, is one character, and neither a
// letter nor a digit; the characters around it stay whole.
TEST(TextCuts, InvalidBytesCountAsCharacters) {
    EXPECT_EQ(take_chars("\xff\x80" "ab", 2), "\xff\x80");
    EXPECT_EQ(take_chars("a\xc3", 2), "a\xc3");
    EXPECT_EQ(take_chars("\xe0\xa4" "\u00e9z", 1), "\xe0\xa4");
    EXPECT_EQ(take_chars("\xe0\xa4" "\u00e9z", 2), "\xe0\xa4\u00e9");

    EXPECT_EQ(edge_trim("\xff" "ab\xfe"), "ab");
    EXPECT_EQ(edge_trim("a\xff" "b"), "a\xff" "b");
    EXPECT_EQ(edge_trim("\xff\xfe"), "");
}

TEST(TextCuts, MessagesFittedToWhatFollows) {
    const std::pair<std::string_view, std::string_view> sentences[] = {
        {"The page could not be read", "The page could not be read."},
        {"  Done.  ", "Done."},
        {"Really?", "Really?"},
        {"Stop!", "Stop!"},
        {"And then\u2026", "And then\u2026"},
        {"Three dots...", "Three dots..."},
        {"\u00a0 \n", ""},
        {"", ""},
    };
    for (const auto& [text, sentence] : sentences) EXPECT_EQ(as_sentence(text), sentence) << text;

    const std::pair<std::string_view, std::string_view> closed[] = {
        {"Library lock failed.", "Library lock failed"},
        {" Library lock failed. \n", "Library lock failed"},
        {"Why?", "Why?"},
        {"No stop", "No stop"},
        {" . ", ""},
    };
    for (const auto& [text, without] : closed) EXPECT_EQ(without_full_stop(text), without) << text;
}

}  // namespace text_cuts_test
