/*
 * Turn and text are written and read under one lock, so a reader never gets one question's turn
 * with another's text.
 */
#include "runtime/controller/last_transcript.h"

#include <utility>

namespace runtime::controller {

constinit TranscriptSlot LAST_TRANSCRIPT;

void TranscriptSlot::store(std::uint64_t turn, std::string text) {
    common::MutexLock lock(mutex_);
    value_.turn = turn;
    value_.text = std::move(text);
}

LastTranscript TranscriptSlot::load() const {
    common::MutexLock lock(mutex_);
    return value_;
}

}  // namespace runtime::controller
