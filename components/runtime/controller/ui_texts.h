// The fixed texts of the interface events that the page compares against:
// the status lines of preparation work (with their active flag) and the
// session state names. Change one only together with the page.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/controller/ui_event.h"

namespace runtime::controller {

// One status line of the activity indicator. The page treats a phase holding
// "while you listen" as background preparation and any other active phase as
// preparation of the page being read.
struct ProgressLine {
    std::string_view phase;
    bool active;
};

// A book range is opened, a book deleted, a page failed to prepare, or
// narration audio is queued again.
inline constexpr ProgressLine kProgressCleared{"", false};
// Narration plays but no further sentence audio is queued yet.
inline constexpr ProgressLine kProgressNextSentence{"Preparing the next spoken sentence…", true};
// Narration moves on to a following page or chapter that is still being prepared.
inline constexpr ProgressLine kProgressNextSegment{"Preparing the next study segment’s audio…", true};
// The next lesson is prepared in the background.
inline constexpr ProgressLine kProgressNextLesson{"Preparing the next lesson while you listen…", true};
// Background work resumes while the book is analysed or its script generated.
inline constexpr ProgressLine kProgressBackground{"Preparing your study in the background…", true};
inline constexpr ProgressLine kProgressPaused{"Study preparation paused", false};
// Preparation is done and nothing is left to prepare ahead.
inline constexpr ProgressLine kProgressReady{"Ready to study", false};
// Preparing ahead has finished.
inline constexpr ProgressLine kProgressBackgroundDone{"Background preparation complete", false};

inline UiEvent::Progress progress_event(ProgressLine line) { return {std::string(line.phase), line.active}; }

// The next `pages` pages are prepared ahead in the background (active).
inline UiEvent::Progress progress_next_pages_event(std::uint64_t pages) {
    return {"Preparing the next " + std::to_string(pages) + " pages while you listen…", true};
}

// The texts of the `State` event: the state's name, with the paused-from step
// or the error kind in parentheses.
inline constexpr std::string_view kStateIdle = "Idle";
inline constexpr std::string_view kStateLoading = "Loading";
inline constexpr std::string_view kStateAnalysing = "Analysing";
inline constexpr std::string_view kStateAwaitingMode = "AwaitingMode";
inline constexpr std::string_view kStateGenerating = "Generating";
inline constexpr std::string_view kStateNarrating = "Narrating";
inline constexpr std::string_view kStateDucked = "Ducked";
inline constexpr std::string_view kStateListening = "Listening";
inline constexpr std::string_view kStateAnswering = "Answering";
inline constexpr std::string_view kStateResuming = "Resuming";
inline constexpr std::string_view kStatePausedAnalysing = "Paused(Analysing)";
inline constexpr std::string_view kStatePausedGenerating = "Paused(Generating)";
inline constexpr std::string_view kStatePausedNarration = "Paused(Narration)";
inline constexpr std::string_view kStateErrorImportFailed = "Error(ImportFailed)";
inline constexpr std::string_view kStateErrorModelMissing = "Error(ModelMissing)";
inline constexpr std::string_view kStateErrorPreparationFailed = "Error(PreparationFailed)";
inline constexpr std::string_view kStateErrorAudioDevice = "Error(AudioDevice)";
inline constexpr std::string_view kStateErrorStorage = "Error(Storage)";

// Every text the page knows for the `State` event.
inline constexpr std::array<std::string_view, 18> kStateTexts = {
    kStateIdle,           kStateLoading,          kStateAnalysing,         kStateAwaitingMode,
    kStateGenerating,     kStateNarrating,        kStateDucked,            kStateListening,
    kStateAnswering,      kStateResuming,         kStatePausedAnalysing,   kStatePausedGenerating,
    kStatePausedNarration, kStateErrorImportFailed, kStateErrorModelMissing, kStateErrorPreparationFailed,
    kStateErrorAudioDevice, kStateErrorStorage};

}  // namespace runtime::controller
