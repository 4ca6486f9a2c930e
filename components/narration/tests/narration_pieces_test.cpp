// The narration piece handler: sentences leave for synthesis while the page
// script streams in from the loopback chat server, refusals and teaching
// notes are never sent, and finished audio is recorded in a real library.
// The pipeline is the shared runtime rig's.
#include <gtest/gtest.h>

#include <thread>

#include "llmtest/chat_server.h"
#include "narration/script_piece_handler.h"
#include "runtime/tests/support/runtime_rig.h"
#include "store/tests/language_texts.h"

namespace narration_pieces_test {

using namespace std::chrono_literals;
using answer::prompts::Mode;
using llmtest::Reply;
using runtime::narration::ScriptSentence;
using runtime::narration::ScriptStream;
using runtime::narration::SentenceAudio;
using runtime::narration::SynthesizedSentence;
using Strings = std::vector<std::string>;

const std::vector<llm::Message> kMessages = {llm::Message::system("Teach."), llm::Message::user("Page 1")};

// Fixture for the tests of handle_script_piece. No synthesis thread runs: the test plays its part
// by reading sentences_.second and by sending finished audio into results_.first, while state()
// hands the handler the opposite ends.
class NarrationPieces : public runtime::testing::RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so without this check
        // the import below would run on a rig that was not fully set up.
        if (HasFatalFailure()) return;
        // Two texts give the book two pages. The second is needed for a live script record that
        // belongs to a page other than the one being streamed.
        std::int64_t book = import("narrated", {store_test::kEnglish, store_test::kEnglish});
        auto pages = store().pages(book).value();
        page_ = pages[0].id;
        other_page_ = pages[1].id;
        job_session_ = narration().new_session();
    }

    // A fresh handler state for the page, with both channels open.
    ScriptStream state() {
        // Members not named here keep their defaults, so each state starts with no script, no sent
        // sentences and no error. The channels belong to the fixture, though, and whatever one
        // state leaves in them is still there for the next.
        return ScriptStream{
            .narration = narration(),
            .job_session = job_session_,
            .page_id = page_,
            .sentences = sentences_.first,
            .results = results_.second,
            .store = store(),
            .style = Mode::Brief,
            .voice_key = "af_heart",
        };
    }

    // Empties the sentence channel and checks that the indexes count up from 0. That holds only if
    // nothing was taken from the channel before, so a test that reuses the channel has to drain it
    // after each state.
    Strings queued_sentences() {
        Strings out;
        size_t expected = 0;
        while (auto s = sentences_.second.try_recv()) {
            EXPECT_EQ(s->index, expected++);
            out.push_back(s->text);
        }
        return out;
    }

    // Looks up the recorded path under the same page and style that state() uses. An empty result
    // means there is no row for that sentence under that exact voice key.
    std::optional<std::string> audio(std::int64_t index, const std::string& voice) {
        return store().audio_path(page_, Mode(Mode::Brief).id(), index, voice).value();
    }

    // Taken once in SetUp and copied into the handler state. A later new_session() makes it stale,
    // which is how a test supersedes a running stream.
    std::uint64_t job_session_ = 0;
    std::int64_t page_ = 0;
    std::int64_t other_page_ = 0;
    std::pair<common::Sender<ScriptSentence>, common::Receiver<ScriptSentence>> sentences_ =
        common::make_channel<ScriptSentence>();
    std::pair<common::Sender<SentenceAudio>, common::Receiver<SentenceAudio>> results_ =
        common::make_channel<SentenceAudio>();
};

// Feeds `text` to the handler in pieces of `size` bytes; false once it stopped.
bool feed(ScriptStream& s, std::string_view text, size_t size) {
    // substr cuts the last piece short at the end of the text, so "One" with size 10 is a single
    // piece. Pieces can split words and markers anywhere. A size of 0 would loop forever.
    for (size_t at = 0; at < text.size(); at += size) {
        if (!runtime::narration::handle_script_piece(s, text.substr(at, size))) return false;
    }
    return true;
}

