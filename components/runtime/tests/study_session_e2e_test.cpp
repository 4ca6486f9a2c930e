// One study session end to end, through the tick alone: a real library with
// an imported book, a private PulseAudio server whose null sink is the
// output and whose monitor is the microphone, the stand-in voice and
// recogniser (which hears "what is entropy") with the real Silero model, and
// a loopback tutor that writes the page script and the answer. The book is
// opened, its page narrated, the talk key held while espeak-ng speech plays
// into the sink, and the answer spoken before narration goes on.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "fixtures/pulse_server.h"
#include "llmtest/chat_server.h"
#include "models/model_dir.h"
#include "runtime/controller/study_runtime.h"
#include "runtime/controller/ui_event_json.h"
#include "store/setting_keys.h"
#include "runtime/tests/support/opened_runtime.h"
#include "runtime/tests/support/runtime_rig.h"
#include "store/tests/store_test_util.h"
#include "stt/tests/fixtures.h"

namespace study_session_e2e_test {

using namespace std::chrono_literals;
using runtime::controller::StudyRuntime;
using runtime::controller::UiEvent;

const std::vector<std::string> kPages = {
    "Chapter 1. Roots. Plants drink water through their roots and store food in them.",
    "Roots also hold the soil in place when it rains.",
};

class StudySessionEndToEnd : public runtime::testing::OpenedRuntimeTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenedRuntimeTest::SetUp());
        book_ = import("roots", kPages, {{"chapter", "Chapter 1 Roots", 1, 2}}, "Roots");
        ASSERT_TRUE(store().set_mode(book_, "detailed_page_v1"));
        ASSERT_TRUE(store().save_overview(book_, "A short book about roots."));
        ASSERT_TRUE(store().set_setting(store::setting_key::full_document_overview_v3(book_), "1"));
        store_.reset();

        tutor_server_.answer_model_lists();
        tutor_server_.push_for(
            "What is entropy",
            llmtest::Reply::pieces({"Entropy measures how spread out energy is. ", "It tends to grow."}));
        // Long enough to be still playing while the question is asked.
        std::vector<std::string> script;
        for (int i = 1; i <= 40; ++i)
            script.push_back("Roots drink water from the soil and store food for the plant number " +
                             std::to_string(i) + ". ");
        tutor_server_.push_for("Plants drink water through their roots", llmtest::Reply::pieces(script));
        tutor_server_.push_for("Roots also hold the soil", llmtest::Reply::pieces({"Roots keep the soil in place. "}));

        pulse_ = std::make_unique<test_support::PulseServer>();
        stt::test::run("pactl", {"set-default-source", "testsink.monitor"});
        question_ = std::filesystem::path(pulse_->dir()) / "question.wav";
        stt::test::run("espeak-ng", {"-w", question_.string(), "what is entropy"});
    }

    // Ticks every 50 ms, as the page does, until `done` holds for what was
    // seen; every event is kept, the states too.
    template <class Done>
    bool tick_until(Done done, std::chrono::seconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            auto events = runtime_->tick();
            EXPECT_TRUE(events) << events.error().display();
            if (events) seen_.insert(seen_.end(), events->begin(), events->end());
            if (done()) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    template <class E>
    std::optional<std::size_t> first(std::size_t from = 0) const {
        for (std::size_t i = from; i < seen_.size(); ++i)
            if (std::holds_alternative<E>(seen_[i].value)) return i;
        return std::nullopt;
    }
    std::optional<std::size_t> state_after(std::size_t from, const std::string& text) const {
        for (std::size_t i = from; i < seen_.size(); ++i)
            if (const auto* s = std::get_if<UiEvent::State>(&seen_[i].value); s && s->text == text) return i;
        return std::nullopt;
    }

    std::filesystem::path question_;
    std::int64_t book_ = 0;
    std::vector<UiEvent> seen_;
};

TEST_F(StudySessionEndToEnd, APageIsNarratedAQuestionHeardAndItsAnswerSpoken) {
    auto narration_heard = std::make_unique<test_support::MonitorRecorder>();
    ASSERT_NO_FATAL_FAILURE(open_runtime());
    ASSERT_TRUE(runtime_->open_book_range(book_, std::nullopt));

    ASSERT_TRUE(tick_until([&] { return first<UiEvent::PageSentenceStarted>().has_value(); }, 90s))
        << runtime::controller::ui_events_json(seen_);
    const auto& started = std::get<UiEvent::PageSentenceStarted>(seen_[*first<UiEvent::PageSentenceStarted>()].value);
    EXPECT_EQ(started.book, book_);
    EXPECT_EQ(started.page, 1);
    EXPECT_TRUE(narration_heard->wait_for_sound(10s)) << "no narration on the sink";
    narration_heard->stop();

    // The talk key, held while the question is spoken into the sink.
    const std::size_t before_question = seen_.size();
    runtime_->inject_platform_hotkey(true);
    ASSERT_TRUE(tick_until([&] { return state_after(before_question, "Listening").has_value(); }, 10s))
        << runtime::controller::ui_events_json(seen_);
    stt::test::run("paplay", {question_.string()});
    std::this_thread::sleep_for(300ms);
    auto answer_heard = std::make_unique<test_support::MonitorRecorder>();
    runtime_->inject_platform_hotkey(false);

    ASSERT_TRUE(tick_until(
        [&] {
            auto chunk = first<UiEvent::AnswerChunk>(before_question);
            return chunk && state_after(*chunk, "Narrating");
        },
        90s))
        << runtime::controller::ui_events_json(seen_);
    const auto final_at = first<UiEvent::TranscriptFinal>(before_question);
    ASSERT_TRUE(final_at);
    EXPECT_NE(std::get<UiEvent::TranscriptFinal>(seen_[*final_at].value).text.find("entropy"), std::string::npos);
    const auto chunk_at = first<UiEvent::AnswerChunk>(*final_at);
    ASSERT_TRUE(chunk_at);
    EXPECT_NE(std::get<UiEvent::AnswerChunk>(seen_[*chunk_at].value).text.find("Entropy"), std::string::npos);
    EXPECT_FALSE(test_support::loud_runs(answer_heard->stop()).empty()) << "no answer on the sink";
}

}  // namespace study_session_e2e_test
