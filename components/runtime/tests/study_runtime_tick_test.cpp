// The session's tick on real parts: a library file with a book of two
// chapters, a private PulseAudio server whose null sink is the output, the
// stand-in voice and recogniser through the real ONNX Runtime and
// sherpa-onnx, and a loopback tutor. Workers' messages are sent on the
// session's own sender; narration plays stand-in audio cached in the
// session's audio folder through the mixer's narration lane.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "audio/lanes.h"
#include "audio/mixer.h"
#include "fixtures/pulse_server.h"
#include "llmtest/chat_server.h"
#include "models/model_dir.h"
#include "runtime/controller/last_transcript.h"
#include "runtime/controller/study_runtime.h"
#include "runtime/controller/ui_event_json.h"
#include "runtime/tests/support/opened_runtime.h"
#include "runtime/tests/support/runtime_rig.h"
#include "runtime/tests/support/session_probe.h"
#include "store/tests/store_test_util.h"
#include "stt/tests/fixtures.h"

namespace study_runtime_tick_test {

using namespace std::chrono_literals;
using answer::prompts::Mode;
using runtime::controller::RuntimeConfig;
using runtime::controller::SessionProbe;
using runtime::controller::StudyRuntime;
using runtime::controller::UiEvent;
namespace events = session::machine::events;
namespace states = session::machine::states;
using runtime::testing::only;
namespace worker_msgs = runtime::controller::worker_msgs;

const std::vector<std::string> kPages = {
    "Contents. Preface. About this book.",
    "How to use this book.",
    "Chapter 1. Roots. Plants drink water through their roots.",
    "Roots hold the soil and store food for the plant.",
    "Water moves up the stem in thin tubes called xylem.",
    "Chapter 2. Leaves. Leaves make food from light, water and air.",
    "The leaf loses water through small pores.",
    "Light gives the leaf the energy it needs.",
};

const std::string kOffer =
    "Would you like a quick five question check before moving on? Hold to say yes, or say no to skip ahead.";

constexpr std::uint8_t kDetailedStyle = 2;

UiEvent state(std::string text) { return UiEvent::State{std::move(text)}; }
const UiEvent kBackgroundPaused = UiEvent::Progress{"Study preparation paused", false};
const UiEvent kProgressCleared = UiEvent::Progress{"", false};

class TickTest : public runtime::testing::ProbedRuntimeTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ProbedRuntimeTest::SetUp());
        book_ = import("plants", kPages, {{"chapter", "Roots", 3, 5}, {"chapter", "Leaves", 6, 8}}, "Plants");
        pages_ = store().pages(book_).value();
        ASSERT_NO_FATAL_FAILURE(open_probed_runtime());
    }

    const store::PageRecord& page(std::int64_t ordinal) { return pages_.at(static_cast<std::size_t>(ordinal - 1)); }

    // The machine narrating (or in `s`) at the page's first sentence, turn
    // `turn`, no timer pending.
    void at(session::machine::State s, std::int64_t ordinal = 4, std::uint64_t turn = 5) {
        auto& m = probe().machine();
        m = session::machine::Machine{};
        m.state = s;
        m.turn = turn;
        m.position = session::types::Position{book_, page(ordinal).id, page(ordinal).id, 0};
        probe().active_book() = book_;
    }

    std::vector<UiEvent> tick() {
        auto events = runtime_->tick();
        EXPECT_TRUE(events) << events.error().display();
        return events.value_or(std::vector<UiEvent>{});
    }

    // A page script in the detailed style whose sentences all have 0.1 s of
    // cached audio, except those listed in `missing`.
    void prepared_page(std::int64_t ordinal, const std::vector<std::string>& sentences,
                       const std::vector<std::size_t>& missing = {}) {
        probe().save_script(page(ordinal), Mode::Detailed, sentences);
        for (std::size_t i = 0; i < sentences.size(); ++i) {
            if (std::find(missing.begin(), missing.end(), i) != missing.end()) continue;
            ASSERT_TRUE(probe().cache_sentence(book_, page(ordinal), Mode::Detailed, i, sentences[i],
                                               runtime::testing::level_audio(tts::kSampleRate / 10, 0.05f)));
        }
    }

    std::int64_t book_ = 0;
    std::vector<store::PageRecord> pages_;
};

