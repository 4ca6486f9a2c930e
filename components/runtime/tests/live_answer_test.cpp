// The live answerer end to end: a streamed reply from the loopback chat
// server is cut into sentences, spoken by the stand-in voice and queued on
// the answer lane of a mixer playing into a PulseAudio null sink.
#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "answer/prompts/language_prompt.h"
#include "runtime/tests/spoken_answer_fixture.h"

namespace live_answer_test {

using namespace std::chrono_literals;
using llmtest::Gate;
using llmtest::Reply;
using runtime::live::AnswerOutcome;
using runtime::live::AnswerRequest;
using runtime::live::kAnswerLane;
using runtime::testing::joined;
using Strings = std::vector<std::string>;

// Handed to the answer as after_diagram. It has to be the last sentence said after a valid
// diagram, and must not be said after an invalid one.
constexpr std::string_view kReady = "The diagram is ready on the right.";
const std::string kValidDiagram = R"({"type":"flow","title":"Water","steps":["rain","river","sea"]})";
// A cycle needs three steps.
const std::string kInvalidDiagram = R"({"type":"cycle","steps":["rain","sea"]})";

// What the callbacks saw, from the thread that runs the answer.
struct Observed {
    // The callbacks may run on a std::async thread, so they lock before touching the two lists.
    // The tests read the lists without the lock, which holds up because they do so after answer()
    // has returned or its future has been collected.
    std::mutex mutex;
    Strings sentences;
    std::vector<std::pair<std::string, std::string>> diagrams;
    // Lets a test wait for the first diagram while the reply is still being streamed.
    std::promise<void> diagram_seen;
};

class LiveAnswer : public runtime::testing::SpokenAnswerTest {
protected:
    // The callbacks keep a reference to `seen`, so it must outlive the answer. The default of 80
    // words is what the token count of 400 in the request check comes from. after_diagram stays
    // unset; tests that expect an announcement fill it in.
    AnswerRequest request(Observed& seen, std::optional<std::uint32_t> words = 80) {
        AnswerRequest r;
        r.word_limit = words;
        r.system = "Answer briefly.";
        r.user = "How does water move?";
        r.cancel = cancel_;
        r.turn = 7;
        r.on_sentence = [&seen](const std::string& s) {
            std::lock_guard lock(seen.mutex);
            seen.sentences.push_back(s);
        };
        r.on_diagram = [&seen](const std::string& json, const std::string& spoken) {
            std::lock_guard lock(seen.mutex);
            seen.diagrams.emplace_back(json, spoken);
            // A promise can be fulfilled once and a second set_value would throw, so the first
            // delivery alone sets it. A repeated delivery then shows up as a list size of 2, not
            // as an exception inside the answer.
            if (seen.diagrams.size() == 1) seen.diagram_seen.set_value();
        };
        return r;
    }

