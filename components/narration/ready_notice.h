// How a caller that prepares a page learns that narration can start: the
// sentence the learner will hear first, and a callback that runs at most
// once (when that sentence's audio exists, when the page is skipped, or at
// the end of the preparation, whichever comes first).
#pragma once

#include <cstddef>
#include <functional>
#include <utility>

namespace runtime::narration {

struct ReadyNotice {
    std::size_t start = 0;
    std::function<void()> callback;

    bool pending() const { return static_cast<bool>(callback); }
    // Runs the callback the first time only.
    void fire() {
        if (auto ready = std::exchange(callback, nullptr)) ready();
    }
};

}  // namespace runtime::narration