// --- Worker messages ---------------------------------------------------------------

TEST_F(TickTest, StaleMessagesAddNothingToTheState) {
    EXPECT_EQ(tick(), std::vector<UiEvent>{state("Idle")});

    at(states::Answering{}, 4, 5);
    const std::uint64_t session = probe().narration_session();
    probe().send(worker_msgs::AnswerText{"An earlier turn.", book_, session, 4});
    probe().send(worker_msgs::AnswerText{"Another book.", book_ + 1, session, 5});
    probe().send(worker_msgs::AnswerText{"An older session.", book_, session - 1, 5});
    probe().send(worker_msgs::AnswerNote{"a note of another turn", book_, session, 6});
    probe().send(worker_msgs::Ui{UiEvent::Notice{"for another book"}, book_ + 1});
    probe().send(worker_msgs::Event{events::Pause{}, book_, session + 1});
    probe().send(worker_msgs::PageFailed{"late", book_, session + 1});
    probe().send(worker_msgs::TranscriptPartial{"while answering", 5});
    probe().send(worker_msgs::TranscriptionFailed{"an earlier turn", 4});
    probe().send(worker_msgs::CueFinished{session, probe().generation() + 1});
    EXPECT_EQ(tick(), std::vector<UiEvent>{state("Answering")});

    // The current turn's sentences build the answer text.
    probe().send(worker_msgs::AnswerText{"Roots drink.", book_, session, 5});
    probe().send(worker_msgs::AnswerText{"Leaves breathe.", book_, session, 5});
    probe().send(worker_msgs::AnswerNote{"xylem carries water", book_, session, 5});
    probe().send(worker_msgs::UiAlways{UiEvent::Notice{"for every book"}});
    EXPECT_EQ(tick(), (std::vector<UiEvent>{UiEvent::AnswerChunk{"Roots drink."}, UiEvent::AnswerChunk{"Leaves breathe."},
                                            UiEvent::SaveSpokenNote{"xylem carries water"},
                                            UiEvent::Notice{"for every book"}, state("Answering")}));
    EXPECT_EQ(probe().answer_text(), "Roots drink. Leaves breathe.");

    // Once the state has left Answering the same turn's text is dropped.
    at(states::Narrating{}, 4, 5);
    probe().send(worker_msgs::AnswerText{"Too late.", book_, session, 5});
    EXPECT_EQ(tick(), std::vector<UiEvent>{state("Narrating")});
    EXPECT_EQ(probe().answer_text(), "Roots drink. Leaves breathe.");
}

TEST_F(TickTest, AnEndedAnswerLeavesTheJobFlagsAndPreparedPagesMoveTheMachine) {
    at(states::Answering{}, 4, 5);
    probe().page_preparing() = true;  // narration resumes as it is
    probe().job_flags().put(5, std::make_shared<std::atomic<bool>>(false));
    probe().job_flags().put(6, std::make_shared<std::atomic<bool>>(false));
    probe().send(worker_msgs::Event{events::AnswerSpoken{5}, book_, probe().narration_session()});
    EXPECT_EQ(tick(), std::vector<UiEvent>{state("Narrating")});
    EXPECT_FALSE(probe().job_flags().find(5));
    EXPECT_TRUE(probe().job_flags().find(6));

    at(states::Generating{}, 4, 5);
    probe().machine().position.reset();
    probe().send(worker_msgs::PagePrepared{book_, probe().narration_session(), 7, 2});
    // The machine starts narration at the prepared position, which needs a
    // study style.
    auto ticked = runtime_->tick();
    ASSERT_FALSE(ticked);
    EXPECT_EQ(ticked.error().display(), "no narration mode selected");
    EXPECT_EQ(probe().reading_position(), (runtime::controller::ReadingPosition{7, 2}));
    EXPECT_TRUE(std::holds_alternative<states::Narrating>(probe().machine().state));
}

// The notices of skipped pages, without those of the chapters narration
// moves into after them.
static std::vector<UiEvent::Notice> skip_notices(const std::vector<UiEvent>& events) {
    std::vector<UiEvent::Notice> notices;
    for (const UiEvent& e : events)
        if (const auto* notice = std::get_if<UiEvent::Notice>(&e.value);
            notice && !notice->text.starts_with("That chapter is complete."))
            notices.push_back(*notice);
    return notices;
}

