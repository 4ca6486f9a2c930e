// The live piece handler: the speakable part of a streamed answer goes to the
// answer speaker and the voice channel, a diagram line is held back and its
// JSON delivered once it is whole and valid, and the cancel flag stops the
// stream from the loopback chat server.
#include <gtest/gtest.h>

#include "llmtest/chat_server.h"
#include "live/answer_stream.h"

namespace live_pieces_test {

using namespace std::chrono_literals;
using llmtest::Reply;
using runtime::live::AnswerRecord;
using runtime::live::AnswerStream;
using Strings = std::vector<std::string>;

// Shared by the tests that go through the chat server; the scripted replies do not depend on it.
const std::vector<llm::Message> kMessages = {llm::Message::system("Answer."), llm::Message::user("Why?")};

struct Diagram {
    std::string json;
    std::string spoken;
    // Lets a test check on which piece the diagram was delivered, not just that it was.
    size_t reply_len;  // how much of the reply had arrived
};

// One answer's state with its voice thread's end.
struct Answer {
    explicit Answer(answer::SpeakerOptions options = {}) : speaker(options) {}

    // The stream refers to this Answer's members and its callbacks capture `this`, so the Answer
    // must outlive the stream and stay where it is.
    AnswerStream stream() {
        return AnswerStream{
            .record = record,
            .speaker = speaker,
            .voice = voice.first,
            .cancel = cancel,
            .start = std::chrono::steady_clock::now(),
            .on_sentence = [this](const std::string& s) { observed.push_back(s); },
            .on_diagram = [this](const std::string& json, const std::string& spoken) {
                // handle_answer_piece appends the piece before calling back, so this size includes
                // the piece that completed the JSON.
                diagrams.push_back({json, spoken, record.reply.size()});
            },
        };
    }
    // Empties the channel without waiting; a second call returns only what was sent since.
    Strings voiced() {
        Strings out;
        while (auto s = voice.second.try_recv()) out.push_back(*s);
        return out;
    }

    AnswerRecord record;
    answer::Speaker speaker;
    std::atomic<bool> cancel{false};
    // Holding the receiver here keeps the channel open, so sentences wait in it without a real
    // voice thread.
    std::pair<common::Sender<std::string>, common::Receiver<std::string>> voice = common::make_channel<std::string>();
    Strings observed;
    std::vector<Diagram> diagrams;
};

// Joins with single spaces, so a comparison does not depend on where the speaker cut the text.
std::string joined(const Strings& parts) {
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : " ") + p;
    return out;
}

// Cuts by bytes, so markers and JSON get split at arbitrary places. `size` must be above 0.
// Returns false as soon as the handler asks to stop, leaving the rest unfed.
bool feed(AnswerStream& s, std::string_view text, size_t size) {
    for (size_t at = 0; at < text.size(); at += size) {
        if (!runtime::live::handle_answer_piece(s, text.substr(at, size))) return false;
    }
    return true;
}

TEST(LivePieces, DiagramLineIsHeldBackAndDeliveredOnceWhole) {
    const std::string spoken = "Plants make food from sunlight in their leaves. The green colour comes from chlorophyll.";
    // The braces inside the title check that the end of the object is not found by simply counting
    // braces.
    const std::string json = R"({"type":"flow","title":"Photo {synthesis}","steps":["light","sugar"]})";
    const std::string reply = spoken + "\n@@DIAGRAM " + json + "\nAnd this line is never spoken.";

    llmtest::ChatServer server;
    Reply stream = Reply::stream();
    // Four bytes at a time spreads the marker and the JSON over many pieces.
    for (size_t at = 0; at < reply.size(); at += 4) stream.piece(reply.substr(at, 4));
    server.push(std::move(stream.done()));
    llm::Client client({server.base_url(), "sk-test", "gpt-4o-mini", "none", std::nullopt});

    Answer a;
    AnswerStream s = a.stream();
    auto stats = runtime::live::stream_completion(client, kMessages, 700, a.cancel, 0.3f, s);
    ASSERT_TRUE(stats) << stats.error().display();
    EXPECT_FALSE(stats->cancelled);
    EXPECT_EQ(a.record.reply, reply);
    EXPECT_GT(a.record.first_piece_ms, 0);
    EXPECT_TRUE(s.marker_seen);
    // The newline before the marker counts as speakable, hence one more than the text itself.
    EXPECT_EQ(s.spoken_pos, spoken.size() + 1);

    // Delivered exactly as written, on the piece that closed the object.
    ASSERT_EQ(a.diagrams.size(), 1u);
    EXPECT_EQ(a.diagrams[0].json, json);
    EXPECT_EQ(a.diagrams[0].spoken, spoken);
    size_t closed = reply.find(json) + json.size();
    EXPECT_GE(a.diagrams[0].reply_len, closed);
    // The closing brace may be the first byte of its four-byte piece, so at most three further
    // bytes can have arrived.
    EXPECT_LT(a.diagrams[0].reply_len, closed + 4);
    EXPECT_TRUE(s.diagram_delivered);
    EXPECT_TRUE(s.diagram_found);

    // Spoken so far, then what the answerer speaks after the stream: only the
    // text before the marker.
    Strings voiced = a.voiced();
    EXPECT_FALSE(voiced.empty());
    EXPECT_EQ(voiced, a.record.spoken_sentences);
    EXPECT_EQ(voiced, a.observed);
    Strings all = voiced;
    // The speaker may still hold the last sentence, since the handler does not flush it. Together
    // the two parts must give the text before the marker and nothing after it.
    for (auto& rest : a.speaker.finish()) all.push_back(rest);
    EXPECT_EQ(joined(all), spoken);
}

