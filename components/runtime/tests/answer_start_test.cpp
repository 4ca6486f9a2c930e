// Starting an answer in an open study session: the prompt the tutor receives
// (captured by a loopback chat server), the additions the wording calls for,
// the turn's flag, the time-out guard and the answer spoken on a PulseAudio
// null sink with the stand-in voice.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "audio/lanes.h"
#include "audio/mixer.h"
#include "fixtures/pulse_server.h"
#include "llmtest/chat_server.h"
#include "models/model_dir.h"
#include "runtime/controller/study_runtime.h"
#include "store/setting_keys.h"
#include "runtime/tests/support/opened_runtime.h"
#include "runtime/tests/support/runtime_rig.h"
#include "store/tests/store_test_util.h"
#include "stt/tests/fixtures.h"

namespace runtime::controller {

// Gives the tests references to members of the running StudyRuntime, so a write through the probe
// changes the live session and a read sees its current value. It holds the runtime by reference
// and is usable just as long as that runtime lives.
struct AnswerStartProbe {
    StudyRuntime& r;
    session::machine::Machine& machine() { return r.machine_; }
    std::uint8_t& study_style() { return r.open_book_.style_; }
    std::string& answer_text() { return r.talk_turns_.answer_text_; }
    const std::string& current_question() const { return r.talk_turns_.current_question_; }
    std::vector<RecentSentence>& recent_sentences() { return r.narration_feed_.recent_sentences_; }
    std::chrono::milliseconds& answer_time_unit() { return r.talk_turns_.answer_time_unit_; }
    JobFlags& job_flags() { return *r.job_flags_; }
    std::optional<std::int64_t>& active_book() { return r.open_book_.book_id_; }
    bool& page_preparing() { return r.narration_feed_.page_preparing_; }
    audio::Mixer& mixer() { return *r.mixer_; }
    AnswerHistory& exchanges() { return *r.talk_turns_.exchanges_; }
    // Puts a message on the runtime's own worker channel, the way a worker reports back, so the
    // next tick handles it like a real one.
    void send(WorkerMsg message) { r.worker_sender_.send(std::move(message)); }
    // Takes a message off the same channel the tick reads. What a test takes here the tick no
    // longer sees, so a test either reads messages itself or ticks, not both.
    std::optional<WorkerMsg> next_message(std::chrono::milliseconds timeout) {
        return r.worker_receiver_.recv_for(timeout);
    }
};

}  // namespace runtime::controller

namespace answer_start_test {

using namespace std::chrono_literals;
using runtime::controller::AnswerStartProbe;
using runtime::controller::StudyRuntime;
using runtime::controller::UiEvent;
using runtime::controller::WorkerMsg;
using runtime::testing::only;
namespace effects = session::machine::effects;
namespace events = session::machine::events;
namespace states = session::machine::states;
namespace worker_msgs = runtime::controller::worker_msgs;

// The style under which the runtime looks up the material that SetUp saves as detailed_page_v1.
constexpr std::uint8_t kDetailed = 2;
constexpr std::uint64_t kTurn = 7;

// Pages are named by 1-based ordinal in the tests: page 3 is kPages[2], the osmosis page. Page 1
// lies outside the chapter, which SetUp declares as pages 2 to 4.
const std::vector<std::string> kPages = {
    "Contents.",
    "Chapter 2. Diffusion moves particles from high to low concentration.",
    "Osmosis is the diffusion of water through a membrane.",
    "The heart pumps blood through the body.",
};

// The contents of the first two messages of a chat request, in that order.
struct Captured {
    std::string system;
    std::string user;
};

// Opens a runtime on an imported four-page book and offers two ways in: ask() executes the Answer
// effect directly and leaves the worker channel to the test, while asked_through_the_tick() queues
// a transcript and lets the machine start the answer. Tests on prompts read what the loopback
// server received, the others read worker messages or UI events.
class AnswerStartTest : public runtime::testing::OpenedRuntimeTest {
protected:
    void SetUp() override {
        // A fatal failure inside the base SetUp returns from that function alone; the macro makes
        // this one stop as well, before it uses a half-built fixture.
        ASSERT_NO_FATAL_FAILURE(OpenedRuntimeTest::SetUp());
        book_ = import("cells", kPages, {{"chapter", "Transport", 2, 4}}, "Cells");
        const auto pages = store().pages(book_).value();
        for (const auto& p : pages) page_ids_.push_back(p.id);
        // Page 3 gets both a script and notes, page 4 notes alone. The difference lets the tests
        // tell which of the two a wording calls for and what happens when the script is absent.
        ASSERT_TRUE(store().save_script(page_ids_[2], "detailed_page_v1", "Saved osmosis lesson.", {"Saved."}));
        ASSERT_TRUE(store().save_teaching_notes(page_ids_[2], "detailed_page_v1", "Osmosis notes."));
        ASSERT_TRUE(store().save_teaching_notes(page_ids_[3], "detailed_page_v1", "Heart notes."));
        tutor_server_.answer_model_lists();
        ASSERT_NO_FATAL_FAILURE(open_runtime());
        // The probe needs an existing runtime, so it is filled after open_runtime, and the style
        // can be set through it only then.
        probe_.emplace(AnswerStartProbe{*runtime_});
        probe().study_style() = kDetailed;
    }