TEST_F(TickTest, AFailedPageIsSkippedInWordsAndSeveralInARowPause) {
    at(states::Narrating{});
    probe().study_style() = kDetailedStyle;
    const std::uint64_t session = probe().narration_session();
    probe().page_preparing() = true;
    probe().send(worker_msgs::PageFailed{std::nullopt, book_, session, 5});
    EXPECT_EQ(tick(), (std::vector<UiEvent>{kProgressCleared, state("Narrating")}));
    EXPECT_FALSE(probe().page_preparing());

    // Pages 6 and 7 fail too: the third failure in a row pauses there. The
    // skips start real preparations of pages 6 and 7; while their scripts'
    // claims are held here they wait before asking the tutor, so the only
    // reports the ticks see are the ones sent here.
    const std::string script_key(answer::prompts::style_id(Mode::Detailed));
    std::vector<runtime::narration::Claim> claims;
    for (const std::int64_t held : {6, 7}) claims.push_back(probe().narration().claim(page(held).id, script_key));
    probe().page_preparing() = true;
    probe().send(worker_msgs::PageFailed{"the tutor is away", book_, session, 5});
    probe().send(worker_msgs::PageFailed{
        "No readable study text was found on pages 6\u20136. Try another page while text recognition finishes.", book_,
        session, 6});
    probe().send(worker_msgs::PageFailed{"the tutor is away", book_, session, 7});
    const std::vector<UiEvent> seen = tick();
    EXPECT_EQ(skip_notices(seen),
              (std::vector<UiEvent::Notice>{
                  {"Page 5 couldn't be prepared: the tutor is away. Narration goes on after it."},
                  {"Page 6 couldn't be prepared: No readable study text was found on pages 6\u20136. "
                   "Try another page while text recognition finishes. Narration goes on after it."}}));
    EXPECT_EQ(only<UiEvent::Error>(seen),
              (std::vector<UiEvent::Error>{{"Pages 5\u20137 couldn't be prepared: the tutor is away. Narration is "
                                            "paused; Resume goes on from page 8."}}));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), state("Paused(Narration)"));
    EXPECT_EQ(probe().reading_position(), (runtime::controller::ReadingPosition{8, 0}));

    // A preparation that ends in failure while paused (a pause cancels it)
    // leaves the place as it is, for Resume.
    probe().send(worker_msgs::PageFailed{"cancelled", book_, session, 8});
    EXPECT_EQ(tick(), (std::vector<UiEvent>{kProgressCleared, state("Paused(Narration)")}));
    EXPECT_EQ(probe().reading_position(), (runtime::controller::ReadingPosition{8, 0}));
}

// --- Final transcripts ----------------------------------------------------------------

