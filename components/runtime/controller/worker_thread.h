// Starting the study session's threads. A thread the system refuses to
// start is an error value for the starter, and an exception that would leave
// a thread body is caught and logged at the thread's edge, so neither ends
// the program.
#pragma once

#include <cstddef>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "common/result.h"

namespace runtime::controller {

inline constexpr std::string_view kSpawnFailed = "failed to spawn thread";
// Linux keeps at most this many bytes of a thread's name.
inline constexpr std::size_t kOsThreadNameBytes = 15;

// The first 15 bytes of `name`, cut back to a whole UTF-8 character.
std::string os_thread_name(std::string_view name);

// Runs `body` on a new thread, named `name` for the system when one is given
// (the full name stays in the log lines). Fails with "failed to spawn thread"
// (the system's reason as cause) when the thread cannot be started.
common::Result<std::thread> spawn_thread(std::move_only_function<void()> body, std::string_view name = {});

// Runs one worker body, logging ("The {what} stopped: {reason}") an
// exception that would otherwise end the program.
template <class Body>
void run_guarded(const char* what, Body&& body) noexcept {
    try {
        body();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "The %s stopped: %s\n", what, e.what());
    } catch (...) {
        std::fprintf(stderr, "The %s stopped\n", what);
    }
}

}  // namespace runtime::controller
