/*
 * Turns one event at a time into a state change and an ordered list of effects. Timer expiry,
 * failure and pause are dealt with first, and other events go through a table keyed by the current
 * state, whose longer steps are in helpers. The turn counter ties these together: effects carry it
 * out, results bring it back, and raising it makes earlier results stale. The two return flags
 * remember where a conversation began, so that the helpers ending it know which state to restore.
 */
#include "session/machine/machine.h"

#include <utility>

namespace session::machine {
namespace {

using Effects = std::vector<Effect>;

// Looks only at the kind of state; telling one Paused from another takes in_paused.
template <class S>
bool in(const State& state) {
    return std::holds_alternative<S>(state);
}

bool in_paused(const State& state, PausedFrom from) {
    const auto* paused = std::get_if<states::Paused>(&state);
    return paused != nullptr && paused->from == from;
}

// After a Skip or Repeat request: narration re-orients and continues, so
// neither return flag applies any more.
Effects resume_reply(Machine& m, OrientKind kind) {
    // A question asked from Paused(Narration) or Idle has set one of these. Left set, it would
    // send a later exchange back there instead of on with narration.
    m.return_to_pause = false;
    m.return_to_idle = false;
    // Blocks talking until TimerFired brings this same turn. ResumeReady does not clear it, so
    // Narrating can be reached while talking is still refused.
    m.timer = m.turn;
    m.state = states::Resuming{};
    return {effects::Unduck{}, effects::Orient{m.turn, kind}, effects::StartSettleTimer{m.turn, kSettleTime}};
}

// After an answer has been spoken, or when there was nothing to answer.
Effects finished_reply(Machine& m) {
    m.timer = m.turn;
    // All three outcomes below return this effect, because the timer was set above and needs a
    // matching TimerFired to clear it.
    const effects::StartSettleTimer settle{m.turn, kSettleTime};
    // At most one return flag is set at a time, since each is set only in its own starting state
    // and cleared when the exchange ends.
    if (m.return_to_idle) {
        m.return_to_idle = false;
        m.state = states::Idle{};
        return {effects::Unduck{}, settle};
    }
    if (m.return_to_pause) {
        m.return_to_pause = false;
        m.state = states::Paused{PausedFrom::Narration};
        return {effects::Unduck{}, settle};
    }
    m.state = states::Narrating{};
    return {effects::Unduck{}, effects::ResumeNarration{}, settle};
}

// The talk key went down while talking is allowed: narration is lowered
// (the caller adds Duck where it plays) and the microphone opens for a new
// turn.
Effects start_talking(Machine& m, Effects out) {
    // Raised before the effects are built, so both carry the new number. From turn 5, the
    // microphone and the timer get 6, and a late DuckElapsed(5) no longer matches.
    ++m.turn;
    m.state = states::Ducked{};
    out.push_back(effects::StartListening{m.turn});
    out.push_back(effects::StartDuckTimer{m.turn, kDuckDelay});
    return out;
}

Effects pause(Machine& m) {
    // The turn is raised further down, but the cancel effects must name the turn that is being
    // given up.
    const std::uint64_t t = m.turn;
    Effects out;
    if (in<states::Analysing>(m.state)) {
        m.state = states::Paused{PausedFrom::Analysing};
        out = {effects::PauseBackground{}};
    } else if (in<states::Generating>(m.state)) {
        m.state = states::Paused{PausedFrom::Generating};
        out = {effects::PauseBackground{}};
    } else if (in<states::Narrating>(m.state) || in<states::Resuming>(m.state)) {
        m.state = states::Paused{PausedFrom::Narration};
        out = {effects::StopNarration{}, effects::PauseBackground{}};
    } else if (in<states::Ducked>(m.state) || in<states::Listening>(m.state) || in<states::Answering>(m.state)) {
        m.state = states::Paused{PausedFrom::Narration};
        out = {effects::CancelListening{t}, effects::CancelAnswer{t}, effects::StopNarration{},
                   effects::PauseBackground{}, effects::Unduck{}};
    } else {
        // Idle, Loading, AwaitingMode, Paused and Error end here with the turn and flags
        // untouched.
        return {};
    }
    // Makes pending results stale: pausing at turn 4 cancels 4 and moves to 5, so a late
    // ResumeReady(4) cannot match after a later resume.
    ++m.turn;
    m.return_to_pause = false;
    m.return_to_idle = false;
    return out;
}

Effects loaded(Machine& m, const events::Loaded& e) {
    m.position = e.position;
    m.mode = e.mode;
    const bool mode_chosen = e.mode != kNoMode;
    if (e.analysed && !mode_chosen) {
        m.state = states::AwaitingMode{};
        return {effects::AskMode{}};
    }
    if (e.analysed) {
        m.state = states::Generating{};
        return {effects::Generate{}};
    }
    if (!mode_chosen) {
        m.state = states::Analysing{};
        return {effects::Analyse{}};
    }
    // The style is known but the analysis is not done, so both workers start and the machine waits
    // for Prepared. An Analysed event arriving in Generating changes nothing.
    m.state = states::Generating{};
    return {effects::Analyse{}, effects::Generate{}};
}

// The key was released before DuckElapsed, so the press counts as a tap. No settle timer starts,
// and a DuckElapsed that comes later finds another state or, after a new press, another turn.
Effects ducked_release(Machine& m) {
    const std::uint64_t t = m.turn;
    if (m.return_to_idle) {
        m.return_to_idle = false;
        m.state = states::Idle{};
        return {effects::CancelListening{t}, effects::Unduck{}};
    }
    if (m.return_to_pause) {
        m.return_to_pause = false;
        m.state = states::Paused{PausedFrom::Narration};
        return {effects::CancelListening{t}, effects::Unduck{}};
    }
    m.state = states::Narrating{};
    return {effects::CancelListening{t}, effects::Unduck{}, effects::ResumeNarration{}};
}

Effects transcript(Machine& m, events::Transcript& e) {
    // The intent is tested before the text, so Skip and Repeat work even without a known position.
    if (e.utterance.intent == answer::Intent::Skip) return resume_reply(m, OrientKind::Skip);
    if (e.utterance.intent == answer::Intent::Repeat) return resume_reply(m, OrientKind::Repeat);
    // An answer needs a position, and this test also guards the dereference below.
    if (e.utterance.is_empty() || !m.position) return finished_reply(m);
    // Filled by push_back because an initializer list would copy the utterance instead of moving
    // it.
    Effects out;
    out.push_back(effects::Answer{std::move(e.utterance), m.turn, *m.position});
    return out;
}

Effects answer_aborted(Machine& m) {
    m.timer.reset();
    if (m.return_to_idle) {
        m.return_to_idle = false;
        m.state = states::Idle{};
        return {effects::StopNarration{}, effects::Unduck{}};
    }
    // Without the idle flag the session ends up paused even if narration was playing before the
    // question, so the flag has no further use.
    m.return_to_pause = false;
    m.state = states::Paused{PausedFrom::Narration};
    return {effects::StopNarration{}, effects::Unduck{}, effects::PauseBackground{}};
}

// The state table; events not listed for the state change nothing.
Effects by_state(Machine& m, Event& event) {
    const auto current = [&m](std::uint64_t turn) { return turn == m.turn; };
    // Worked out once from the state on entry, before a branch can change it.
    const bool talk = std::holds_alternative<events::TalkPressed>(event) && m.talking_allowed();

    if (in<states::Idle>(m.state)) {
        if (const auto* e = std::get_if<events::OpenBook>(&event)) {
            m.state = states::Loading{};
            return {effects::OpenBook{e->book_id}};
        }
        if (talk) {
            // Must be set before the exchange starts, because a tap, an answer or an abort reads
            // it to get back to Idle.
            m.return_to_idle = true;
            return start_talking(m, {});
        }
    } else if (in<states::Loading>(m.state)) {
        if (const auto* e = std::get_if<events::Loaded>(&event)) return loaded(m, *e);
    } else if (in<states::Analysing>(m.state)) {
        if (std::holds_alternative<events::Analysed>(event)) {
            if (m.mode == kNoMode) {
                m.state = states::AwaitingMode{};
                return {effects::AskMode{}};
            }
            m.state = states::Generating{};
            return {effects::Generate{}};
        }
    } else if (in<states::AwaitingMode>(m.state)) {
        if (const auto* e = std::get_if<events::ModeChosen>(&event)) {
            m.mode = e->mode;
            m.state = states::Generating{};
            return {effects::SetMode{e->mode}, effects::Generate{}};
        }
    } else if (in<states::Generating>(m.state)) {
        if (std::holds_alternative<events::Prepared>(event)) {
            // With a saved position narration is first re-oriented, under a new turn that
            // ResumeReady must bring back. Without one it starts directly.
            if (m.position) {
                ++m.turn;
                m.state = states::Resuming{};
                return {effects::Orient{m.turn, OrientKind::Resume}};
            }
            m.state = states::Narrating{};
            return {effects::StartNarration{}};
        }
    } else if (in<states::Narrating>(m.state)) {
        if (const auto* e = std::get_if<events::PositionChanged>(&event)) {
            m.position = e->position;
            return {effects::SavePosition{e->position}};
        }
        // The position is kept, which is what still lets the learner talk from Idle.
        if (std::holds_alternative<events::NarrationEnded>(event)) {
            m.state = states::Idle{};
            return {effects::StopNarration{}};
        }
        if (talk) return start_talking(m, {effects::Duck{}});
    } else if (in<states::Ducked>(m.state)) {
        if (std::holds_alternative<events::TalkReleased>(event)) return ducked_release(m);
        if (const auto* e = std::get_if<events::DuckElapsed>(&event); e && current(e->turn)) {
            m.state = states::Listening{};
            return {effects::StopNarration{}, effects::AckTone{}};
        }
    } else if (in<states::Listening>(m.state)) {
        if (std::holds_alternative<events::TalkReleased>(event)) {
            m.state = states::Answering{};
            return {effects::FinishListening{m.turn}};
        }
    } else if (in<states::Answering>(m.state)) {
        // The pointer is not const because transcript moves the utterance out of the event.
        if (auto* e = std::get_if<events::Transcript>(&event); e && current(e->turn)) return transcript(m, *e);
        if (const auto* e = std::get_if<events::AnswerSpoken>(&event); e && current(e->turn))
            return finished_reply(m);
        if (const auto* e = std::get_if<events::AnswerAborted>(&event); e && current(e->turn))
            return answer_aborted(m);
        // The list is built before start_talking raises the turn, so CancelAnswer names the old
        // answer: at turn 5 it cancels 5 and listening opens as 6.
        if (talk) return start_talking(m, {effects::CancelAnswer{m.turn}});
    } else if (in<states::Resuming>(m.state)) {
        if (const auto* e = std::get_if<events::ResumeReady>(&event); e && current(e->turn)) {
            m.state = states::Narrating{};
            return {effects::ResumeNarration{}};
        }
    } else if (in_paused(m.state, PausedFrom::Analysing)) {
        if (std::holds_alternative<events::Resume>(event)) {
            m.state = states::Analysing{};
            return {effects::ResumeBackground{}};
        }
    } else if (in_paused(m.state, PausedFrom::Generating)) {
        if (std::holds_alternative<events::Resume>(event)) {
            m.state = states::Generating{};
            return {effects::ResumeBackground{}};
        }
    } else if (in_paused(m.state, PausedFrom::Narration)) {
        if (std::holds_alternative<events::Resume>(event)) {
            m.return_to_pause = false;
            ++m.turn;
            m.state = states::Resuming{};
            return {effects::ResumeBackground{}, effects::Orient{m.turn, OrientKind::Resume}};
        }
        if (talk) {
            // No Duck is passed on here, since narration is already stopped while paused.
            m.return_to_pause = true;
            return start_talking(m, {});
        }
    }
    return {};
}

}  // namespace

bool Machine::talking_allowed() const {
    // A running settle timer overrides the state test, even in Narrating.
    if (timer) return false;
    return in<states::Narrating>(state) || in<states::Answering>(state) ||
           in_paused(state, PausedFrom::Narration) || (in<states::Idle>(state) && position.has_value());
}

std::vector<Effect> Machine::handle(Event event) {
    if (const auto* e = std::get_if<events::TimerFired>(&event)) {
        // Compared with the timer's own turn, not the machine's, so a pause that raised the turn
        // meanwhile does not keep the timer set. An empty timer equals no turn.
        if (timer == e->turn) timer.reset();
        return {};
    }
    if (const auto* e = std::get_if<events::Failed>(&event)) {
        // Failure is accepted in any state, and the new turn keeps results of stopped jobs from
        // matching.
        ++turn;
        timer.reset();
        state = states::Error{e->kind};
        return {effects::StopAll{}, effects::StopNarration{}, effects::ShowError{e->kind}};
    }
    if (std::holds_alternative<events::Pause>(event)) return pause(*this);
    return by_state(*this, event);
}

}  // namespace session::machine
