/*
 * Checks how a streamed answer is cut into chunks for speech. Text goes in through push, which
 * returns the chunks that are ready, and finish returns what is still held back. The first tests
 * cover the opening, where the speaker waits until it can tell filler from content, then come
 * chunk sizes, sentence ends and the word cap. The last test ties them together: however the text
 * is split, the chunks must be the same.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "answer/speaker.h"

using answer::Speaker;
using answer::SpeakerOptions;
using Chunks = std::vector<std::string>;

namespace speaker_test {

// Takes the chunks by value so that their strings can be moved out instead of copied.
void append(Chunks& to, Chunks from) {
    for (std::string& chunk : from) to.push_back(std::move(chunk));
}

// Joins the output of each push and of finish, so it shows what was spoken but not when. Tests
// about timing drive a Speaker directly.
Chunks speak_pieces(const std::vector<std::string>& pieces, SpeakerOptions options = {}) {
    Speaker speaker(options);
    Chunks out;
    for (const std::string& piece : pieces) append(out, speaker.push(piece));
    append(out, speaker.finish());
    return out;
}

Chunks speak(const std::string& text, SpeakerOptions options = {}) { return speak_pieces({text}, options); }

// Minimum and maximum are both 30 words, so texts shorter than that are split at sentence ends and
// not at commas or length limits.
SpeakerOptions long_chunks() {
    SpeakerOptions options;
    options.first_min_words = options.min_words = 30;
    options.first_max_words = options.max_words = 30;
    return options;
}

// Splits at character boundaries into pieces of about `size` bytes.
std::vector<std::string> split(const std::string& text, size_t size) {
    // The size must be at least 1, or start would not advance.
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start < text.size()) {
        // May land inside a UTF-8 character; the loop below then moves past its continuation
        // bytes. With size 1, a two-byte é still comes out whole, so pieces can exceed the size by
        // up to three bytes.
        size_t end = std::min(start + size, text.size());
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        pieces.push_back(text.substr(start, end - start));
        start = end;
    }
    return pieces;
}

TEST(Speaker, OpeningWaitsForFourWordsOrTwoAndAMark) {
    Speaker speaker;
    // Three words without a mark are too few to start, and the fourth, pushed next, is enough.
    // Having started does not mean a chunk is ready, so push still returns nothing.
    EXPECT_TRUE(speaker.push("The cell is").empty());
    EXPECT_FALSE(speaker.started());
    EXPECT_TRUE(speaker.push(" alive").empty());
    EXPECT_TRUE(speaker.started());

    Speaker marked;
    EXPECT_TRUE(marked.push("Cells divide,").empty());
    EXPECT_TRUE(marked.started());

    // One word is too few even with a full stop after it.
    Speaker single;
    EXPECT_TRUE(single.push("Hello.").empty());
    EXPECT_FALSE(single.started());

    SpeakerOptions keep;
    // With fillers kept, two words start the answer without any mark, and "Sure thing" is spoken
    // as it came.
    keep.keep_fillers = true;
    Speaker keeping(keep);
    EXPECT_TRUE(keeping.push("Sure thing").empty());
    EXPECT_TRUE(keeping.started());
    EXPECT_EQ(keeping.finish(), Chunks({"Sure thing"}));
}

TEST(Speaker, FillerOpenersGoBeforeAnythingIsSpoken) {
    EXPECT_EQ(speak("sure, cells divide often."), Chunks({"Cells divide often."}));
    // An answer made up of filler alone is spoken unchanged, so the listener still hears
    // something. The next line shows the same for two fillers in a row.
    EXPECT_EQ(speak("Okay!"), Chunks({"Okay!"}));
    EXPECT_EQ(speak("Sure, okay!"), Chunks({"Sure, okay!"}));
    EXPECT_EQ(speak("Okay! Let me explain. Osmosis is diffusion of water."),
              Chunks({"Osmosis is diffusion of water."}));
    EXPECT_EQ(speak(""), Chunks());
    EXPECT_EQ(speak("   "), Chunks());
}

TEST(Speaker, ChunkLimits) {
    Speaker speaker;
    // The first chunk is cut at six words even without punctuation; the seventh waits for finish.
    EXPECT_EQ(speaker.push("one two three four five six seven "), Chunks({"One two three four five six"}));
    EXPECT_EQ(speaker.finish(), Chunks({"seven"}));

    // A comma can end the first chunk from the third word on. In the next check it follows the
    // second word, which is too early, so the cut comes at six words.
    EXPECT_EQ(speak("Cells are tiny, and they divide"), Chunks({"Cells are tiny,", "and they divide"}));
    EXPECT_EQ(speak("Cells divide, and they grow fast today"),
              Chunks({"Cells divide, and they grow fast", "today"}));
    // Later chunks: soft break from the 8th word, hard cut at the 22nd.
    EXPECT_EQ(speak("Water moves in. A b c d e f g, h i j k l m n o p q r s t u v w x y z."),
              Chunks({"Water moves in.", "A b c d e f g, h i j k l m n o p q r s t u v", "w x y z."}));
    // Here the comma follows h, the 8th word, so it ends the chunk. The 18 words left fit in one
    // more.
    EXPECT_EQ(speak("Water moves in. A b c d e f g h, i j k l m n o p q r s t u v w x y z."),
              Chunks({"Water moves in.", "A b c d e f g h,", "i j k l m n o p q r s t u v w x y z."}));
}

TEST(Speaker, SentenceEnds) {
    struct Case {
        const char* text;
        Chunks chunks;
    };
    // What follows a full stop matters: "fig." runs on before a digit but ends the sentence before
    // "Then", and a lowercase word keeps the sentence going. Titles, single letters and "U.S." do
    // not end one even before a capital. The Devanagari danda ends a sentence with no space after
    // it, but a question mark does not.
    const Case cases[] = {
        {"Dr. Smith found it. Then", {"Dr. Smith found it.", "Then"}},
        {"See fig. 3 now. Then", {"See fig. 3 now.", "Then"}},
        {"See the fig. Then more", {"See the fig.", "Then more"}},
        {"Use salt, e.g. table salt. Then", {"Use salt, e.g. table salt.", "Then"}},
        {"He moved to the U.S. Later he left", {"He moved to the U.S. Later he left"}},
        {"Pi is 3.14 roughly. Yes", {"Pi is 3.14 roughly.", "Yes"}},
        {"It is big. and more", {"It is big. and more"}},
        {"Plan A. Then B", {"Plan A. Then B"}},
        {"See (Prof. Rao) now!", {"See (Prof. Rao) now!"}},
        {"Really?Yes it is", {"Really?Yes it is"}},
        {"Why? Because.", {"Why?", "Because."}},
        {"भारत महान है।यह सच है", {"भारत महान है।", "यह सच है"}},
        {"It ends here. ", {"It ends here."}},
    };
    for (const Case& c : cases) EXPECT_EQ(speak(c.text, long_chunks()), c.chunks) << '"' << c.text << '"';
}

TEST(Speaker, FullStopAtTheEndWaitsUntilFinish) {
    Speaker speaker(long_chunks());
    // A full stop at the end of the received text is undecided, since it may yet prove to be part
    // of an abbreviation or a number.
    EXPECT_TRUE(speaker.push("The cell grows and divides.").empty());
    EXPECT_TRUE(speaker.push(" ").empty());  // the next word decides
    EXPECT_EQ(speaker.push("Then"), Chunks({"The cell grows and divides."}));
    EXPECT_EQ(speaker.finish(), Chunks({"Then"}));
}

TEST(Speaker, WordCapStopsTheAnswer) {
    SpeakerOptions options = long_chunks();
    options.word_cap = 20;
    Speaker speaker(options);
    // These are 18 words, under the cap of 20, but they are held until the next push shows that
    // the sentence has ended.
    EXPECT_EQ(speaker.push("a b c d e f g h i j k l m n o p q end. "), Chunks());
    EXPECT_EQ(speaker.push("Five more words right here. "), Chunks({"A b c d e f g h i j k l m n o p q end."}));
    EXPECT_EQ(speaker.words_spoken(), 18u);
    // "Next" completes the second sentence. Its 5 words would raise the total from 18 to 23, so it
    // is dropped whole and the speaker is done; later text is ignored.
    EXPECT_EQ(speaker.push("Next"), Chunks());
    EXPECT_TRUE(speaker.done());
    EXPECT_EQ(speaker.push(" sentence here. More. "), Chunks());
    EXPECT_EQ(speaker.finish(), Chunks());

    options.word_cap = 3;
    // The first sentence is spoken in full though its six words exceed the cap of 3, so a small
    // cap cannot silence an answer.
    EXPECT_EQ(speak("This first sentence has seven words. Dropped now.", options),
              Chunks({"This first sentence has seven words."}));
}

TEST(Speaker, PiecesOfAnySizeGiveTheSameChunks) {
    // The replies mix stacked fillers, abbreviations, decimals, quotes, dashes and two scripts,
    // where a split in the wrong place could change a decision.
    const std::string replies[] = {
        "Sure, so, osmosis is the movement of water across a membrane. Think of a sponge, e.g. a kitchen "
        "sponge: it soaks up water until it's full! Dr. Rao showed this in fig. 2 of the U.S. edition, with "
        "3.5 grams of salt. Then the cell swells.",
        "Okay! Let me explain. Photosynthesis turns light into sugar — plants do it in chloroplasts; the "
        "green pigment, chlorophyll, absorbs red and blue light? Yes. प्रकाश ऊर्जा है।यह सच है॥ Done.",
        "That's a great question. The answer is \"yes.\" (Really.) Mitosis has four phases. ok",
        "Great question",
        "yes, écoute: la cellule se divise. Puis elle grandit.",
    };
    // A fixed seed makes a failing round repeatable. The generator is shared by all replies, so
    // reordering them changes their random splits.
    std::mt19937 random(4);
    for (const std::string& reply : replies) {
        Chunks whole = speak(reply);
        for (size_t size = 1; size <= 12; ++size) EXPECT_EQ(speak_pieces(split(reply, size)), whole) << size;
        for (int round = 0; round < 20; ++round) {
            std::vector<std::string> pieces;
            size_t start = 0;
            while (start < reply.size()) {
                // Picks 1 to 9 bytes, then the loop below extends the piece to a character
                // boundary.
                size_t end = std::min(reply.size(), start + 1 + random() % 9);
                while (end < reply.size() && (static_cast<unsigned char>(reply[end]) & 0xC0) == 0x80) ++end;
                pieces.push_back(reply.substr(start, end - start));
                start = end;
            }
            EXPECT_EQ(speak_pieces(pieces), whole) << "random round " << round;
        }
        SpeakerOptions capped;
        capped.word_cap = 15;
        // The cap must also fall at the same chunk whether the text comes in small pieces or at
        // once.
        EXPECT_EQ(speak_pieces(split(reply, 3), capped), speak(reply, capped));
    }
}

}  // namespace speaker_test