TEST_F(NarrationPieces, SentencesReachSynthesisWhileTheScriptStreams) {
    // Ends in the middle of the third sentence. That "Roots " is what lets the second sentence go,
    // because the handler holds back the last sentence it has.
    const std::string first = "Plants make their own food. Leaves catch the light of the sun. Roots ";
    const std::string rest = "take up water. @@TEACHING_NOTES Ask about roots. Draw a leaf.";
    // The server stops at the gate after the first part, so whatever is received before open()
    // must have been sent while the reply was still unfinished.
    auto gate = std::make_shared<llmtest::Gate>();
    llmtest::ChatServer server;
    Reply reply = Reply::stream();
    for (size_t at = 0; at < first.size(); at += 3) reply.piece(first.substr(at, 3));
    reply.wait(gate);
    for (size_t at = 0; at < rest.size(); at += 3) reply.piece(rest.substr(at, 3));
    server.push(std::move(reply.done()));

    llm::Client client({server.base_url(), "sk-test", "gpt-4o-mini", "none", std::nullopt});
    ScriptStream s = state();
    std::atomic<bool> cancel{false};
    // Starts as a failure, so the check after the join cannot pass unless the streaming thread
    // stored a real result.
    common::Result<llm::StreamStats> stats = common::fail("not run");
    // Runs on its own thread because the call lasts until the reply ends, and the reply cannot end
    // until this thread opens the gate.
    std::thread streamer([&] { stats = runtime::narration::stream_completion(client, kMessages, 900, cancel, 0.3f, s); });

    // The first two sentences arrive while the server still holds the rest.
    Strings early;
    for (int i = 0; i < 2; ++i) {
        auto sentence = sentences_.second.recv_for(10s);
        ASSERT_TRUE(sentence) << "sentence " << i << " did not arrive before the stream ended";
        EXPECT_EQ(sentence->index, size_t(i));
        early.push_back(sentence->text);
    }
    EXPECT_EQ(early, (Strings{"Plants make their own food.", "Leaves catch the light of the sun."}));
    EXPECT_FALSE(sentences_.second.try_recv()) << "the unfinished sentence was sent";
    // Must come after the early checks. Once the rest is let through, an early sentence can no
    // longer be told from a late one.
    gate->open();
    streamer.join();

    ASSERT_TRUE(stats) << stats.error().display();
    EXPECT_FALSE(stats->cancelled);
    // The script keeps the raw text, marker and notes included, since only the sent sentences are
    // filtered.
    EXPECT_EQ(s.script, first + rest);
    // The last speakable sentence stays for the caller; the notes are never spoken.
    EXPECT_EQ(s.sent, early);
    EXPECT_TRUE(queued_sentences().empty());
    EXPECT_FALSE(s.error);
}

TEST_F(NarrationPieces, LastSentenceHeldBackAndNotesNeverSent) {
    // `piece` is the number of bytes per call and `sent` is what may leave before the stream ends,
    // without the sentence held back.
    struct Case {
        std::string script;
        size_t piece;
        Strings sent;
    };
    // In the first row three sentences arrive and two leave. Text after a marker does not release
    // the sentence before it: with "A one. B two. @@TEACHING_NOTES ..." B two is the last
    // speakable sentence and stays. A marker cut short, as in "@@TEACH", is not taken for speech
    // either, so C three is the one held back there.
    const Case cases[] = {
        {"One is here. Two is here. Three is here.", 1000, {"One is here.", "Two is here."}},
        {"One unfinished sentence that goes on", 4, {}},
        {"Only one sentence.", 1, {}},
        {"A one. B two. @@TEACHING_NOTES Note one. Note two. Note three.", 2, {"A one."}},
        {"A one. B two. C three. @@TEACH", 1000, {"A one.", "B two."}},
        {"A one. B two. @@DIAGRAM {\"a\":1} C three. D four.", 5, {"A one."}},
        // The abbreviation does not end the first sentence.
        {"See Fig. 3 for the cell. It has a wall. More", 3, {"See Fig. 3 for the cell.", "It has a wall."}},
    };
    for (const auto& c : cases) {
        ScriptStream s = state();
        EXPECT_TRUE(feed(s, c.script, c.piece)) << c.script;
        EXPECT_EQ(s.sent, c.sent) << c.script;
        // Also drains the channel, so the next case starts empty and its indexes count from 0
        // again.
        EXPECT_EQ(queued_sentences(), c.sent) << c.script;
        EXPECT_EQ(s.script, c.script);
        EXPECT_FALSE(s.error);
    }
}

