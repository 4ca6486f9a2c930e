// The session state machine, one step at a time: every row of its table and
// the events it handles in every state, each checked on the whole machine
// (state, turn, timer, position, both return flags, style) and on the
// effects in order; then a few roads of several steps.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "describe.h"
#include "session/machine/machine.h"

namespace machine_test {

using namespace session::machine;
using answer::Intent;
using session::types::Position;
using session::types::Utterance;
using session_test::describe;
using Effects = std::vector<Effect>;

constexpr Position kPos{.book_id = 1, .page_id = 20, .script_page_id = 20, .sentence_index = 4};
// Here page_id and script_page_id differ, so text that swapped them would show: this prints as [1
// 21 20 0], kPos as [1 20 20 4].
constexpr Position kNextPos{.book_id = 1, .page_id = 21, .script_page_id = 20, .sentence_index = 0};
// Differs from 0, 3 and 4, the styles that some rows bring in through an event, so a style that
// was not taken over shows up.
constexpr std::uint8_t kMode = 2;

// A machine by its fields; unless a row says otherwise it is at turn 5 with a
// known position, a chosen style, no timer and no return flag.
struct Given {
    State state;
    // With 5 as the current turn, the rows use 4 for an event that comes too late and 6 for the
    // turn that a step has just begun.
    std::uint64_t turn = 5;
    // The turn whose settle timer is running, or empty when none runs. It can differ from the
    // current turn, as in the rows with timer 3 at turn 5.
    std::optional<std::uint64_t> timer;
    std::optional<Position> position = kPos;
    // The two flags remember where an exchange began, so that its end can go back to the pause or
    // to Idle. With both false it goes back to narrating.
    bool return_to_pause = false;
    bool return_to_idle = false;
    std::uint8_t mode = kMode;