    AnswerStartProbe& probe() { return *probe_; }

    // Turns a 1-based page ordinal into a position in the imported book: at(3) uses page_ids_[2].
    // Ordinal 0 wraps to the largest index, and vector::at then throws instead of reading out of
    // range.
    session::types::Position at(std::size_t ordinal) const {
        const auto id = page_ids_.at(ordinal - 1);
        return {book_, id, id, 0};
    }

    // Starts an answer without the machine. The status tells whether the start was accepted, not
    // how the answer went, since that goes on in the background. The turn is kTurn on each call,
    // so a test that needs a second turn builds the effect itself.
    common::Status ask(const std::string& question, std::size_t ordinal = 3) {
        return runtime_->execute(effects::Answer{{question, answer::Intent::Other}, kTurn, at(ordinal)});
    }

    // The answer request of the question, as the tutor received it.
    std::optional<Captured> captured(const std::string& question) {
        // The request is made on another thread after ask() has returned, so the server's list is
        // polled for up to 10 s.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            for (const auto& request : tutor_server_.requests()) {
                if (request.method != "POST") continue;
                const auto body = request.json();
                const auto& messages = body["messages"];
                // The system message is at index 0 and the user message at 1; a shorter list would
                // have no user message to look in.
                if (messages.size() < 2) continue;
                const std::string user = messages[1]["content"].get<std::string>();
                // The first request whose user message contains the question wins, in the order
                // they arrived. Within one test a question must therefore not be part of an
                // earlier one, or the earlier request is returned. A topic listing sent ahead of
                // the answer carries page text instead and is passed over.
                if (user.find(question) == std::string::npos) continue;
                return Captured{messages[0]["content"].get<std::string>(), user};
            }
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }

    // Starts the answer and returns as soon as its request has reached the server, without waiting
    // for the reply. It uses EXPECT because ASSERT cannot return from a function with a value;
    // after a failure the caller gets empty strings, on which the checks for expected text fail
    // too.
    Captured answer_for(const std::string& question, std::size_t ordinal = 3) {
        auto started = ask(question, ordinal);
        EXPECT_TRUE(started) << started.error().display();
        auto got = captured(question);
        EXPECT_TRUE(got) << question;
        return got.value_or(Captured{});
    }

    static bool has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

    // The machine answering `turn` at page 3, narration resuming as it is, as
    // after the learner let go of the talk key; then the question's final
    // transcript arrives.
    void asked_through_the_tick(const std::string& question, std::uint64_t turn) {
        auto& m = probe().machine();
        // A fresh machine drops whatever state the opened session or an earlier turn in the same
        // test left behind.
        m = session::machine::Machine{};
        m.state = states::Answering{};
        m.turn = turn;
        m.position = at(3);
        probe().active_book() = book_;
        probe().page_preparing() = true;
        // This only queues the transcript; the answer starts when the caller ticks. The turn is
        // the one just given to the machine, so the transcript belongs to the turn being answered.
        probe().send(worker_msgs::TranscriptFinal{question, turn});
    }