TEST_F(TickTest, FinalTranscriptsByTable) {
    struct Case {
        const char* text;
        bool offered;
        std::int64_t page;  // of the reading position
        std::vector<UiEvent> events;
        const char* error;  // of the tick, else null
    };
    const std::vector<Case> cases = {
        {"    ", false, 4,
         {UiEvent::TranscriptFinal{5, ""},
          UiEvent::Notice{"I couldn't hear a clear question. Narration is paused; hold the talk key and try again."},
          kBackgroundPaused, state("Paused(Narration)")},
         nullptr},
        {"please turn to page 12", false, 4,
         {UiEvent::TranscriptFinal{5, "please turn to page 12"}, UiEvent::NavCommand{"please turn to page 12"},
          state("Narrating")},
         nullptr},
        {"yes please", true, 4,
         {kBackgroundPaused, UiEvent::KnowledgeCheck{0, 3, 5, 6}, state("Paused(Narration)")}, nullptr},
        {"Yes please.", true, 7, {kBackgroundPaused, UiEvent::KnowledgeCheck{0, 6, 8, std::nullopt},
                                  state("Paused(Narration)")}, nullptr},
        {"yes please", true, 2,
         {UiEvent::Notice{"No chapter boundary was detected. Use Contents or Quiz me to choose a range."},
          state("Answering")},
         nullptr},
        {"skip it", true, 4, {kBackgroundPaused, UiEvent::NavCommand{"next chapter"}, state("Paused(Narration)")},
         nullptr},
        {"No thanks!", true, 4, {kBackgroundPaused, UiEvent::NavCommand{"next chapter"}, state("Paused(Narration)")},
         nullptr},
        // The offer is forgotten and the question answered.
        {"what is osmosis", true, 4, {UiEvent::TranscriptFinal{5, "what is osmosis"}, state("Answering")},
         "no narration mode selected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        at(states::Answering{}, c.page, 5);
        probe().page_preparing() = true;
        probe().knowledge_check_offered() = c.offered;
        probe().send(worker_msgs::TranscriptFinal{c.text, 5});
        std::vector<UiEvent> expected = c.events;
        for (auto& e : expected)
            if (auto* check = std::get_if<UiEvent::KnowledgeCheck>(&e.value)) check->book = book_;
        if (c.error) {
            auto failed = runtime_->tick();
            ASSERT_FALSE(failed);
            EXPECT_EQ(failed.error().display(), c.error);
        }
        // What was queued before an error comes with the next tick.
        EXPECT_EQ(tick(), expected);
        EXPECT_FALSE(probe().knowledge_check_offered());
    }
    const auto last = runtime::controller::LAST_TRANSCRIPT.load();
    EXPECT_EQ(last.turn, 5u);
    EXPECT_EQ(last.text, "what is osmosis");

    // A transcript of another turn is dropped.
    at(states::Answering{}, 4, 5);
    probe().send(worker_msgs::TranscriptFinal{"what is xylem", 4});
    EXPECT_EQ(tick(), std::vector<UiEvent>{state("Answering")});
}

TEST_F(TickTest, KnowingTheChapterPausesAndTheTutorOffersACheck) {
    at(states::Answering{}, 4, 5);
    const auto generation = probe().generation();
    probe().send(worker_msgs::TranscriptFinal{"  I KNOW this chapter!! ", 5});
    EXPECT_EQ(tick(), (std::vector<UiEvent>{kBackgroundPaused, UiEvent::Notice{kOffer}, state("Paused(Narration)")}));
    EXPECT_TRUE(probe().knowledge_check_offered());
    EXPECT_TRUE(probe().cue_playing());
    // Pause and the cue each raise it.
    EXPECT_EQ(probe().generation(), generation + 2);
    // The cue is spoken and reported; narration stays paused with the session.
    const auto seen = tick_until([&](const auto&) { return !probe().cue_playing(); }, 30s);
    EXPECT_FALSE(probe().cue_playing());
    EXPECT_TRUE(only<UiEvent::Error>(seen).empty());
}

TEST_F(TickTest, QuizAnswersAndTranscriptionFailures) {
    const std::uint64_t quiz_turn = runtime::controller::kFirstQuizTurn + 1;
    at(states::Narrating{}, 4, 5);
    probe().quiz_input() = true;
    probe().quiz_transcript_turn() = quiz_turn;
    probe().send(worker_msgs::TranscriptFinal{"  the   answer is  xylem ", quiz_turn});
    EXPECT_EQ(tick(), (std::vector<UiEvent>{UiEvent::QuizTranscript{"the answer is xylem"}, state("Narrating")}));
    EXPECT_FALSE(probe().quiz_transcript_turn());

    probe().quiz_hold_turn() = quiz_turn + 1;
    probe().send(worker_msgs::TranscriptionFailed{"no model", quiz_turn + 1});
    EXPECT_EQ(tick(), (std::vector<UiEvent>{UiEvent::QuizInputError{"Microphone transcription could not start: no model"},
                                            state("Narrating")}));
    EXPECT_FALSE(probe().quiz_hold_turn());

    probe().quiz_input() = false;
    at(states::Listening{}, 4, 5);
    probe().send(worker_msgs::TranscriptPartial{"what is", 5});
    probe().send(worker_msgs::TranscriptionFailed{"no model", 5});
    EXPECT_EQ(tick(), (std::vector<UiEvent>{UiEvent::TranscriptPartial{5, "what is"},
                                            UiEvent::Error{"Microphone transcription could not start: no model"},
                                            UiEvent::Error{"The study stopped because listening couldn't start."},
                                            state("Error(ModelMissing)")}));
}

// --- Narration progress and tail ------------------------------------------------------

TEST_F(TickTest, NarratedSentencesBecomePositionsAndAPageEndsOnce) {
    at(states::Narrating{}, 4);
    probe().study_style() = kDetailedStyle;
    const std::vector<std::string> sentences = {"Roots hold the soil.", "They store food.", "They drink water."};
    prepared_page(4, sentences);
    ASSERT_TRUE(probe().queue_page(book_, page(4), Mode::Detailed));

    std::vector<std::string> errors;
    auto seen = tick_until([](const auto& s) { return !only<UiEvent::PageDone>(s).empty(); }, 20s, &errors);
    std::vector<UiEvent::PageSentenceStarted> started = only<UiEvent::PageSentenceStarted>(seen);
    ASSERT_EQ(started.size(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(started[i], (UiEvent::PageSentenceStarted{book_, 4, i, sentences[i]}));
    EXPECT_EQ(only<UiEvent::PageDone>(seen), (std::vector<UiEvent::PageDone>{{book_, 4}}));
    EXPECT_TRUE(errors.empty()) << errors.front();
    // Narration moves on to page 5, whose script the tutor (without a reply
    // here) cannot write, nor those of pages 6 and 7 after it: each is
    // skipped in words, and the third in a row pauses narration.
    const UiEvent next_segment = UiEvent::Progress{"Preparing the next study segment’s audio…", true};
    EXPECT_NE(std::find(seen.begin(), seen.end(), next_segment), seen.end());
    EXPECT_EQ(probe().reading_position(), (runtime::controller::ReadingPosition{5, 0}));
    seen = tick_until([](const auto& s) { return !only<UiEvent::Error>(s).empty(); }, 60s, &errors);
    EXPECT_TRUE(errors.empty()) << errors.front();
    const std::vector<UiEvent::Notice> notices = skip_notices(seen);
    ASSERT_EQ(notices.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        const std::string opening = fmt::format("Page {} couldn't be prepared: ", 5 + i);
        EXPECT_TRUE(notices[i].text.starts_with(opening)) << notices[i].text;
        EXPECT_TRUE(notices[i].text.ends_with(". Narration goes on after it.")) << notices[i].text;
    }
    const std::vector<UiEvent::Error> failures = only<UiEvent::Error>(seen);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(failures[0].text.starts_with("Pages 5\u20137 couldn't be prepared: ")) << failures[0].text;
    EXPECT_TRUE(failures[0].text.ends_with(". Narration is paused; Resume goes on from page 8.")) << failures[0].text;
    EXPECT_EQ(probe().machine().state,
              session::machine::State(states::Paused{session::machine::PausedFrom::Narration}));
    EXPECT_EQ(probe().reading_position(), (runtime::controller::ReadingPosition{8, 0}));
    EXPECT_FALSE(probe().page_preparing());
    // Every start moved the reading position, and the library kept the last.
    auto saved = probe().with_store([&](store::Store& s) { return s.position(book_); });
    ASSERT_TRUE(saved && *saved);
    EXPECT_EQ((*saved)->page_ordinal, 4);
    EXPECT_EQ((*saved)->sentence_index, 2);
    EXPECT_EQ(probe().recent_sentences().size(), 3u);

    // The same page heard again in the same narration session is not done twice.
    at(states::Narrating{}, 4);
    probe().mixer().pause_narration(false);
    errors.clear();
    ASSERT_TRUE(probe().queue_page(book_, page(4), Mode::Detailed, 1));
    seen = tick_until([](const auto& s) { return only<UiEvent::PageSentenceStarted>(s).size() == 2; }, 20s, &errors);
    seen = tick_until([&](const auto&) { return probe().mixer().queued(audio::kNarrationLane) == 0; }, 5s, &errors);
    std::this_thread::sleep_for(300ms);
    auto after = tick_until([](const auto&) { return true; }, 1s, &errors);
    EXPECT_TRUE(only<UiEvent::PageDone>(after).empty());
    EXPECT_TRUE(only<UiEvent::PageDone>(seen).empty());
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// The session of a book whose page cannot be prepared goes on after it.
TEST_F(TickTest, APageThatCannotBePreparedIsSkippedAndNarrationGoesOn) {
    at(states::Narrating{}, 4);
    probe().study_style() = kDetailedStyle;
    prepared_page(4, {"Roots hold the soil."});
    prepared_page(6, {"Leaves make food.", "They need light."});
    ASSERT_TRUE(probe().queue_page(book_, page(4), Mode::Detailed));

    // The tutor has no reply for page 5's script.
    std::vector<std::string> errors;
    auto seen = tick_until(
        [](const auto& s) {
            auto started = only<UiEvent::PageSentenceStarted>(s);
            return !started.empty() && started.back().page == 6;
        },
        60s, &errors);
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_TRUE(only<UiEvent::Error>(seen).empty()) << only<UiEvent::Error>(seen).front().text;
    const std::vector<UiEvent::Notice> notices = skip_notices(seen);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].text.starts_with("Page 5 couldn't be prepared: ")) << notices[0].text;
    EXPECT_TRUE(notices[0].text.ends_with(". Narration goes on after it.")) << notices[0].text;
    // On a busy machine the tick that brings page 6's first sentence may
    // bring its second as well.
    auto started = only<UiEvent::PageSentenceStarted>(seen);
    ASSERT_GE(started.size(), 2u);
    started.resize(2);
    EXPECT_EQ(started, (std::vector<UiEvent::PageSentenceStarted>{{book_, 4, 0, "Roots hold the soil."},
                                                                   {book_, 6, 0, "Leaves make food."}}));
    EXPECT_EQ(only<UiEvent::PageDone>(seen), (std::vector<UiEvent::PageDone>{{book_, 4}}));
    EXPECT_TRUE(std::holds_alternative<states::Narrating>(probe().machine().state));
    EXPECT_GT(tutor_server_.requests().size(), 0u);
}

TEST_F(TickTest, RecentSentencesKeepSixteenAndSkipARepeat) {
    at(states::Narrating{}, 4);
    probe().machine().state = states::Idle{};  // positions are not saved
    std::vector<std::string> sentences;
    for (int i = 0; i < 18; ++i) sentences.push_back("Sentence number " + std::to_string(i) + ".");
    probe().save_script(page(5), Mode::Detailed, sentences);

    auto position = [&](std::int64_t page_id, std::uint32_t index) {
        return session::types::Position{book_, page_id, page(5).id, index};
    };
    runtime::narration::NarrationProgress progress;
    progress.started = {position(page(5).id, 0), position(page(5).id, 0)};
    for (std::uint32_t i = 1; i < 17; ++i) progress.started.push_back(position(page(5).id, i));
    // A page deleted meanwhile is page 0.
    progress.started.push_back(position(987654, 17));

    // Without a study style nothing is remembered and the text is empty.
    ASSERT_TRUE(probe().note_progress({{position(page(5).id, 3)}, {}, false}));
    EXPECT_TRUE(probe().recent_sentences().empty());
    probe().study_style() = kDetailedStyle;
    auto stalled = probe().note_progress(progress);
    ASSERT_TRUE(stalled);
    EXPECT_FALSE(*stalled);

    const auto events = only<UiEvent::PageSentenceStarted>(tick());
    ASSERT_EQ(events.size(), 20u);
    EXPECT_EQ(events[0], (UiEvent::PageSentenceStarted{book_, 5, 3, ""}));
    EXPECT_EQ(events[1], events[2]);  // both reports shown
    EXPECT_EQ(events.back(), (UiEvent::PageSentenceStarted{book_, 0, 17, "Sentence number 17."}));
    const auto& recent = probe().recent_sentences();
    ASSERT_EQ(recent.size(), 16u);
    // 18 distinct sentences were heard: the first two went out.
    EXPECT_EQ(recent.front().text, "Sentence number 2.");
    EXPECT_EQ(recent.back().text, "Sentence number 17.");
}

TEST_F(TickTest, TheWaitingLineIsShownOnceAndWithdrawnOnce) {
    at(states::Narrating{}, 6);
    probe().study_style() = kDetailedStyle;
    const std::vector<std::string> sentences = {"Leaves make food.", "They need light."};
    prepared_page(6, sentences, {1});
    ASSERT_TRUE(probe().queue_page(book_, page(6), Mode::Detailed));

    const UiEvent waiting = UiEvent::Progress{"Preparing the next spoken sentence…", true};
    auto seen = tick_until([&](const auto& s) { return !s.empty() && s.back() == waiting; }, 10s);
    // The lane stays dry a while: the line is not sent again.
    seen = tick_until([](const auto&) { return false; }, 400ms);
    EXPECT_TRUE(seen.empty());

    ASSERT_TRUE(probe().cache_sentence(book_, page(6), Mode::Detailed, 1, sentences[1],
                                       runtime::testing::level_audio(tts::kSampleRate / 10, 0.05f)));
    std::vector<std::string> errors;
    seen = tick_until([](const auto& s) { return !only<UiEvent::PageDone>(s).empty(); }, 10s, &errors);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), kProgressCleared);
    // The only other line is narration moving on to page 7, which is not prepared yet.
    EXPECT_EQ(only<UiEvent::Progress>(seen),
              (std::vector<UiEvent::Progress>{{"", false}, {"Preparing the next study segment’s audio…", true}}));
    EXPECT_EQ(only<UiEvent::PageSentenceStarted>(seen).size(), 1u);
}