    // Builds the machine before a step as well as the expected one after it. A field of Machine
    // that is not copied here keeps its default on both sides, so rows could not set it.
    Machine machine() const {
        Machine m;
        m.timer = timer;
        m.position = position;
        m.turn = turn;
        m.state = state;
        m.return_to_pause = return_to_pause;
        m.return_to_idle = return_to_idle;
        m.mode = mode;
        return m;
    }
};

// One step: handling the event in the machine before must give the machine after and exactly these
// effects. Fields left out of after take the defaults of Given, not the values of before. A row
// must therefore repeat whatever stays away from a default, such as .timer = 5, and leaving it out
// states that the step clears it.
struct Row {
    const char* what;
    Given before;
    Event event;
    Given after;
    // An empty list is a claim too: the step must return no effects.
    Effects effects;
};

// Both checks are EXPECT and not ASSERT, so a failing row does not keep the later rows of its
// table from running; row.what tells which one failed.
void expect_step(const Row& row) {
    Machine m = row.before.machine();
    const Effects effects = m.handle(row.event);
    // Comparing the text covers every field that describe prints and makes a mismatch readable
    // without a printer for Machine.
    EXPECT_EQ(describe(m), describe(row.after.machine())) << row.what;
    // The vectors are compared by value, so order and payloads such as the turn count. EXPECT_TRUE
    // alone would only report false, hence the two lists in the message.
    EXPECT_TRUE(effects == row.effects) << row.what << "\n  got      " << describe(effects) << "\n  expected "
                                        << describe(row.effects);
}

// The state that a pause leads to from Narrating, Resuming, Ducked, Listening and Answering alike.
const states::Paused kPausedNarration{PausedFrom::Narration};
// Its intent is neither Skip nor Repeat, so it takes the path that needs both a text and a
// position to be answered.
const Utterance kQuestion{"what is osmosis", Intent::Explain};

// TimerFired is matched against the stored timer, not against the current turn: in the Error row
// the machine is at turn 5 with timer 3, and TimerFired{3} clears it. With timer 5, TimerFired{4}
// leaves it running.
TEST(Machine, EventsHandledInEveryState) {
    // Failed and Pause both begin turn 6, which makes results still on their way for turn 5 stale.
    // They treat the rest differently: Failed drops the timer and keeps the return flags, while a
    // pause of narration keeps timer 5, so that talking stays blocked until it fires. Pausing
    // analysis or generation only returns PauseBackground; where narration may be running,
    // StopNarration comes before it.
    const Row rows[] = {
        {"TimerFired of the running timer clears it", {.state = states::Narrating{}, .timer = 5},
         events::TimerFired{5}, {.state = states::Narrating{}}, {}},
        {"TimerFired clears the timer in any state", {.state = states::Error{}, .timer = 3},
         events::TimerFired{3}, {.state = states::Error{}}, {}},
        {"TimerFired of an older turn leaves a newer timer", {.state = states::Narrating{}, .timer = 5},
         events::TimerFired{4}, {.state = states::Narrating{}, .timer = 5}, {}},
        {"Failed stops everything; the flags stay",
         {.state = states::Answering{}, .timer = 5, .return_to_pause = true, .return_to_idle = true},
         events::Failed{ErrorKind::PreparationFailed},
         {.state = states::Error{ErrorKind::PreparationFailed}, .turn = 6, .return_to_pause = true,
          .return_to_idle = true},
         {effects::StopAll{}, effects::StopNarration{}, effects::ShowError{ErrorKind::PreparationFailed}}},
        {"Failed in Error takes the new kind", {.state = states::Error{ErrorKind::ImportFailed}},
         events::Failed{ErrorKind::ModelMissing}, {.state = states::Error{ErrorKind::ModelMissing}, .turn = 6},
         {effects::StopAll{}, effects::StopNarration{}, effects::ShowError{ErrorKind::ModelMissing}}},
        {"Pause while analysing", {.state = states::Analysing{}}, events::Pause{},
         {.state = states::Paused{PausedFrom::Analysing}, .turn = 6}, {effects::PauseBackground{}}},
        {"Pause while generating", {.state = states::Generating{}}, events::Pause{},
         {.state = states::Paused{PausedFrom::Generating}, .turn = 6}, {effects::PauseBackground{}}},
        {"Pause while narrating", {.state = states::Narrating{}, .timer = 5}, events::Pause{},
         {.state = kPausedNarration, .turn = 6, .timer = 5}, {effects::StopNarration{}, effects::PauseBackground{}}},
        {"Pause while resuming clears the flags", {.state = states::Resuming{}, .return_to_idle = true},
         events::Pause{}, {.state = kPausedNarration, .turn = 6},
         {effects::StopNarration{}, effects::PauseBackground{}}},
    };
    for (const Row& row : rows) expect_step(row);
}

// The listening and the answer were started under turn 5, so the cancels must name 5 although the
// machine is at 6 after the step. Cancels built after the increment would name a turn under which
// nothing was started.
TEST(Machine, PauseDuringAnExchangeCancelsItWithTheTurnBeforeThePause) {
    // One list serves all three states: the machine cancels listening and answer alike without
    // working out which of them is active.
    const Effects cancel = {effects::CancelListening{5}, effects::CancelAnswer{5}, effects::StopNarration{},
                            effects::PauseBackground{}, effects::Unduck{}};
    for (State state : {State{states::Ducked{}}, State{states::Listening{}}, State{states::Answering{}}}) {
        // Both flags go in set and must come out cleared, since the expected machine leaves them
        // at false.
        expect_step({"Pause in an exchange", {.state = state, .return_to_pause = true, .return_to_idle = true},
                     events::Pause{}, {.state = kPausedNarration, .turn = 6}, cancel});
    }
}

// An ignored pause must not begin a new turn, as that would make pending results of turn 5 stale.
// The flag is set beforehand to show that it survives, unlike in a pause that takes effect.
TEST(Machine, PauseDoesNothingWhereThereIsNothingToPause) {
    // The paused states are here so that a second pause cannot overwrite what the first one
    // interrupted: Paused(Analysing) must not become Paused(Narration).
    for (State state : {State{states::Idle{}}, State{states::Loading{}}, State{states::AwaitingMode{}},
                        State{states::Paused{PausedFrom::Analysing}}, State{kPausedNarration},
                        State{states::Error{ErrorKind::ModelMissing}}}) {
        expect_step({"Pause ignored", {.state = state, .return_to_idle = true}, events::Pause{},
                     {.state = state, .return_to_idle = true}, {}});
    }
}

// Loaded brings the saved position, whether the book is analysed, and the stored style; the rows
// take the four combinations of the last two. Without analysis but with a style, Analyse and
// Generate go out together and the state is Generating at once. Loaded also replaces the position,
// so one without a position turns kPos into none.
TEST(Machine, OpeningLoadingAndPreparing) {
    // Style 0 is a real choice: Loaded{std::nullopt, false, 0} leads to Generating, so a missing
    // style has to be recognised by kNoMode and not by zero. The turn stays 5 during opening until
    // Prepared finds a saved position. Then it becomes 6, and Orient carries that number so that
    // the matching ResumeReady can be told from an older one. Without a position narration starts
    // directly, still in turn 5.
    const Row rows[] = {
        {"Idle opens a book", {.state = states::Idle{}}, events::OpenBook{7}, {.state = states::Loading{}},
         {effects::OpenBook{7}}},
        {"Loaded, analysed, no style: ask for one", {.state = states::Loading{}, .position = std::nullopt,
                                                     .mode = kNoMode},
         events::Loaded{kPos, true, kNoMode}, {.state = states::AwaitingMode{}, .mode = kNoMode}, {effects::AskMode{}}},
        {"Loaded, analysed, style stored: generate", {.state = states::Loading{}, .position = std::nullopt,
                                                      .mode = kNoMode},
         events::Loaded{kPos, true, 4}, {.state = states::Generating{}, .mode = 4}, {effects::Generate{}}},
        {"Loaded, not analysed, no style: analyse", {.state = states::Loading{}, .mode = kNoMode},
         events::Loaded{std::nullopt, false, kNoMode},
         {.state = states::Analysing{}, .position = std::nullopt, .mode = kNoMode}, {effects::Analyse{}}},
        {"Loaded, not analysed, style stored: analyse and generate", {.state = states::Loading{}},
         events::Loaded{std::nullopt, false, 0}, {.state = states::Generating{}, .position = std::nullopt, .mode = 0},
         {effects::Analyse{}, effects::Generate{}}},
        {"Analysed without a style", {.state = states::Analysing{}, .mode = kNoMode}, events::Analysed{},
         {.state = states::AwaitingMode{}, .mode = kNoMode}, {effects::AskMode{}}},
        {"Analysed with a style", {.state = states::Analysing{}}, events::Analysed{}, {.state = states::Generating{}},
         {effects::Generate{}}},
        {"Style chosen", {.state = states::AwaitingMode{}, .mode = kNoMode}, events::ModeChosen{3},
         {.state = states::Generating{}, .mode = 3}, {effects::SetMode{3}, effects::Generate{}}},
        {"Prepared with a saved position resumes there", {.state = states::Generating{}}, events::Prepared{},
         {.state = states::Resuming{}, .turn = 6}, {effects::Orient{6, OrientKind::Resume}}},
        {"Prepared without a position starts narration", {.state = states::Generating{}, .position = std::nullopt},
         events::Prepared{}, {.state = states::Narrating{}, .position = std::nullopt}, {effects::StartNarration{}}},
    };
    for (const Row& row : rows) expect_step(row);
}

// An accepted press moves the turn from 5 to 6, and both StartListening and StartDuckTimer carry
// the 6. From Answering, CancelAnswer still names 5, the turn of the answer being dropped. Duck is
// returned only when the press comes from Narrating. A press from Idle or Paused(Narration) sets
// the matching return flag instead, and Idle accepts the key only if a position is known.
TEST(Machine, NarratingAndTheTalkKey) {
    // The release means different things on either side of DuckElapsed. In Ducked it is a tap:
    // listening is cancelled and the machine goes back to where it was, with ResumeNarration only
    // if no return flag is set. In Listening it hands the audio over with FinishListening and
    // waits in Answering. When both flags are set, return_to_idle decides and is cleared, while
    // return_to_pause stays set.
    const Row rows[] = {
        {"A new sentence is saved", {.state = states::Narrating{}}, events::PositionChanged{kNextPos},
         {.state = states::Narrating{}, .position = kNextPos}, {effects::SavePosition{kNextPos}}},
        {"A stall changes nothing", {.state = states::Narrating{}}, events::NarrationStalled{},
         {.state = states::Narrating{}}, {}},
        {"The end of narration", {.state = states::Narrating{}}, events::NarrationEnded{}, {.state = states::Idle{}},
         {effects::StopNarration{}}},
        {"Talk while narrating ducks", {.state = states::Narrating{}}, events::TalkPressed{},
         {.state = states::Ducked{}, .turn = 6},
         {effects::Duck{}, effects::StartListening{6}, effects::StartDuckTimer{6, kDuckDelay}}},
        {"Talk from Idle with a position", {.state = states::Idle{}}, events::TalkPressed{},
         {.state = states::Ducked{}, .turn = 6, .return_to_idle = true},
         {effects::StartListening{6}, effects::StartDuckTimer{6, kDuckDelay}}},
        {"Talk from Paused(Narration)", {.state = kPausedNarration}, events::TalkPressed{},
         {.state = states::Ducked{}, .turn = 6, .return_to_pause = true},
         {effects::StartListening{6}, effects::StartDuckTimer{6, kDuckDelay}}},
        {"Talk while answering starts a new turn", {.state = states::Answering{}}, events::TalkPressed{},
         {.state = states::Ducked{}, .turn = 6},
         {effects::CancelAnswer{5}, effects::StartListening{6}, effects::StartDuckTimer{6, kDuckDelay}}},
        {"Idle without a position ignores the key", {.state = states::Idle{}, .position = std::nullopt},
         events::TalkPressed{}, {.state = states::Idle{}, .position = std::nullopt}, {}},
        {"Paused(Analysing) ignores the key", {.state = states::Paused{PausedFrom::Analysing}}, events::TalkPressed{},
         {.state = states::Paused{PausedFrom::Analysing}}, {}},
        {"Paused(Generating) ignores the key", {.state = states::Paused{PausedFrom::Generating}},
         events::TalkPressed{}, {.state = states::Paused{PausedFrom::Generating}}, {}},
        {"Loading ignores the key", {.state = states::Loading{}}, events::TalkPressed{}, {.state = states::Loading{}},
         {}},
        {"Ducked ignores a second press", {.state = states::Ducked{}}, events::TalkPressed{},
         {.state = states::Ducked{}}, {}},
        {"A tap from Idle goes back to Idle", {.state = states::Ducked{}, .return_to_idle = true},
         events::TalkReleased{}, {.state = states::Idle{}}, {effects::CancelListening{5}, effects::Unduck{}}},
        {"A tap from Paused goes back to Paused", {.state = states::Ducked{}, .return_to_pause = true},
         events::TalkReleased{}, {.state = kPausedNarration}, {effects::CancelListening{5}, effects::Unduck{}}},
        {"return_to_idle is tested first",
         {.state = states::Ducked{}, .return_to_pause = true, .return_to_idle = true}, events::TalkReleased{},
         {.state = states::Idle{}, .return_to_pause = true}, {effects::CancelListening{5}, effects::Unduck{}}},
        {"A tap while narrating resumes narration", {.state = states::Ducked{}}, events::TalkReleased{},
         {.state = states::Narrating{}},
         {effects::CancelListening{5}, effects::Unduck{}, effects::ResumeNarration{}}},
        {"The duck delay passes: listen", {.state = states::Ducked{}}, events::DuckElapsed{5},
         {.state = states::Listening{}}, {effects::StopNarration{}, effects::AckTone{}}},
        {"Release while listening hands the audio over", {.state = states::Listening{}}, events::TalkReleased{},
         {.state = states::Answering{}}, {effects::FinishListening{5}}},
        {"Resume ready", {.state = states::Resuming{}}, events::ResumeReady{5}, {.state = states::Narrating{}},
         {effects::ResumeNarration{}}},
    };
    for (const Row& row : rows) expect_step(row);
}

// These are the four states in which a press is otherwise accepted, given the default position, so
// the running timer is the only reason for the refusal. The press is dropped and not remembered:
// no turn begins, no effect is returned and the timer stays.
TEST(Machine, TheSettleTimerBlocksTalkingEverywhere) {
    for (State state : {State{states::Idle{}}, State{states::Narrating{}}, State{states::Answering{}},
                        State{kPausedNarration}}) {
        expect_step({"Talk with the timer running", {.state = state, .timer = 5}, events::TalkPressed{},
                     {.state = state, .timer = 5}, {}});
    }
}

// An exchange that ends normally goes to Idle, to the pause or to narration, in that order of
// testing, and starts the settle timer under its own turn. Only the way back to narration returns
// ResumeNarration. An aborted answer differs: it clears a timer that is still running, here 3,
// starts no new one, and adds PauseBackground when it ends in the pause.
TEST(Machine, AnsweringATranscript) {
    const Utterance skip{"skip", Intent::Skip};
    const Utterance repeat{"say that again", Intent::Repeat};
    // Holds a no-break space and an ideographic space besides the ASCII ones, so trimming ASCII
    // blanks would not be enough. The intent is the same as in kQuestion, which leaves the text as
    // the only difference.
    const Utterance blank{" \t\u00a0\u3000", Intent::Explain};
    // Skip and Repeat are decided before text and position are looked at, so they work without a
    // position. They clear the return flags and go to Resuming in the same turn, so Orient{5} is
    // answered by ResumeReady{5}. Other intents need a position and a text that is not blank; if
    // either is missing, the step ends just like AnswerSpoken. An accepted question leaves the
    // machine in Answering until the answer is spoken or aborted.
    const Row rows[] = {
        {"A question at a position is answered", {.state = states::Answering{}}, events::Transcript{kQuestion, 5},
         {.state = states::Answering{}}, {effects::Answer{kQuestion, 5, kPos}}},
        {"Skip needs no position", {.state = states::Answering{}, .position = std::nullopt, .return_to_pause = true},
         events::Transcript{skip, 5}, {.state = states::Resuming{}, .timer = 5, .position = std::nullopt},
         {effects::Unduck{}, effects::Orient{5, OrientKind::Skip}, effects::StartSettleTimer{5, kSettleTime}}},
        {"Repeat needs no position", {.state = states::Answering{}, .position = std::nullopt},
         events::Transcript{repeat, 5}, {.state = states::Resuming{}, .timer = 5, .position = std::nullopt},
         {effects::Unduck{}, effects::Orient{5, OrientKind::Repeat}, effects::StartSettleTimer{5, kSettleTime}}},
        {"Skip after talking from Idle narrates on, so no flag is left",
         {.state = states::Answering{}, .return_to_idle = true}, events::Transcript{skip, 5},
         {.state = states::Resuming{}, .timer = 5},
         {effects::Unduck{}, effects::Orient{5, OrientKind::Skip}, effects::StartSettleTimer{5, kSettleTime}}},
        {"White space only: nothing to answer", {.state = states::Answering{}}, events::Transcript{blank, 5},
         {.state = states::Narrating{}, .timer = 5},
         {effects::Unduck{}, effects::ResumeNarration{}, effects::StartSettleTimer{5, kSettleTime}}},
        {"No position: nothing to answer", {.state = states::Answering{}, .position = std::nullopt},
         events::Transcript{kQuestion, 5}, {.state = states::Narrating{}, .timer = 5, .position = std::nullopt},
         {effects::Unduck{}, effects::ResumeNarration{}, effects::StartSettleTimer{5, kSettleTime}}},
        {"Spoken, back to narration", {.state = states::Answering{}}, events::AnswerSpoken{5},
         {.state = states::Narrating{}, .timer = 5},
         {effects::Unduck{}, effects::ResumeNarration{}, effects::StartSettleTimer{5, kSettleTime}}},
        {"Spoken, back to Idle", {.state = states::Answering{}, .return_to_pause = true, .return_to_idle = true},
         events::AnswerSpoken{5}, {.state = states::Idle{}, .timer = 5, .return_to_pause = true},
         {effects::Unduck{}, effects::StartSettleTimer{5, kSettleTime}}},
        {"Spoken, back to the pause", {.state = states::Answering{}, .return_to_pause = true},
         events::AnswerSpoken{5}, {.state = kPausedNarration, .timer = 5},
         {effects::Unduck{}, effects::StartSettleTimer{5, kSettleTime}}},
        {"Aborted after talking from Idle", {.state = states::Answering{}, .timer = 3, .return_to_idle = true},
         events::AnswerAborted{5}, {.state = states::Idle{}}, {effects::StopNarration{}, effects::Unduck{}}},
        {"Aborted otherwise pauses", {.state = states::Answering{}, .timer = 3, .return_to_pause = true},
         events::AnswerAborted{5}, {.state = kPausedNarration},
         {effects::StopNarration{}, effects::Unduck{}, effects::PauseBackground{}}},
    };
    for (const Row& row : rows) expect_step(row);
}

// Resuming analysis or generation keeps turn 5, so results that arrive for it still count.
// Resuming narration takes turn 6, because a new Orient goes out and its ResumeReady must match.
// It also clears return_to_pause, which would otherwise send the next exchange back to a pause
// that is over.
TEST(Machine, ResumingFromPauses) {
    const Row rows[] = {
        {"Paused(Analysing) resumes", {.state = states::Paused{PausedFrom::Analysing}}, events::Resume{},
         {.state = states::Analysing{}}, {effects::ResumeBackground{}}},
        {"Paused(Generating) resumes", {.state = states::Paused{PausedFrom::Generating}}, events::Resume{},
         {.state = states::Generating{}}, {effects::ResumeBackground{}}},
        {"Paused(Narration) resumes with a new turn", {.state = kPausedNarration, .return_to_pause = true},
         events::Resume{}, {.state = states::Resuming{}, .turn = 6},
         {effects::ResumeBackground{}, effects::Orient{6, OrientKind::Resume}}},
        {"Resume while narrating changes nothing", {.state = states::Narrating{}}, events::Resume{},
         {.state = states::Narrating{}}, {}},
        {"Only a reset leaves Error", {.state = states::Error{ErrorKind::ModelMissing}}, events::OpenBook{2},
         {.state = states::Error{ErrorKind::ModelMissing}}, {}},
    };
    for (const Row& row : rows) expect_step(row);
}

// Every event that carries a turn, with the turn before the current one, in
// every state: nothing changes.
TEST(Machine, StaleTurnsChangeNothingInAnyState) {
    // Paused is listed with each of its three payloads because the machine treats them
    // differently. The list is kept by hand, so a state added to the variant is covered only once
    // it is added here.
    const State all_states[] = {
        states::Idle{},      states::Loading{},   states::Analysing{}, states::AwaitingMode{},
        states::Generating{}, states::Narrating{}, states::Ducked{},    states::Listening{},
        states::Answering{}, states::Resuming{},  states::Paused{PausedFrom::Analysing},
        states::Paused{PausedFrom::Generating}, kPausedNarration, states::Error{ErrorKind::ImportFailed},
    };
    // The question and the skip are both here because Answering handles them on separate paths.
    // TimerFired carries no match for timer 5, whereas the others are stale against turn 5.
    const Event stale[] = {
        events::DuckElapsed{4}, events::Transcript{kQuestion, 4}, events::Transcript{{"skip", Intent::Skip}, 4},
        events::AnswerSpoken{4}, events::AnswerAborted{4},         events::ResumeReady{4},
        events::TimerFired{4},
    };
    for (const State& state : all_states) {
        for (const Event& event : stale) {
            // The timer and the flag are set so that an event wrongly accepted would show, for
            // instance by clearing one of them. The same value serves as the machine before and
            // after.
            const Given given{.state = state, .timer = 5, .return_to_pause = true};
            // The temporary string behind c_str() lives until the end of this full expression,
            // which covers the call. Storing the Row in a variable first would leave what
            // dangling.
            expect_step({to_string(state).c_str(), given, event, given, {}});
        }
    }
}

// A press shorter than the duck delay returns to where it started.
TEST(Machine, ATapReturnsToWhereItStarted) {
    struct Case {
        State from;
        Effects release;
    };
    const Case cases[] = {
        {states::Narrating{}, {effects::CancelListening{6}, effects::Unduck{}, effects::ResumeNarration{}}},
        {states::Idle{}, {effects::CancelListening{6}, effects::Unduck{}}},
        {kPausedNarration, {effects::CancelListening{6}, effects::Unduck{}}},
    };
    // Press and release run on one machine here, so the flag set by the press is the one that the
    // release reads.
    for (const Case& c : cases) {
        Machine m = Given{.state = c.from}.machine();
        m.handle(events::TalkPressed{});
        // Stops the test if the press was refused, since the release would then prove nothing.
        ASSERT_EQ(to_string(m.state), "Ducked");
        const Effects release = m.handle(events::TalkReleased{});
        // The press took turn 6 and the release keeps it; timer and flags are back at their
        // defaults, so a tap starts no settle timer.
        EXPECT_EQ(describe(m), describe(Given{.state = c.from, .turn = 6}.machine()));
        EXPECT_TRUE(release == c.release) << describe(release);
        // The duck timer of the tap fires later and is ignored.
        EXPECT_TRUE(m.handle(events::DuckElapsed{6}).empty());
        // The late DuckElapsed{6} names the current turn and so is not stale by its number. Having
        // left Ducked is what keeps it from starting to listen.
        EXPECT_EQ(to_string(m.state), to_string(c.from));
    }
}

// Open a book with a saved position, resume, ask a question, and talk again
// only once the settle timer has fired.
TEST(Machine, ASpokenQuestionFromOpeningToTheNextQuestion) {
    Machine m;
    // Pins the defaults of a new Machine, on which Given::machine() also builds.
    EXPECT_EQ(describe(m), "Idle turn=0 timer=none position=none return_to_pause=0 return_to_idle=0 mode=255");
    m.handle(events::OpenBook{1});
    m.handle(events::Loaded{kPos, true, kMode});
    EXPECT_EQ(to_string(m.state), "Generating");
    // The saved position makes Prepared begin turn 1, so the ResumeReady below must carry 1. The
    // outer parentheses keep the commas within the braces from splitting the macro's arguments.
    EXPECT_TRUE((m.handle(events::Prepared{}) == Effects{effects::Orient{1, OrientKind::Resume}}));
    m.handle(events::ResumeReady{1});
    EXPECT_EQ(to_string(m.state), "Narrating");

    // Begins turn 2, which the events up to the end of the answer carry; with any other number
    // they would be dropped.
    m.handle(events::TalkPressed{});
    // Without this step the release would count as a tap and cancel the listening.
    m.handle(events::DuckElapsed{2});
    m.handle(events::TalkReleased{});
    EXPECT_TRUE((m.handle(events::Transcript{kQuestion, 2}) == Effects{effects::Answer{kQuestion, 2, kPos}}));
    m.handle(events::AnswerSpoken{2});
    EXPECT_EQ(describe(m), describe(Given{.state = states::Narrating{}, .turn = 2, .timer = 2}.machine()));

    // Refused because settle timer 2 is still running. The refusal uses up no turn, which the last
    // check relies on.
    EXPECT_TRUE(m.handle(events::TalkPressed{}).empty());
    m.handle(events::TimerFired{2});
    EXPECT_TRUE(m.talking_allowed());
    // The three are Duck, StartListening and StartDuckTimer, as for any accepted press while
    // narrating.
    EXPECT_EQ(m.handle(events::TalkPressed{}).size(), 3u);
    EXPECT_EQ(to_string(m.state), "Ducked");
    // It would be 4 if the refused press had begun a turn as well.
    EXPECT_EQ(m.turn, 3u);
}

// The front end reads these strings, so renaming a state or payload changes what it receives.
// Every payload of Paused and Error is listed; of the states without one, three stand for the
// rest.
TEST(Machine, StateTextForms) {
    const std::pair<State, const char*> cases[] = {
        {states::Idle{}, "Idle"},
        {states::AwaitingMode{}, "AwaitingMode"},
        {states::Resuming{}, "Resuming"},
        {states::Paused{PausedFrom::Analysing}, "Paused(Analysing)"},
        {states::Paused{PausedFrom::Generating}, "Paused(Generating)"},
        {kPausedNarration, "Paused(Narration)"},
        {states::Error{ErrorKind::ImportFailed}, "Error(ImportFailed)"},
        {states::Error{ErrorKind::ModelMissing}, "Error(ModelMissing)"},
        {states::Error{ErrorKind::PreparationFailed}, "Error(PreparationFailed)"},
    };
    for (const auto& [state, text] : cases) EXPECT_EQ(to_string(state), text);
}

TEST(Utterance, EmptyMeansOnlyUnicodeWhiteSpace) {
    // U+2000 and U+200A are the two ends of a run of white space characters, and U+200B lies just
    // past it. The text " a " shows that a single other character is enough to make the utterance
    // not empty.
    const std::pair<const char*, bool> cases[] = {
        {"", true},
        {" \t\n\v\f\r", true},
        {"\u0085\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000", true},
        {"\u200b", false},  // zero width space is not White_Space
        {" a ", false},
        {"\xff", false},  // an invalid byte is not white space
    };
    for (const auto& [text, empty] : cases) EXPECT_EQ((Utterance{text, Intent::Other}.is_empty()), empty) << text;
}

}  // namespace machine_test