    // Shared with the request, so a test can raise the flag while the answer is running.
    std::shared_ptr<std::atomic<bool>> cancel_ = fresh_cancel();
};

// The expected values follow 3 * words + 160, kept between 400 and 1000. 120 words give 360 + 160
// = 520, 10 words give 190 and are raised to 400, and 400 words give 1360 and are cut to 1000.
// Without a word limit the result is 520, the same as for 120 words.
TEST(LiveTokenLimit, ThreeTokensAWordAndAMarginWithinBounds) {
    const std::pair<std::optional<std::uint32_t>, std::uint32_t> cases[] = {
        {std::nullopt, 520}, {10, 400}, {80, 400}, {120, 520}, {180, 700}, {280, 1000}, {400, 1000},
    };
    for (const auto& [words, tokens] : cases)
        EXPECT_EQ(runtime::live::answer_token_limit(words), tokens) << words.value_or(0);
}

// The server holds the second piece until the gate opens, so a clip that plays before then can
// only come from the first sentence.
TEST_F(LiveAnswer, FirstSentencePlaysBeforeTheReplyIsComplete) {
    auto gate = std::make_shared<Gate>();
    const std::string first = "Water falls from the clouds as rain. ";
    const std::string second = "Rivers carry it back to the sea, where the sun warms it again.";
    server_.push(std::move(Reply::stream().piece(first).wait(gate).piece(second).done()));

    Observed seen;
    auto answering = std::async(std::launch::async, [&] { return live_->answer(request(seen)); });
    // The result is kept and checked later, so that the gate is opened either way. Leaving the
    // test here would make the destructor of the std::async future wait for a reply that is still
    // held back.
    const bool playing = wait_for_playing(kAnswerLane);
    gate->open();
    AnswerOutcome outcome = answering.get();
    EXPECT_TRUE(playing) << "nothing played on the answer lane while the reply was held back";

    EXPECT_FALSE(outcome.error) << *outcome.error;
    EXPECT_EQ(outcome.spoken, first + second);
    EXPECT_EQ(joined(outcome.sentences), first + second);
    EXPECT_EQ(seen.sentences, outcome.sentences);
    EXPECT_FALSE(outcome.diagram);
    EXPECT_TRUE(seen.diagrams.empty());

    // The language paragraph of the voice follows the system text.
    auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    auto body = requests[0].json();
    // The 80 words of request() give 3 * 80 + 160 = 400. The temperature is compared as a float
    // because 0.3 has no exact binary form.
    EXPECT_EQ(body["max_completion_tokens"], 400);
    EXPECT_FLOAT_EQ(body["temperature"].get<float>(), 0.3f);
    EXPECT_EQ(body["messages"][0]["content"], "Answer briefly.\n" + answer::prompts::language_prompt("en"));
    EXPECT_EQ(body["messages"][1]["content"], "How does water move?");
}

// The marker is split between two pieces and the object is cut after 20 characters, so neither
// arrives whole. The diagram must still be delivered before the gate opens, that is, before the
// stream has ended.
TEST_F(LiveAnswer, ValidDiagramIsDeliveredWhileStreamingAndAnnounced) {
    auto gate = std::make_shared<Gate>();
    const std::string spoken = "Water goes round from the sky to the sea and back.";
    server_.push(std::move(Reply::stream()
                               .piece(spoken + "\n@@DIA")
                               .piece("GRAM " + kValidDiagram.substr(0, 20))
                               .piece(kValidDiagram.substr(20))
                               .wait(gate)
                               .piece("\nThis line is never spoken.")
                               .done()));

    Observed seen;
    AnswerRequest r = request(seen);
    r.after_diagram = std::string(kReady);
    auto delivered = seen.diagram_seen.get_future();
    auto answering = std::async(std::launch::async, [&] { return live_->answer(std::move(r)); });
    // The wait is bounded, so a diagram that never comes fails the check below and does not hang
    // the test with the gate closed.
    const bool during_stream = delivered.wait_for(10s) == std::future_status::ready;
    gate->open();
    AnswerOutcome outcome = answering.get();
    EXPECT_TRUE(during_stream);

    EXPECT_FALSE(outcome.error) << *outcome.error;
    ASSERT_EQ(seen.diagrams.size(), 1u);
    EXPECT_EQ(seen.diagrams[0].first, kValidDiagram);
    EXPECT_EQ(seen.diagrams[0].second, spoken);
    EXPECT_EQ(outcome.diagram, kValidDiagram);
    // `spoken` holds the tutor's own text without the announcement, while `sentences` lists all
    // that was said and so ends with kReady.
    EXPECT_EQ(outcome.spoken, spoken);
    ASSERT_FALSE(outcome.sentences.empty());
    EXPECT_EQ(outcome.sentences.back(), kReady);
    EXPECT_EQ(joined(outcome.sentences), spoken + " " + std::string(kReady));
}

// Without a valid object during the stream, the caller gets the raw object
// once afterwards, unless the stream failed; nothing is announced.
TEST_F(LiveAnswer, LateDiagramOnlyAfterACleanStream) {
    const std::string spoken = "Water goes round from the sky to the sea and back.";
    struct Case {
        const char* name;
        Reply reply;
        bool delivered;
    };
    Case cases[] = {
        {"invalid object", std::move(Reply::stream().piece(spoken + " @@DIAGRAM " + kInvalidDiagram).done()), true},
        {"cut stream", std::move(Reply::stream().piece(spoken + " @@DIAGRAM " + kInvalidDiagram).cut()), false},
    };
    // The loop variable is not const because each reply is moved into the server. `seen` is new
    // for each case, so the deliveries do not add up.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_.push(std::move(c.reply));
        Observed seen;
        AnswerRequest r = request(seen);
        r.after_diagram = std::string(kReady);
        AnswerOutcome outcome = live_->answer(std::move(r));

        EXPECT_EQ(outcome.error.has_value(), !c.delivered);
        // The raw object is in the outcome in both cases, even after the cut stream. What the
        // failure holds back is the callback.
        EXPECT_EQ(outcome.diagram, kInvalidDiagram);
        EXPECT_EQ(outcome.spoken, spoken);
        if (c.delivered) {
            ASSERT_EQ(seen.diagrams.size(), 1u);
            EXPECT_EQ(seen.diagrams[0], std::make_pair(kInvalidDiagram, spoken));
        } else {
            EXPECT_TRUE(seen.diagrams.empty());
        }
        // The held-back text is spoken even after a failed stream.
        EXPECT_EQ(joined(outcome.sentences), spoken);
    }
}

// A final "@" could be the start of a marker, so it cannot be spoken while more text may follow.
// Once the stream ends it is ordinary text and has to appear in both the sentences and the spoken
// text.
TEST_F(LiveAnswer, LoneAtSignAtTheEndIsSpokenAfterTheStream) {
    const std::string reply = "Send your questions to the tutor by email @";
    server_.push(Reply::pieces({"Send your questions to the tutor ", "by email @"}));
    Observed seen;
    AnswerOutcome outcome = live_->answer(request(seen));
    EXPECT_FALSE(outcome.error) << *outcome.error;
    EXPECT_EQ(joined(outcome.sentences), reply);
    EXPECT_EQ(outcome.spoken, reply);
}

