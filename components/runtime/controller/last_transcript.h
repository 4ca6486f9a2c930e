// The latest accepted final transcript of a tutor question, process-wide:
// the tick writes it and the thinking-filler worker reads it from its own
// thread. Turn 0 with an empty text until the first one is stored.
//
// Thread-safety: every call takes the slot's own mutex, which is never held
// while another lock is taken.
#pragma once

#include <cstdint>
#include <string>

#include "common/mutex.h"

namespace runtime::controller {

struct LastTranscript {
    std::uint64_t turn = 0;
    std::string text;
};

class TranscriptSlot {
public:
    constexpr TranscriptSlot() = default;
    TranscriptSlot(const TranscriptSlot&) = delete;
    TranscriptSlot& operator=(const TranscriptSlot&) = delete;

    // Replaces what the slot holds.
    void store(std::uint64_t turn, std::string text);
    LastTranscript load() const;

private:
    mutable common::Mutex mutex_;
    LastTranscript value_ QD_GUARDED_BY(mutex_);
};

// Constant-initialised, so it is usable from any thread at any time.
extern TranscriptSlot LAST_TRANSCRIPT;

}  // namespace runtime::controller
