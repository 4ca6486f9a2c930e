// The narration pipeline's shared state that the streamed page script
// touches: the session number and the record of the script being written.
//
// Thread-safety: the session number is a plain atomic (no ordering with other
// data is needed); the live-script record is only read or changed through
// `with_live_script`, under its own lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace runtime::narration {

// The page script that is being written, so that readers of the page's
// sentences see them before the script is saved.
struct LiveScript {
    std::optional<std::vector<std::string>> sentences;
    std::string style;
    std::int64_t page_id = 0;
    bool complete = false;
};

class Narration {
public:
    // A page job keeps the number it started under; once the two differ the
    // job's work is stale.
    std::uint64_t session() const { return session_.load(std::memory_order_relaxed); }
    // Starts a new session and returns its number.
    std::uint64_t new_session() { return session_.fetch_add(1, std::memory_order_relaxed) + 1; }

    // Runs `f(LiveScript&)` under the record's lock and returns its result.
    template <class F>
    decltype(auto) with_live_script(F&& f) {
        std::lock_guard lock(live_mutex_);
        return f(live_script_);
    }

private:
    std::atomic<std::uint64_t> session_{0};
    std::mutex live_mutex_;
    LiveScript live_script_;
};

}  // namespace runtime::narration