TEST_F(TickTest, ALatePageFailsButPausedTimeDoesNotCount) {
    auto clock = std::make_shared<runtime::testing::ManualClock>();
    probe().use_narration_clock(clock);
    at(states::Paused{session::machine::PausedFrom::Narration}, 6);
    probe().study_style() = kDetailedStyle;
    prepared_page(6, {"Leaves make food.", "They need light."}, {0, 1});
    ASSERT_EQ(probe().queue_page(book_, page(6), Mode::Detailed).value(), 0u);

    clock->advance(80s);
    EXPECT_EQ(tick(), std::vector<UiEvent>{state("Paused(Narration)")});
    probe().machine().state = states::Narrating{};
    clock->advance(60s);
    const UiEvent waiting = UiEvent::Progress{"Preparing the next spoken sentence…", true};
    EXPECT_EQ(tick(), (std::vector<UiEvent>{waiting, state("Narrating")}));

    clock->advance(20s);
    EXPECT_EQ(tick(), (std::vector<UiEvent>{kProgressCleared,
                                            UiEvent::Error{"Page 6 couldn't be prepared in time. Tap Retry to try again."},
                                            UiEvent::Error{"The study stopped because a page couldn't be prepared."},
                                            state("Error(PreparationFailed)")}));
    EXPECT_FALSE(probe().narration().has_tail());
}