TEST(LivePieces, PartialMarkerIsNeverSpoken) {
    Answer a;
    AnswerStream s = a.stream();
    const std::string before = "Here is the answer you asked for, in a few words for you. ";
    EXPECT_TRUE(feed(s, before + "@@DIA", 1000));
    // The five bytes "@@DIA" are in the reply but held back, so the position stops right before
    // them.
    EXPECT_EQ(s.spoken_pos, before.size());
    EXPECT_FALSE(s.marker_seen);

    // Not a marker after all: the held-back bytes are spoken.
    EXPECT_TRUE(feed(s, "L and more words follow here until the end.", 1000));
    EXPECT_EQ(s.spoken_pos, a.record.reply.size());
    Strings all = a.record.spoken_sentences;
    for (auto& rest : a.speaker.finish()) all.push_back(rest);
    EXPECT_EQ(joined(all), before + "@@DIAL and more words follow here until the end.");
}

TEST(LivePieces, IncompleteOrInvalidDiagramIsNotDelivered) {
    {
        Answer a;
        AnswerStream s = a.stream();
        // Ends inside the nested object, after a string holding a lone brace. Two real closing
        // braces are still to come.
        EXPECT_TRUE(feed(s, R"(Short answer here. @@DIAGRAM {"t": "eq", "e": "f = {x}", "z": {"b": "}")", 3));
        EXPECT_TRUE(s.marker_seen);
        EXPECT_TRUE(a.diagrams.empty());
        // Closes only the nested object, so the diagram is still incomplete.
        EXPECT_TRUE(feed(s, "}", 1));
        EXPECT_TRUE(a.diagrams.empty());
        // The first brace completes the diagram. The second object later in the text must neither
        // extend it nor cause another delivery.
        EXPECT_TRUE(feed(s, R"( } more {"c":2})", 1));
        ASSERT_EQ(a.diagrams.size(), 1u);
        EXPECT_EQ(a.diagrams[0].json, R"({"t": "eq", "e": "f = {x}", "z": {"b": "}"} })");
        EXPECT_EQ(a.diagrams[0].spoken, "Short answer here.");
    }
    {
        Answer a;
        AnswerStream s = a.stream();
        // The unquoted key makes the first object invalid, and the valid object after it must not
        // be taken in its place.
        EXPECT_TRUE(feed(s, "Short answer here. @@DIAGRAM {nodes: [1]} then {\"a\":1}", 2));
        EXPECT_TRUE(a.diagrams.empty());
        EXPECT_FALSE(s.diagram_found);
    }
    // Whole JSON that is not a valid diagram: a cycle needs three steps.
    {
        Answer a;
        AnswerStream s = a.stream();
        EXPECT_TRUE(feed(s, R"(Short answer here. @@DIAGRAM {"t":"cycle","steps":["a","b"]})", 4));
        EXPECT_TRUE(a.diagrams.empty());
        EXPECT_FALSE(s.diagram_found);
    }
    // With the cancel flag set, nothing is delivered and the stream stops.
    {
        Answer a;
        AnswerStream s = a.stream();
        a.cancel = true;
        // The whole reply fits in one piece, so a valid diagram is there to deliver and only the
        // flag prevents it.
        EXPECT_FALSE(feed(s, R"(Short answer here. @@DIAGRAM {"t":"eq","e":"E = mc^2"})", 1000));
        EXPECT_TRUE(a.diagrams.empty());
    }
}