TEST_F(NarrationPieces, RefusalStopsBeforeItIsSent) {
    ScriptStream s = state();
    // More text follows the refusal, so an ordinary sentence in its place would have been
    // released. Feeding stops with false instead, and the sentence before the refusal stays sent.
    EXPECT_FALSE(feed(s, "Cells are small. Please share a clearer copy of the page. Then more. And", 6));
    EXPECT_EQ(s.sent, (Strings{"Cells are small."}));
    EXPECT_EQ(queued_sentences(), (Strings{"Cells are small."}));
    ASSERT_TRUE(s.error);
    EXPECT_EQ(s.error->display(), "The tutor could not explain this page; please retry.");
}

TEST_F(NarrationPieces, LiveScriptShowsTheSentencesOfThisPageOnly) {
    // The lambda returns the record by value, so the checks work on a copy taken at that moment.
    auto live = [&] { return narration().with_live_script([](auto& l) { return l; }); };
    auto set_live = [&](std::optional<Strings> list, std::int64_t page) {
        narration().with_live_script([&](auto& l) {
            l.sentences = std::move(list);
            l.page_id = page;
            // Set to true beforehand so that a write by the handler can be seen: it turns the flag
            // false when it updates the record and leaves it true when it does not.
            l.complete = true;
        });
    };

    // An empty list is not the same as no list. The handler fills the empty one, but a record
    // holding nullopt stays nullopt.
    set_live(Strings{}, page_);
    ScriptStream s = state();
    feed(s, "One is here. Two is here. Three", 4);
    EXPECT_EQ(live().sentences, (Strings{"One is here.", "Two is here."}));
    EXPECT_FALSE(live().complete);

    // Another page's record, or one without a list, is left alone.
    set_live(Strings{"Other."}, other_page_);
    // A new state is needed for each part because the script text and the sent sentences
    // accumulate in it.
    ScriptStream t = state();
    feed(t, "One is here. Two is here. Three", 4);
    EXPECT_EQ(live().sentences, (Strings{"Other."}));
    EXPECT_TRUE(live().complete);

    set_live(std::nullopt, page_);
    ScriptStream u = state();
    feed(u, "One is here. Two is here. Three", 4);
    EXPECT_EQ(live().sentences, std::nullopt);
}

TEST_F(NarrationPieces, FinishedAudioIsRecordedUnderItsVoiceKey) {
    int ready_calls = 0;
    ScriptStream s = state();
    // The callback is tied to this one index, so audio for sentence 0 must not trigger it.
    s.awaited_index = 1;
    s.audio_ready = [&] { ++ready_calls; };

    // Both results wait in the channel before any text arrives, and a single piece makes the
    // handler take them all.
    ASSERT_TRUE(results_.first.send(SynthesizedSentence{"/cache/0.wav", 0, false}));
    // The last field selects the voice key: true stores the path under the key with the
    // "-notation2" suffix, false under the plain key. Each path must appear under one of them and
    // not the other.
    ASSERT_TRUE(results_.first.send(SynthesizedSentence{"/cache/1.wav", 1, true}));
    // "One" completes no sentence, so the work of this call is the recording alone.
    EXPECT_TRUE(feed(s, "One", 10));
    EXPECT_EQ(audio(0, "af_heart"), "/cache/0.wav");
    EXPECT_EQ(audio(0, "af_heart-notation2"), std::nullopt);
    EXPECT_EQ(audio(1, "af_heart-notation2"), "/cache/1.wav");
    EXPECT_EQ(audio(1, "af_heart"), std::nullopt);
    EXPECT_EQ(s.recorded, (std::set<size_t>{0, 1}));
    EXPECT_EQ(ready_calls, 1);

    // The same sentence again: recorded, but the callback is gone.
    ASSERT_TRUE(results_.first.send(SynthesizedSentence{"/cache/1b.wav", 1, true}));
    EXPECT_TRUE(feed(s, " more", 10));
    // A second result for the same index and key replaces the stored path.
    EXPECT_EQ(audio(1, "af_heart-notation2"), "/cache/1b.wav");
    EXPECT_EQ(ready_calls, 1);
    EXPECT_FALSE(s.error);
}