    // Compares the whole state text, so "Paused" would not match "Paused(Narration)".
    static bool shows_state(const std::vector<UiEvent>& events, std::string_view state) {
        for (const auto& e : events)
            if (const auto* s = std::get_if<UiEvent::State>(&e.value); s && s->text == state) return true;
        return false;
    }

    // Clips queued on any lane so far: the mixer numbers clips from 1 with
    // one counter for all lanes, so a silent clip on the cue lane tells.
    std::uint64_t clips_queued() {
        auto& mixer = probe().mixer();
        const float silence[1] = {0.0f};
        auto seq = mixer.play(audio::kCueLane, 0, false, silence, mixer.sample_rate());
        EXPECT_TRUE(seq) << seq.error().display();
        // Each call uses up a clip number itself, and probes_ counts those. With nothing queued
        // the first call gets number 1 and returns 1 - 1 = 0; if two sentences follow, the next
        // call gets 4 and returns 4 - 2 = 2.
        return seq.value_or(0) - ++probes_;
    }

    // Optional because the probe holds a reference, and there is no runtime to refer to when the
    // fixture is constructed.
    std::optional<AnswerStartProbe> probe_;
    std::int64_t book_ = 0;
    std::vector<std::int64_t> page_ids_;
    std::uint64_t probes_ = 0;
};

// All questions but the last are about page 3, which has a script and notes, so the wording alone
// decides the word budget and which of the two goes into the system prompt.
TEST_F(AnswerStartTest, BudgetsAndTeachingMaterialFollowTheWording) {
    // A request for depth gets the largest budget here and the saved script in place of the notes.
    const auto deeper = answer_for("can you go deeper, I'm still confused");
    EXPECT_TRUE(has(deeper.system, "180 words")) << deeper.system;
    EXPECT_TRUE(has(deeper.system, "<saved_explanation>Saved osmosis lesson.</saved_explanation>"));
    EXPECT_FALSE(has(deeper.system, "teaching_notes"));

    // A question about source wording gets neither script nor notes, though the page has both.
    const auto exact = answer_for("what is the exact wording of the definition?");
    EXPECT_TRUE(has(exact.system, "120 words")) << exact.system;
    EXPECT_TRUE(has(exact.system, "The learner requests a definition or source wording"));
    EXPECT_FALSE(has(exact.system, "teaching_notes"));

    // A plain question gets the smallest budget here, and the notes instead of the script.
    const auto plain = answer_for("what is osmosis?");
    EXPECT_TRUE(has(plain.system, "80 words")) << plain.system;
    EXPECT_TRUE(has(plain.system, "<teaching_notes>Osmosis notes.</teaching_notes>"));
    EXPECT_EQ(probe().current_question(), "what is osmosis?");

    // Page 4 has notes but no script: a depth request adds neither.
    const auto no_script = answer_for("explain more about the heart", 4);
    EXPECT_FALSE(has(no_script.system, "saved_explanation"));
    EXPECT_FALSE(has(no_script.system, "teaching_notes"));
}

