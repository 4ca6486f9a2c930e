/*
 * Turns states and their details into text. The state's index in the variant picks a base name,
 * and Paused and Error add their reason in parentheses.
 */
#include "session/machine/state.h"

namespace session::machine {
namespace {

// Indexed by the variant's index, so the order must follow the alternatives of State.
constexpr std::string_view kStateNames[] = {
    "Idle",      "Loading",   "Analysing", "AwaitingMode", "Generating", "Narrating",
    "Ducked",    "Listening", "Answering", "Resuming",     "Paused",     "Error",
};
// Catches a missing or extra name at compile time, but not two names in the wrong order.
static_assert(std::size(kStateNames) == std::variant_size_v<State>);

}  // namespace

std::string_view name(PausedFrom from) {
    switch (from) {
        case PausedFrom::Analysing: return "Analysing";
        case PausedFrom::Generating: return "Generating";
        case PausedFrom::Narration: return "Narration";
    }
    // Reached only by a value outside the enumerators.
    return "Narration";
}

std::string_view name(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::ImportFailed: return "ImportFailed";
        case ErrorKind::ModelMissing: return "ModelMissing";
        case ErrorKind::PreparationFailed: return "PreparationFailed";
    }
    return "PreparationFailed";
}

std::string to_string(const State& state) {
    std::string text(kStateNames[state.index()]);
    // For example, Paused holding PausedFrom::Narration gives "Paused(Narration)", while Idle
    // stays "Idle".
    if (const auto* paused = std::get_if<states::Paused>(&state)) {
        text.append("(").append(name(paused->from)).append(")");
    } else if (const auto* error = std::get_if<states::Error>(&state)) {
        text.append("(").append(name(error->kind)).append(")");
    }
    return text;
}

}  // namespace session::machine