TEST_F(NarrationPieces, AudioThatCannotBeRecordedStopsTheStream) {
    // A synthesis error is passed on as it is.
    {
        ScriptStream s = state();
        ASSERT_TRUE(results_.first.send(common::fail("page too long")));
        // Queued behind the error to show that the handler stops at the first failure. The
        // try_recv at the end of this block takes it out again, otherwise the next block would
        // record it.
        ASSERT_TRUE(results_.first.send(SynthesizedSentence{"/cache/0.wav", 0, false}));
        EXPECT_FALSE(feed(s, "One", 10));
        ASSERT_TRUE(s.error);
        EXPECT_EQ(s.error->display(), "page too long");
        EXPECT_TRUE(s.recorded.empty());
        // Later results stay for the caller.
        EXPECT_TRUE(results_.second.try_recv());
    }
    // A path that is not UTF-8 would be stored as another name: refused.
    {
        ScriptStream s = state();
        // The byte E9 opens a multi-byte sequence in UTF-8, but a plain dot follows it, so the
        // path is malformed.
        ASSERT_TRUE(results_.first.send(SynthesizedSentence{"/cache/caf\xE9.wav", 0, false}));
        EXPECT_FALSE(feed(s, "One", 10));
        ASSERT_TRUE(s.error);
        EXPECT_NE(s.error->display().find("not valid UTF-8"), std::string::npos) << s.error->display();
        EXPECT_EQ(audio(0, "af_heart"), std::nullopt);
        EXPECT_TRUE(s.recorded.empty());
    }
    // The store's own error, here a page without a row.
    {
        ScriptStream s = state();
        // No page has this id, so saving the path breaks the foreign key and the store's message
        // must reach the stream's error.
        s.page_id = 999999;
        ASSERT_TRUE(results_.first.send(SynthesizedSentence{"/cache/0.wav", 0, false}));
        EXPECT_FALSE(feed(s, "One", 10));
        ASSERT_TRUE(s.error);
        EXPECT_NE(s.error->display().find("FOREIGN KEY"), std::string::npos) << s.error->display();
    }
}

TEST_F(NarrationPieces, GoneSynthesisThreadIsNotAnError) {
    // The state is built before the channels are replaced, so it still holds the old ones.
    ScriptStream s = state();
    // The synthesis thread's ends are dropped.
    sentences_ = common::make_channel<ScriptSentence>();
    results_ = common::make_channel<SentenceAudio>();
    EXPECT_TRUE(feed(s, "One is here. Two is here. Three", 3));
    // Sentences count as sent even when nobody is left to receive them, and the stream carries on.
    EXPECT_EQ(s.sent, (Strings{"One is here.", "Two is here."}));
    EXPECT_FALSE(s.error);
}

TEST_F(NarrationPieces, NewSessionStopsTheStreamWithoutAnError) {
    llmtest::ChatServer server;
    // The session changes once the handler has taken the first piece.
    server.push(std::move(Reply::stream()
                              .piece("First one here. Second one here. Third")
                              .call([&] {
                                  // Waiting for a sentence proves the handler finished with the
                                  // first piece under the old session. Changing the session sooner
                                  // could stop the stream at that piece.
                                  EXPECT_TRUE(sentences_.second.recv_for(10s));
                                  narration().new_session();
                              })
                              .piece(" one here. Fourth one here. Fifth")
                              .piece(" one here. Sixth")
                              .done()));
    llm::Client client({server.base_url(), "sk-test", "gpt-4o-mini", "none", std::nullopt});
    ScriptStream s = state();
    std::atomic<bool> cancel{false};
    auto stats = runtime::narration::stream_completion(client, kMessages, 900, cancel, 0.3f, s);
    ASSERT_TRUE(stats) << stats.error().display();
    // The caller's cancel flag stays false throughout; the stream ends because the handler
    // declined to go on.
    EXPECT_TRUE(stats->cancelled);
    // The first piece and the one that met the new session. The third, " one here. Sixth", is not
    // counted.
    EXPECT_EQ(stats->deltas, 2u);
    EXPECT_FALSE(s.error);
    // The piece that met the new session is kept but sends nothing.
    EXPECT_EQ(s.script, "First one here. Second one here. Third one here. Fourth one here. Fifth");
    // "Third one here." was complete and followed by more text, so it would have left had the
    // session not changed.
    EXPECT_EQ(s.sent, (Strings{"First one here.", "Second one here."}));
}

}  // namespace narration_pieces_test