TEST_F(AnswerStartTest, PriorKnowledgeOffersAndRecentAnswer) {
    const auto know = answer_for("I know about diffusion, what comes next?");
    EXPECT_TRUE(has(know.system, "Respect the learner's request"));
    // The chapter's pages were listed for topics before the answer.
    bool listed = false;
    // No waiting is needed: the listing is sent before the answer request, and answer_for has
    // already seen the latter.
    for (const auto& request : tutor_server_.requests())
        if (has(request.body, "[PDF page 2] Chapter 2. Diffusion")) listed = true;
    EXPECT_TRUE(listed);
    EXPECT_TRUE(has(know.system, "chapter topic inventory"));

    // Saying that the page is known, without asking for anything, still brings the inventory but
    // not the line about respecting a request.
    const auto already = answer_for("I already know this");
    EXPECT_FALSE(has(already.system, "Respect the learner's request"));
    EXPECT_TRUE(has(already.system, "chapter topic inventory"));

    // 5000 characters go in and 4000 must come out between the tags. The search for a run of 4001
    // shows that no longer piece got into the message.
    probe().answer_text() = std::string(5000, 'q');
    const std::string offer = "Yes, please explain the topics you just offered.";
    const auto accepted = answer_for(offer);
    EXPECT_TRUE(has(accepted.system, "The learner accepted your previous offer."));
    EXPECT_TRUE(has(accepted.user, "<recent_answer>" + std::string(4000, 'q') + "</recent_answer>"));
    EXPECT_FALSE(has(accepted.user, std::string(4001, 'q')));
    EXPECT_TRUE(has(accepted.user, "Their current question remains authoritative: " + offer));
    // Starting the answer empties the text of the previous one. Sentences of the new answer wait
    // in the worker channel, and as nothing ticks in this test, the text stays empty.
    EXPECT_TRUE(probe().answer_text().empty());

    // The same words with a small first letter and no full stop count as an ordinary question, so
    // the acceptance is not recognised.
    const auto lower = answer_for("yes, please explain the topics you just offered");
    EXPECT_FALSE(has(lower.system, "accepted your previous offer"));
    EXPECT_FALSE(has(lower.user, "<recent_answer>"));

    // Single letters in the transcript are joined for the tutor: "c a t" becomes "cat".
    const auto spelled = answer_for("how do you spell c a t");
    EXPECT_TRUE(has(spelled.user, "spelled letter by letter in the student's transcript: cat."));
}

TEST_F(AnswerStartTest, DiagramRequests) {
    // The heart has a built-in diagram, so the prompt says that one is already supplied and does
    // not demand another from the tutor.
    const auto heart = answer_for("Can you draw the heart?", 4);
    EXPECT_TRUE(has(heart.system, "A labelled reference diagram has already been supplied"));
    EXPECT_FALSE(has(heart.system, "You MUST include one valid final @@DIAGRAM"));
    // The worker shows the built-in diagram while the tutor thinks.
    bool shown = false;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // Messages of other kinds are taken and dropped until a diagram naming the heart turns up or
    // the 5 s are over.
    while (!shown && std::chrono::steady_clock::now() < deadline) {
        auto message = probe().next_message(50ms);
        if (!message) continue;
        if (auto* ui = std::get_if<worker_msgs::Ui>(&*message))
            if (auto* diagram = std::get_if<UiEvent::Diagram>(&ui->event.value))
                shown = diagram->spec.dump().find("\"heart\"") != std::string::npos;
    }
    EXPECT_TRUE(shown);

    // No built-in diagram serves this topic, so the tutor itself is told to deliver the
    // specification.
    const auto cycle = answer_for("draw the water cycle");
    EXPECT_TRUE(has(cycle.system, "You MUST include one valid final @@DIAGRAM JSON specification"));
}

TEST_F(AnswerStartTest, RefusalsLeaveNoJob) {
    // Each refusal must come back from execute() itself, before a job is registered or the
    // question is stored.
    probe().study_style() = runtime::controller::kNoStudyStyle;
    auto none = ask("what is osmosis?");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().display(), "no narration mode selected");
    EXPECT_EQ(probe().job_flags().size(), 0u);

    // The style is valid again, so the next two refusals come from the page and the book.
    probe().study_style() = kDetailed;
    auto missing = runtime_->execute(effects::Answer{{"what?", answer::Intent::Other}, kTurn, {book_, 999999, 999999, 0}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(), "current page missing");
    auto no_book = runtime_->execute(effects::Answer{{"what?", answer::Intent::Other}, kTurn, {999999, 1, 1, 0}});
    ASSERT_FALSE(no_book);
    EXPECT_EQ(no_book.error().display(), "active book missing");
    EXPECT_EQ(probe().job_flags().size(), 0u);
    EXPECT_TRUE(probe().current_question().empty());
}