TEST_F(TickTest, ADryLaneIsReportedOnlyWhenNothingIsComing) {
    for (const bool preparing : {true, false}) {
        SCOPED_TRACE(preparing ? "a page is being prepared" : "nothing is coming");
        at(states::Narrating{}, 4);
        probe().page_preparing() = preparing;
        auto& mixer = probe().mixer();
        mixer.set_expecting(audio::kNarrationLane, true);
        ASSERT_TRUE(mixer.play(audio::kNarrationLane, 0, false,
                               runtime::testing::level_audio(mixer.sample_rate() / 20, 0.05f), mixer.sample_rate()));
        ASSERT_TRUE(mixer.wait_idle(audio::kNarrationLane));
        std::this_thread::sleep_for(100ms);
        std::vector<UiEvent> expected;
        if (!preparing)
            expected.push_back(
                UiEvent::Notice{"Narration is waiting for audio. Try resuming or selecting the passage again."});
        expected.push_back(state("Narrating"));
        EXPECT_EQ(tick(), expected);
        mixer.set_expecting(audio::kNarrationLane, false);
        (void)tick();
    }
}

TEST_F(TickTest, ALaneThatRanDryBeforeTheNextPageWasQueuedIsNoStall) {
    // A tick that finds the lane dry goes on to queue the next page; a slow
    // tick may let that page's short sentences play out before it looks at
    // the lane again. Their ends are still to be collected: narration is
    // going on, not waiting.
    at(states::Narrating{}, 6);
    probe().study_style() = kDetailedStyle;
    prepared_page(6, {"Leaves make food.", "They need light."});
    auto& mixer = probe().mixer();
    mixer.set_expecting(audio::kNarrationLane, true);
    ASSERT_EQ(probe().queue_page(book_, page(6), Mode::Detailed).value(), 2u);
    ASSERT_FALSE(probe().narration().has_tail());
    ASSERT_TRUE(mixer.wait_idle(audio::kNarrationLane));
    ASSERT_EQ(mixer.queued(audio::kNarrationLane), 0u);

    ASSERT_TRUE(probe().report_stall());
    EXPECT_TRUE(probe().ui_events().empty()) << runtime::controller::ui_events_json(probe().ui_events());
    // The page's end is still heard of, and narration moves on from it.
    const auto seen = tick_until([](const auto& s) { return !only<UiEvent::PageDone>(s).empty(); }, 10s);
    EXPECT_EQ(only<UiEvent::PageDone>(seen), (std::vector<UiEvent::PageDone>{{book_, 6}}));
    EXPECT_EQ(only<UiEvent::Notice>(seen), std::vector<UiEvent::Notice>{});
}

