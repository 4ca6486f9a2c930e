// The twelve states of the study session, with what a pause interrupted and
// why the session failed, and the state's text form that the front end reads
// ("Narrating", "Paused(Narration)", "Error(PreparationFailed)").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace session::machine {

// What a pause interrupted.
enum class PausedFrom : std::uint8_t { Analysing, Generating, Narration };

// Which stage of the session failed.
enum class ErrorKind : std::uint8_t {
    ImportFailed,       // the book's analysis failed
    ModelMissing,       // microphone transcription could not start
    PreparationFailed,  // preparing a page failed
};

std::string_view name(PausedFrom from);
std::string_view name(ErrorKind kind);

namespace states {

struct Idle {
    bool operator==(const Idle&) const = default;
};
struct Loading {
    bool operator==(const Loading&) const = default;
};
struct Analysing {
    bool operator==(const Analysing&) const = default;
};
struct AwaitingMode {
    bool operator==(const AwaitingMode&) const = default;
};
struct Generating {
    bool operator==(const Generating&) const = default;
};
struct Narrating {
    bool operator==(const Narrating&) const = default;
};
// Narration is lowered under the talk key; a release now is a tap.
struct Ducked {
    bool operator==(const Ducked&) const = default;
};
struct Listening {
    bool operator==(const Listening&) const = default;
};
struct Answering {
    bool operator==(const Answering&) const = default;
};
// Re-orientation runs; narration continues when it is done.
struct Resuming {
    bool operator==(const Resuming&) const = default;
};
struct Paused {
    PausedFrom from = PausedFrom::Narration;
    bool operator==(const Paused&) const = default;
};
struct Error {
    ErrorKind kind = ErrorKind::ImportFailed;
    bool operator==(const Error&) const = default;
};

}  // namespace states

using State = std::variant<states::Idle, states::Loading, states::Analysing, states::AwaitingMode,
                           states::Generating, states::Narrating, states::Ducked, states::Listening,
                           states::Answering, states::Resuming, states::Paused, states::Error>;

// The state's name; for Paused and Error the payload's name follows in
// parentheses.
std::string to_string(const State& state);

}  // namespace session::machine