TEST_F(AnswerStartTest, AnAnswerIsSpokenAndRecorded) {
    // The reply is queued before the question is asked, so it is there when the request arrives.
    tutor_server_.push(llmtest::Reply::pieces({"Osmosis moves water. ", "It crosses a membrane."}));
    ASSERT_TRUE(ask("what is osmosis?"));
    // The flag is registered by the time ask() returns, which is what lets a cancel right after
    // the start find the job.
    EXPECT_EQ(probe().job_flags().size(), 1u);
    std::vector<std::string> sentences;
    bool spoken = false;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // Reads until AnswerSpoken. Other events set spoken back to false and the loop goes on, so the
    // flag ends up true just for that event.
    while (!spoken && std::chrono::steady_clock::now() < deadline) {
        auto message = probe().next_message(50ms);
        if (!message) continue;
        if (auto* text = std::get_if<worker_msgs::AnswerText>(&*message)) sentences.push_back(text->text);
        if (auto* event = std::get_if<worker_msgs::Event>(&*message))
            spoken = std::holds_alternative<events::AnswerSpoken>(event->event);
    }
    EXPECT_TRUE(spoken);
    EXPECT_FALSE(sentences.empty());
}

TEST_F(AnswerStartTest, TheGuardEndsASilentTutorUnlessCancelledFirst) {
    // A short unit brings the time-out well inside the 10 s loop below; answer_timeout(0) is 30 s.
    probe().answer_time_unit() = 300ms;
    auto gate = std::make_shared<llmtest::Gate>();
    // The stream opens but sends nothing until the gate does, so the guard has to end the turn.
    tutor_server_.push(llmtest::Reply::stream().wait(gate));
    ASSERT_TRUE(ask("what is osmosis?"));
    std::optional<std::string> error;
    bool aborted = false;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // The loop stops at AnswerAborted, so the error is caught only if it was sent first. The order
    // matters to the learner's screen as well: the reason comes before the turn ends.
    while (!aborted && std::chrono::steady_clock::now() < deadline) {
        auto message = probe().next_message(50ms);
        if (!message) continue;
        if (auto* ui = std::get_if<worker_msgs::Ui>(&*message))
            if (auto* e = std::get_if<UiEvent::Error>(&ui->event.value)) error = e->text;
        if (auto* event = std::get_if<worker_msgs::Event>(&*message))
            aborted = std::holds_alternative<events::AnswerAborted>(event->event);
    }
    EXPECT_TRUE(aborted);
    EXPECT_EQ(error, "The tutor connection took too long. Narration is paused; please try again.");
    // Releases the held reply so the server and the worker are not left waiting on it.
    gate->open();

    // Cancelled before the time-out: neither is sent.
    auto second = std::make_shared<llmtest::Gate>();
    tutor_server_.push(llmtest::Reply::stream().wait(second));
    ASSERT_TRUE(runtime_->execute(effects::Answer{{"what is a membrane?", answer::Intent::Other}, kTurn + 1, at(3)}));
    ASSERT_TRUE(runtime_->execute(effects::CancelAnswer{kTurn + 1}));
    // One second is more than three of the 300 ms units, so a guard that had missed the cancel
    // would have reported by then.
    const auto quiet_until = std::chrono::steady_clock::now() + 1s;
    while (std::chrono::steady_clock::now() < quiet_until) {
        auto message = probe().next_message(50ms);
        if (!message) continue;
        if (auto* ui = std::get_if<worker_msgs::Ui>(&*message))
            EXPECT_FALSE(std::holds_alternative<UiEvent::Error>(ui->event.value));
        if (auto* event = std::get_if<worker_msgs::Event>(&*message)) {
            EXPECT_FALSE(std::holds_alternative<events::AnswerAborted>(event->event));
            EXPECT_FALSE(std::holds_alternative<events::AnswerSpoken>(event->event));
        }
    }
    second->open();
}

// --- Through the tick ------------------------------------------------------------

