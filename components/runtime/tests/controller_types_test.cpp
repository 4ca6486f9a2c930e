// The last-transcript slot keeps each (turn, text) pair whole across
// threads; the worker and interface event variants keep the order the
// front end and the tick rely on.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "runtime/controller/last_transcript.h"
#include "runtime/controller/ui_event.h"
#include "runtime/controller/worker_msg.h"

namespace controller_types_test {

using namespace runtime::controller;

template <class T, class Variant, size_t I = 0>
constexpr size_t index_of() {
    if constexpr (std::is_same_v<std::variant_alternative_t<I, Variant>, T>)
        return I;
    else
        return index_of<T, Variant, I + 1>();
}

// Adding, removing or moving an alternative changes a size or an index, so the build stops here
// until these numbers are updated too.
static_assert(std::variant_size_v<UiEvent::Variant> == 22);
static_assert(index_of<UiEvent::ChooseMode, UiEvent::Variant>() == 0);
static_assert(index_of<UiEvent::QuizListening, UiEvent::Variant>() == 4);
static_assert(index_of<UiEvent::Diagram, UiEvent::Variant>() == 14);
static_assert(index_of<UiEvent::State, UiEvent::Variant>() == 21);
static_assert(std::variant_size_v<WorkerMsg> == 11);
static_assert(index_of<worker_msgs::CueFinished, WorkerMsg>() == 7);
static_assert(index_of<worker_msgs::TranscriptionFailed, WorkerMsg>() == 10);

TEST(LastTranscript, PairsStayWholeAcrossThreads) {
    // The slot is a global, so this holds as long as nothing in the same process has stored a
    // transcript earlier.
    EXPECT_EQ(LAST_TRANSCRIPT.load().turn, 0u);
    EXPECT_EQ(LAST_TRANSCRIPT.load().text, "");

    constexpr std::uint64_t kTurns = 2000;
    std::atomic<bool> torn{false};
    std::thread writer([] {
        // The text can be rebuilt from its turn, and its length varies: turn 63 ends in 63 dots,
        // turn 64 in none.
        for (std::uint64_t turn = 1; turn <= kTurns; ++turn)
            LAST_TRANSCRIPT.store(turn, "question of turn " + std::to_string(turn) + std::string(turn % 64, '.'));
    });
    std::thread reader([&torn] {
        // The reader may skip turns, yet it ends, because the last pair stays in the slot.
        for (std::uint64_t seen = 0; seen < kTurns;) {
            const LastTranscript t = LAST_TRANSCRIPT.load();
            if (t.turn == 0) continue;
            if (t.text != "question of turn " + std::to_string(t.turn) + std::string(t.turn % 64, '.')) torn = true;
            seen = t.turn;
        }
    });
    writer.join();
    reader.join();
    EXPECT_FALSE(torn);
    EXPECT_EQ(LAST_TRANSCRIPT.load().turn, kTurns);
}

}  // namespace controller_types_test