TEST(LivePieces, PageNotCoveredOnlyFromTheFirstSentence) {
    struct Case {
        std::string reply;
        bool not_covered;
    };
    // The phrase must open the first sentence word for word: the second case has it one sentence
    // later, and the third says "does not".
    const Case cases[] = {
        {"The page doesn't cover that topic at all. But here is what I know about it.", true},
        {"Good question about cells. The page doesn't cover that topic at all, sadly.", false},
        {"The page does not cover that topic at all. But here is what I know.", false},
    };
    for (const auto& c : cases) {
        Answer a;
        AnswerStream s = a.stream();
        feed(s, c.reply, 5);
        // page_not_covered starts out false, so without a dispatched sentence the two negative
        // cases would pass without testing anything.
        ASSERT_FALSE(a.record.spoken_sentences.empty()) << c.reply;
        EXPECT_EQ(a.record.page_not_covered, c.not_covered) << c.reply << " / " << a.record.spoken_sentences[0];
    }
}

TEST(LivePieces, DoneSpeakerAndGoneVoiceThread) {
    // A word cap makes the speaker done after its first chunk.
    answer::SpeakerOptions capped;
    capped.word_cap = 4;
    Answer a(capped);
    AnswerStream s = a.stream();
    EXPECT_TRUE(feed(s, "Light is a wave of energy. It travels fast. Very fast indeed, faster than sound.", 3));
    ASSERT_TRUE(a.speaker.done());
    // Taken once the speaker is done; the text fed next must not change it.
    Strings spoken = a.record.spoken_sentences;
    EXPECT_TRUE(feed(s, " More text arrives. And still more text after that one.", 3));
    EXPECT_EQ(a.record.spoken_sentences, spoken);
    // Text the speaker no longer takes still counts as handled, so the answerer would not speak it
    // as a held-back tail.
    EXPECT_EQ(s.spoken_pos, a.record.reply.size());
    EXPECT_EQ(a.voiced(), spoken);

    // The voice thread has gone: sentences are still recorded.
    Answer b;
    // Swapping in another channel's receiver destroys the one paired with this sender, as if the
    // voice thread had ended.
    b.voice.second = common::make_channel<std::string>().second;
    AnswerStream t = b.stream();
    // The handler must keep returning true: a failed send does not stop the stream.
    EXPECT_TRUE(feed(t, "Light is a wave of energy that moves. It travels very fast through empty space. Yes", 3));
    EXPECT_FALSE(b.record.spoken_sentences.empty());
}

TEST(LivePieces, CancelStopsRightAfterThePiece) {
    auto gate = std::make_shared<llmtest::Gate>();
    llmtest::ChatServer server;
    // Two pieces go out before the gate, so one is available beyond the piece that triggers the
    // cancel. The gate stays closed until the client has returned, so the stream has to end
    // through the flag and not by reaching its end.
    server.push(std::move(Reply::stream()
                              .piece("Sound is a wave that moves through air. ")
                              .piece("It needs a medium to travel through, like air or water. ")
                              .wait(gate)
                              .piece("Never read.")
                              .done()));
    llm::Client client({server.base_url(), "sk-test", "gpt-4o-mini", "none", std::nullopt});

    Answer a;
    AnswerStream s = a.stream();
    // Replaces the observer from stream(). It runs inside handle_answer_piece, whose last read of
    // the flag then stops the stream on that same piece.
    s.on_sentence = [&](const std::string&) { a.cancel = true; };
    auto stats = runtime::live::stream_completion(client, kMessages, 700, a.cancel, 0.3f, s);
    gate->open();
    ASSERT_TRUE(stats) << stats.error().display();
    // Stopping by the flag is a successful result marked as cancelled, not an error.
    EXPECT_TRUE(stats->cancelled);
    // The first piece gave the first chunk, which set the flag.
    EXPECT_EQ(stats->deltas, 1u);
    EXPECT_EQ(a.record.reply, "Sound is a wave that moves through air. ");
    EXPECT_FALSE(a.record.spoken_sentences.empty());
}

}  // namespace live_pieces_test