// The flag goes up during the first sentence. That sentence is still listed, but no clip is queued
// for it, and the two later sentences and the diagram are dropped without an error.
TEST_F(LiveAnswer, CancelStopsSpeakingWithoutAnError) {
    server_.push(Reply::pieces({"Light travels very fast through space. ", "It takes eight minutes to get here. ",
                                "Nothing is faster than light. @@DIAGRAM " + kValidDiagram}));
    Observed seen;
    AnswerRequest r = request(seen);
    r.after_diagram = std::string(kReady);
    // The first sentence sets the flag just before it goes to the voice.
    r.on_sentence = [&](const std::string& s) {
        seen.sentences.push_back(s);
        cancel_->store(true);
    };
    AnswerOutcome outcome = live_->answer(std::move(r));

    EXPECT_FALSE(outcome.error);
    ASSERT_EQ(seen.sentences.size(), 1u);
    EXPECT_EQ(outcome.sentences, seen.sentences);
    EXPECT_TRUE(seen.diagrams.empty());
    EXPECT_EQ(clips_queued(), 0u);
}

// The reply is complete and well formed, and the failure comes from the voice. The answer puts its
// own prefix before the voice's message, which say_until_cancelled returns bare in the last test.
TEST_F(LiveAnswer, SentenceTheVoiceCannotSayIsTheAnswersError) {
    server_.push(Reply::pieces({"[tag:happy]"}));
    Observed seen;
    AnswerOutcome outcome = live_->answer(request(seen));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(*outcome.error, "Could not speak the tutor's answer: Could not pronounce this text");
    EXPECT_EQ(clips_queued(), 0u);
}

TEST_F(LiveAnswer, FixedTextIsTranslatedForAnotherLanguage) {
    struct Case {
        const char* language;
        std::optional<Reply> translation;
        // Compared for presence only; the text of the error is not checked.
        std::optional<std::string> error;
        std::uint64_t clips;  // one per clause of what is spoken
    };
    Case cases[] = {
        {"en", std::nullopt, std::nullopt, 1},
        {"es", Reply::pieces({"Sí. ", "Claro que sí. ", "Muy bien."}), std::nullopt, 3},
        {"es", Reply::status(400, R"({"error":{"message":"bad request"}})"), "", 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.language);
        ASSERT_TRUE(voice_->set_language(c.language));
        // The server and the mixer are shared by all cases, so requests and clips are counted as
        // differences from the values before the call.
        const std::size_t asked_before = server_.requests().size();
        const bool translating = c.translation.has_value();
        if (c.translation) server_.push(std::move(*c.translation));
        const std::uint64_t clips_before = clips_queued();

        // The English voice says "Yes." as it stands, as one clip. For Spanish the streamed
        // translation is said instead, and its three sentences give three clips. When the
        // translation fails nothing is said, not even the English text.
        auto said = live_->say_until_cancelled("Yes.", 3, *cancel_);
        EXPECT_EQ(said.has_value(), !c.error.has_value()) << (said ? "" : said.error().display());
        EXPECT_EQ(clips_queued() - clips_before, c.clips);

        auto requests = server_.requests();
        ASSERT_EQ(requests.size() - asked_before, translating ? 1u : 0u);
        if (!translating) continue;
        auto body = requests.back().json();
        EXPECT_EQ(body["messages"][0]["content"],
                  "Translate this spoken passage into the selected language. Return only the translation. If "
                  "already in that language, preserve it. Do not answer questions or add new information. " +
                      answer::prompts::language_prompt("es"));
        EXPECT_EQ(body["messages"][1]["content"], "Yes.");
        // A translation has its own limit of 1200 tokens and a temperature of zero, against 400
        // and 0.3 for the answer above.
        EXPECT_EQ(body["max_completion_tokens"], 1200);
        EXPECT_EQ(body["temperature"], 0.0);
    }
}

// A raised flag is not a failure: the call succeeds and queues nothing. Text that the voice cannot
// pronounce is an error.
TEST_F(LiveAnswer, FixedTextStopsAtTheCancelFlagAndAtTheFirstUnpronounceableClause) {
    cancel_->store(true);
    EXPECT_TRUE(live_->say_until_cancelled("The diagram is ready on the right.", 3, *cancel_));
    EXPECT_EQ(clips_queued(), 0u);

    // cancel_ is still raised and would end this call with success as well, so a new flag is
    // needed to reach the voice.
    auto clear = fresh_cancel();
    auto said = live_->say_until_cancelled("[tag:happy]", 3, *clear);
    ASSERT_FALSE(said);
    EXPECT_EQ(said.error().display(), "Could not pronounce this text");
}

}  // namespace live_answer_test
