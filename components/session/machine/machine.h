// The study session's state machine. `handle` takes one event, updates the
// machine and returns the effects the session must carry out, in order. It
// does no input or output, reads no clock, starts no thread and never fails:
// an event that does not apply to the current state, or that carries a turn
// other than the current one, changes nothing and returns no effects.
//
// Thread-safety: none. The machine lives inside the study session object and
// is only used under that object's lock; workers report by message and the
// turn they carry keeps late results from acting on a newer exchange.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "session/machine/effect.h"
#include "session/machine/event.h"
#include "session/machine/state.h"
#include "session/types.h"

namespace session::machine {

struct Machine {
    // The settle timer that is running, by the turn it was started for;
    // while it is set the learner cannot start talking.
    std::optional<std::uint64_t> timer;
    // The last reading position reported or loaded.
    std::optional<types::Position> position;
    // Raised by every listening, answering and resuming step.
    std::uint64_t turn = 0;
    State state = states::Idle{};
    // Talking started from Paused(Narration): go back there afterwards.
    bool return_to_pause = false;
    // Talking started from Idle: go back there afterwards.
    bool return_to_idle = false;
    // The chosen study style, or kNoMode.
    std::uint8_t mode = kNoMode;

    // A new machine is also how the session resets one (opening or deleting
    // a book); it is the only way out of Error.
    std::vector<Effect> handle(Event event);

    // No settle timer runs and the state is Narrating, Answering,
    // Paused(Narration), or Idle with a known position.
    bool talking_allowed() const;
};

}  // namespace session::machine