// --- Tutor cues ---------------------------------------------------------------------------

TEST_F(TickTest, OnlyTheLatestCueReleasesNarration) {
    at(states::Narrating{}, 4);
    auto& mixer = probe().mixer();
    const auto generation = probe().generation();
    ASSERT_TRUE(probe().speak_tutor_cue("That chapter is complete."));
    const auto first_flag = probe().narration_cancel();
    ASSERT_TRUE(probe().speak_tutor_cue("Next, the leaves."));
    EXPECT_TRUE(first_flag->load());
    EXPECT_EQ(probe().generation(), generation + 2);
    // Narration waits under the cue.
    ASSERT_TRUE(mixer.play(audio::kNarrationLane, 0, false, runtime::testing::level_audio(mixer.sample_rate() / 20, 0.05f),
                           mixer.sample_rate()));

    // One report comes, the second cue's, once the answer lane has drained.
    std::vector<worker_msgs::CueFinished> reports;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (reports.empty() && std::chrono::steady_clock::now() < deadline)
        if (auto m = probe().next_message(50ms))
            if (auto* cue = std::get_if<worker_msgs::CueFinished>(&*m)) reports.push_back(*cue);
    while (auto m = probe().next_message(300ms))
        if (auto* cue = std::get_if<worker_msgs::CueFinished>(&*m)) reports.push_back(*cue);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].generation, generation + 2);
    EXPECT_EQ(mixer.queued(audio::kAnswerLane), 0u);

    // The first cue's report, had it come, would be ignored.
    probe().send(worker_msgs::CueFinished{probe().narration_session(), generation + 1});
    EXPECT_EQ(tick(), (std::vector<UiEvent>{UiEvent::Notice{"That chapter is complete."},
                                            UiEvent::Notice{"Next, the leaves."}, state("Narrating")}));
    EXPECT_TRUE(probe().cue_playing());
    EXPECT_EQ(mixer.queued(audio::kNarrationLane), 1u);

    probe().send(reports[0]);
    EXPECT_EQ(tick(), std::vector<UiEvent>{state("Narrating")});
    EXPECT_FALSE(probe().cue_playing());
    tick_until([&](const auto&) { return mixer.queued(audio::kNarrationLane) == 0; }, 3s);
    EXPECT_EQ(mixer.queued(audio::kNarrationLane), 0u);
}

