/*
 * Wraps a body in a closure that names the new thread, runs the body and logs what it throws, and
 * hands the running thread to the caller. A start that fails comes back as an error value.
 */
#include "runtime/controller/worker_thread.h"

#include <pthread.h>

#include <cstdio>
#include <exception>
#include <system_error>
#include <utility>

namespace runtime::controller {

std::string os_thread_name(std::string_view name) {
    if (name.size() <= kOsThreadNameBytes) return std::string(name);
    // name[end] is the first byte dropped; a continuation byte there means the cut splits a
    // character. Fourteen ASCII letters and a two-byte letter make 16 bytes, so the cut moves from
    // 15 to 14.
    std::size_t end = kOsThreadNameBytes;
    // Continuation bytes are 10xxxxxx.
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    return std::string(name.substr(0, end));
}

common::Result<std::thread> spawn_thread(std::move_only_function<void()> body, std::string_view name) {
    std::string full_name(name);
    try {
        return std::thread([body = std::move(body), full_name = std::move(full_name)]() mutable {
            if (!full_name.empty()) pthread_setname_np(pthread_self(), os_thread_name(full_name).c_str());
            // The label may point into full_name, which the closure owns for as long as the body
            // runs.
            const char* label = full_name.empty() ? "worker" : full_name.c_str();
            try {
                body();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "The %s thread stopped: %s\n", label, e.what());
            } catch (...) {
                std::fprintf(stderr, "The %s thread stopped\n", label);
            }
        });
    } catch (const std::system_error& e) {
        return common::fail(std::string(kSpawnFailed), common::Error(e.what()));
    } catch (const std::bad_alloc&) {
        return common::fail(std::string(kSpawnFailed), common::Error("out of memory"));
    }
}

}  // namespace runtime::controller
