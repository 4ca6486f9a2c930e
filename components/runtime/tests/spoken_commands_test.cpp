// The spoken command classifiers and the text primitives under them, on the
// phrases a learner says: navigation, yes and no to an offer, note requests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/controller/phrase_text.h"
#include "runtime/controller/spoken_commands.h"

namespace spoken_commands_test {

using namespace runtime::controller;

struct Case {
    const char* text;
    bool expected;
};

template <class Classifier>
void expect_cases(const char* name, Classifier classify, std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(classify(c.text), c.expected) << name << "(\"" << c.text << "\")";
}

TEST(SpokenCommands, Navigation) {
    expect_cases("is_nav_command", is_nav_command, {
        // The word rule.
        {"go to page 12", true},
        {"please show page 5", true},
        {"Hey, could you turn to page 40?", true},  // only "hey" is stripped; the word rule still holds
        {"next chapter", true},
        {"skip this section", true},
        {"go to the next topic", true},
        {"open chapter three", true},
        {"Next lesson.", true},
        {"the next page", true},
        {"what is on this page", false},  // no motion word
        {"tell me about this topic", false},
        {"what comes next", false},  // a motion word alone
        // Courtesy openings, stripped in order from the start only.
        {"can you please go to page 2", true},
        {"okay ok please go to the top", true},
        {"can you hey go to the top", true},
        {"hey can you go to the top", false},  // "can you" was tried before "hey"
        {"please please take me back", true},
        {"I said can you go to page 2", true},  // word rule, not the opening
        // The read-from rule and its book places.
        {"read from the part about enzymes", true},
        {"Start reading from the the mitochondria", true},
        {"read from the top", false},
        {"start from the beginning", false},
        {"continue from here", false},
        {"read from page 3", false},  // "read" is no motion word
        {"carry on from that", false},
        // Phrases anywhere.
        {"what does the line about osmosis mean", true},
        {"go where it says energy", true},
        {"is there a table of contents", true},
        {"back to where we discussed cells", true},
        {"where we talked about mitosis", true},
        // Openings.
        {"jump ahead to the summary", true},
        {"take me back", true},
        {"flip to the glossary", true},
        {"go back where the graph was", true},
        {"what is osmosis", false},
        {"", false},
        {"?!", false},
    });
}

TEST(SpokenCommands, YesAndNoToAnOffer) {
    expect_cases("is_affirmation_reply", is_affirmation_reply, {
        {"yes please", true},
        {"Sounds good!", true},
        {"go ahead", true},
        {"keep going", true},
        {"OK", true},
        {"Uh, yeah, I would love to.", true},
        {"alright then", false},  // "then" is not in the vocabulary
        {"let's do it", false},   // no clear yes
        {"yes yes yes yes yes yes yes yes yes yes yes yes", true},
        {"yes yes yes yes yes yes yes yes yes yes yes yes yes", false},  // thirteen words
        {"", false},
        {"yes, what is osmosis", false},
    });
    expect_cases("is_decline_reply", is_decline_reply, {
        {"no thanks", true},
        {"No, thank you.", true},
        {"not now", true},
        {"nope", true},
        {"um no", true},
        {"NAH", true},
        {"not really", false},  // "really" is not in the vocabulary
        {"now", false},
        {"not", false},
        {"no no no no no no no", true},
        {"no no no no no no no no", false},  // eight words
        {"", false},
    });
}

TEST(SpokenCommands, NoteRequests) {
    expect_cases("is_save_note_request", is_save_note_request, {
        {"take a note", true},
        {"save this for later", true},
        {"Notes please", true},
        {"NOTE: enzymes", true},
        {"note's", true},  // the apostrophe separates here
        {"Write That Down", true},
        {"remember that osmosis is passive", true},
        {"notebook", false},
        {"remember the formula", false},
        {"denote the variable", false},
        {"", false},
    });
}

// Full Unicode lower-casing applies before the word lists are consulted.
TEST(SpokenCommands, LowerCasingIsFullUnicode) {
    EXPECT_TRUE(is_nav_command("GO TO PAGE 12"));
    EXPECT_TRUE(is_affirmation_reply("YES"));
    EXPECT_TRUE(is_save_note_request("NOTES"));
    // A letter of another script is a letter: it joins the word, which then
    // matches nothing.
    EXPECT_FALSE(is_save_note_request("noteé"));
    EXPECT_FALSE(is_decline_reply("noñ"));
}

using Views = std::vector<std::string_view>;
using Strings = std::vector<std::string>;

TEST(PhraseText, WordsAndRuns) {
    EXPECT_EQ(reply_words("Yes, let's go!"), (Strings{"Yes", "let's", "go"}));
    EXPECT_EQ(reply_words("o.k."), (Strings{"o", "k"}));
    EXPECT_EQ(reply_words(""), Strings{});
    EXPECT_EQ(reply_words("?!"), Strings{});
    EXPECT_EQ(letter_runs("é b c"), (Views{"b", "c"}));
    EXPECT_EQ(letter_runs("s p e l l"), (Views{"s", "p", "e", "l", "l"}));
    EXPECT_EQ(letter_runs("abc2déf"), (Views{"abc", "d", "f"}));
    EXPECT_EQ(word_runs("cell-2 célula"), (Views{"cell", "2", "célula"}));
    EXPECT_EQ(word_runs("٣ देखो!"), (Views{"٣", "देखो"}));
    EXPECT_EQ(word_runs("\xff" "ab\xc3"), (Views{"ab"}));  // invalid bytes separate
}

TEST(PhraseText, CommandTextAndSplitting) {
    EXPECT_EQ(normalize_command_text("Next-page, please."), "Next page  please ");
    EXPECT_EQ(normalize_command_text("  don't\u2014stop\u00e9 "), "  don't stop\u00e9 ");
    EXPECT_EQ(normalize_command_text(""), "");
    EXPECT_EQ(split_at("go  back ", ' '), (Views{"go", "", "back", ""}));
    EXPECT_EQ(split_at(" a", ' '), (Views{"", "a"}));
    EXPECT_EQ(split_at("", ' '), (Views{""}));
}

TEST(PhraseText, PhrasesAndMembership) {
    EXPECT_EQ(text_from_phrase("read from cells then read from tissues", "read from"),
              "read from cells then read from tissues");
    EXPECT_EQ(text_from_phrase("please read from cells", "read from"), "read from cells");
    EXPECT_EQ(text_from_phrase("please read cells", "read from"), "");
    EXPECT_TRUE(contains_phrase("explain in details", "in detail"));
    EXPECT_TRUE(contains_phrase("definitions please", "definition"));
    EXPECT_FALSE(contains_phrase("in-detail", "in detail"));
    constexpr std::string_view words[] = {"next", "skip"};
    EXPECT_TRUE(is_one_of("skip", words));
    EXPECT_FALSE(is_one_of("Skip", words));
    EXPECT_FALSE(is_one_of("skip ", words));
}

}  // namespace spoken_commands_test