TEST_F(TickTest, ACancellingEventDuringACueKeepsNarrationHeld) {
    at(states::Narrating{}, 4);
    auto& mixer = probe().mixer();
    ASSERT_TRUE(probe().speak_tutor_cue("That chapter is complete."));
    ASSERT_TRUE(mixer.play(audio::kNarrationLane, 0, false, runtime::testing::level_audio(mixer.sample_rate() / 20, 0.05f),
                           mixer.sample_rate()));
    // A talk press the machine does not take (a timer is pending) still
    // ends the cue's claim on narration.
    probe().machine().timer = 5;
    ASSERT_TRUE(runtime_->hold_down());
    EXPECT_FALSE(probe().cue_playing());

    // The cue is heard to its end and reported; the report releases nothing.
    std::optional<worker_msgs::CueFinished> report;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!report && std::chrono::steady_clock::now() < deadline)
        if (auto m = probe().next_message(50ms))
            if (auto* cue = std::get_if<worker_msgs::CueFinished>(&*m)) report = *cue;
    ASSERT_TRUE(report);
    probe().send(*report);
    EXPECT_EQ(tick(), (std::vector<UiEvent>{UiEvent::Notice{"That chapter is complete."}, state("Narrating")}));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(mixer.queued(audio::kNarrationLane), 1u);
}

}  // namespace study_runtime_tick_test