TEST_F(AnswerStartTest, AnAnsweredQuestionIsSpokenShownAndNarrationGoesOnAfterTheSettle) {
    tutor_server_.push(llmtest::Reply::pieces({"Osmosis moves water. ", "It crosses a membrane."}));
    // The count before the turn; only the difference is checked later, so earlier clips do not
    // matter.
    const std::uint64_t clips_before = clips_queued();
    asked_through_the_tick("what is osmosis?", kTurn);

    const auto seen = tick_until_with_states([](const auto& s) { return shows_state(s, "Narrating"); }, 30s);
    ASSERT_TRUE(shows_state(seen, "Narrating"));
    EXPECT_EQ(only<UiEvent::TranscriptFinal>(seen),
              (std::vector<UiEvent::TranscriptFinal>{{kTurn, "what is osmosis?"}}));
    const std::vector<UiEvent::AnswerChunk> chunks = only<UiEvent::AnswerChunk>(seen);
    // One chunk per sentence, without the space that ended the first piece. The kept answer text
    // joins them with a single space again.
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].text, "Osmosis moves water.");
    EXPECT_EQ(chunks[1].text, "It crosses a membrane.");
    EXPECT_TRUE(only<UiEvent::Error>(seen).empty());
    EXPECT_EQ(probe().answer_text(), "Osmosis moves water. It crosses a membrane.");
    // Both sentences went to the mixer, and the exchange was kept once heard.
    EXPECT_GE(clips_queued() - clips_before, 2u);
    const auto exchanges = probe().exchanges().exchanges();
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_EQ(exchanges[0].question, "what is osmosis?");
    // A finished turn leaves no flag behind.
    EXPECT_FALSE(probe().job_flags().find(kTurn));

    // Talking waits for the settle timer, then is allowed again.
    EXPECT_FALSE(runtime_->talk_allowed());
    tick_until_with_states([&](const auto&) { return runtime_->talk_allowed(); }, 5s);
    EXPECT_TRUE(runtime_->talk_allowed());
    EXPECT_TRUE(std::holds_alternative<states::Narrating>(probe().machine().state));
}

TEST_F(AnswerStartTest, ASilentTutorEndsTheTurnThroughTheTickUnlessCancelledFirst) {
    probe().answer_time_unit() = 300ms;
    auto gate = std::make_shared<llmtest::Gate>();
    tutor_server_.push(llmtest::Reply::stream().wait(gate));
    asked_through_the_tick("what is osmosis?", kTurn);

    // Ticking stops at the first error, and the state that follows it must already be among the
    // events collected, as the last one.
    auto seen = tick_until_with_states([](const auto& s) { return !only<UiEvent::Error>(s).empty(); }, 10s);
    const UiEvent::Error too_long{"The tutor connection took too long. Narration is paused; please try again."};
    EXPECT_EQ(only<UiEvent::Error>(seen), std::vector<UiEvent::Error>{too_long});
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), UiEvent{UiEvent::State{"Paused(Narration)"}});
    EXPECT_FALSE(probe().job_flags().find(kTurn));
    gate->open();

    // Paused while the tutor is still silent: the turn is cancelled before
    // the time-out, which then reports nothing.
    auto second = std::make_shared<llmtest::Gate>();
    tutor_server_.push(llmtest::Reply::stream().wait(second));
    asked_through_the_tick("what is a membrane?", kTurn + 1);
    seen = tick_until_with_states([](const auto& s) { return !only<UiEvent::TranscriptFinal>(s).empty(); }, 5s);
    ASSERT_EQ(only<UiEvent::TranscriptFinal>(seen).size(), 1u);
    // The transcript event alone does not prove that a job is running; the flag does, and without
    // it the pause would have nothing to cancel.
    ASSERT_TRUE(probe().job_flags().find(kTurn + 1));
    ASSERT_TRUE(runtime_->pause());
    // The condition is never met, so this ticks for the full second, past the 300 ms unit, and
    // collects anything that arrives late.
    seen = tick_until_with_states([](const auto&) { return false; }, 1s);
    EXPECT_TRUE(only<UiEvent::Error>(seen).empty());
    EXPECT_TRUE(only<UiEvent::AnswerChunk>(seen).empty());
    EXPECT_TRUE(std::holds_alternative<states::Paused>(probe().machine().state));
    second->open();
}

}  // namespace answer_start_test
