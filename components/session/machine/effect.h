// What the state machine asks the study session to do, in the order it
// returns them. The session's effect executor carries each one out; the
// comments say what the machine relies on.
#pragma once

#include <chrono>
#include <cstdint>
#include <variant>

#include "session/machine/state.h"
#include "session/types.h"

namespace session::machine {

// How long the talk key must be held before listening starts; a shorter
// press is a tap and is cancelled.
inline constexpr std::chrono::nanoseconds kDuckDelay = std::chrono::milliseconds(150);
// After an answer, talking is not allowed again for this long.
inline constexpr std::chrono::nanoseconds kSettleTime = std::chrono::milliseconds(400);

// How narration picks up again after an exchange.
enum class OrientKind : std::uint8_t {
    Skip,    // move on to the next page
    Repeat,  // go back over what was just narrated
    Resume,  // continue where narration stopped
};

namespace effects {

// Load the book's saved position, analysis status and style; report Loaded.
struct OpenBook {
    std::int64_t book_id = 0;
    bool operator==(const OpenBook&) const = default;
};
// Start the analysis worker: it reports Analysed or Failed(ImportFailed).
struct Analyse {
    bool operator==(const Analyse&) const = default;
};
// Ask the front end to choose a study style.
struct AskMode {
    bool operator==(const AskMode&) const = default;
};
// Store the chosen style for the book.
struct SetMode {
    std::uint8_t mode = 0;
    bool operator==(const SetMode&) const = default;
};
// Start the page-preparation worker: it reports Prepared or
// Failed(PreparationFailed).
struct Generate {
    bool operator==(const Generate&) const = default;
};
struct PauseBackground {
    bool operator==(const PauseBackground&) const = default;
};
// Resume background preparation and restart look-ahead preparation.
struct ResumeBackground {
    bool operator==(const ResumeBackground&) const = default;
};
// Start narration at the current position.
struct StartNarration {
    bool operator==(const StartNarration&) const = default;
};
// Stop narration output and silence the tutor voice.
struct StopNarration {
    bool operator==(const StopNarration&) const = default;
};
// Unpause narration, restarting it at the position when nothing is queued.
struct ResumeNarration {
    bool operator==(const ResumeNarration&) const = default;
};
// Lower narration under the current turn.
struct Duck {
    bool operator==(const Duck&) const = default;
};
struct Unduck {
    bool operator==(const Unduck&) const = default;
};
// Open the microphone gate for the turn.
struct StartListening {
    std::uint64_t turn = 0;
    bool operator==(const StartListening&) const = default;
};
// Close the gate; a transcript of the turn that still arrives is ignored.
struct CancelListening {
    std::uint64_t turn = 0;
    bool operator==(const CancelListening&) const = default;
};
// Close the gate so the held audio is transcribed; start the thinking filler.
struct FinishListening {
    std::uint64_t turn = 0;
    bool operator==(const FinishListening&) const = default;
};
// Report DuckElapsed(turn) after the duration.
struct StartDuckTimer {
    std::uint64_t turn = 0;
    std::chrono::nanoseconds duration{};
    bool operator==(const StartDuckTimer&) const = default;
};
// Play the acknowledgement tone.
struct AckTone {
    bool operator==(const AckTone&) const = default;
};
// Start the answer worker for the utterance at the position.
struct Answer {
    types::Utterance utterance;
    std::uint64_t turn = 0;
    types::Position position;
    bool operator==(const Answer&) const = default;
};
// Cancel the answer job of the turn.
struct CancelAnswer {
    std::uint64_t turn = 0;
    bool operator==(const CancelAnswer&) const = default;
};
// Cancel every registered job and drop the tutor voice's queued speech.
struct StopAll {
    bool operator==(const StopAll&) const = default;
};
// Reposition narration, speak any pending cue, then report ResumeReady(turn).
struct Orient {
    std::uint64_t turn = 0;
    OrientKind kind = OrientKind::Resume;
    bool operator==(const Orient&) const = default;
};
// Report TimerFired(turn) after the duration.
struct StartSettleTimer {
    std::uint64_t turn = 0;
    std::chrono::nanoseconds duration{};
    bool operator==(const StartSettleTimer&) const = default;
};
// Store the book's reading position.
struct SavePosition {
    types::Position position;
    bool operator==(const SavePosition&) const = default;
};
// Tell the learner in words why the session stopped.
struct ShowError {
    ErrorKind kind = ErrorKind::ImportFailed;
    bool operator==(const ShowError&) const = default;
};

}  // namespace effects

using Effect = std::variant<effects::OpenBook, effects::Analyse, effects::AskMode, effects::SetMode,
                            effects::Generate, effects::PauseBackground, effects::ResumeBackground,
                            effects::StartNarration, effects::StopNarration, effects::ResumeNarration,
                            effects::Duck, effects::Unduck, effects::StartListening, effects::CancelListening,
                            effects::FinishListening, effects::StartDuckTimer, effects::AckTone,
                            effects::Answer, effects::CancelAnswer, effects::StopAll, effects::Orient,
                            effects::StartSettleTimer, effects::SavePosition, effects::ShowError>;

}  // namespace session::machine
