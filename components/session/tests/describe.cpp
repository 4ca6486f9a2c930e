/*
 * Turns positions, effects and machines into one-line text, so that tests can compare whole
 * machines as strings and show both sides when they differ. An effect's text is its name, found by
 * the variant's index, followed by whatever the args overload for its type returns. Lists and
 * machines are put together from these pieces.
 */
#include "describe.h"

#include <string_view>

namespace session_test {
namespace {

using namespace session::machine;
using session::types::Position;

// Looked up with Effect::index(), so the names must stand in the order of the variant's
// alternatives.
constexpr std::string_view kEffectNames[] = {
    "OpenBook",       "Analyse",        "AskMode",       "SetMode",         "Generate",
    "PauseBackground", "ResumeBackground", "StartNarration", "StopNarration", "ResumeNarration",
    "Duck",           "Unduck",         "StartListening", "CancelListening", "FinishListening",
    "StartDuckTimer", "AckTone",        "Answer",        "CancelAnswer",    "StopAll",
    "Orient",         "StartSettleTimer", "SavePosition", "ShowError",
};
// Catches a missing or surplus name, but not two names in the wrong order.
static_assert(std::size(kEffectNames) == std::variant_size_v<Effect>);

// std::to_string promotes small types, so a std::uint8_t of 2 gives "2" and not a control
// character, and a bool gives 0 or 1.
std::string n(auto value) { return std::to_string(value); }
// The integer division drops the remainder: 1'999'999 ns prints as 1ms.
std::string ms(std::chrono::nanoseconds d) { return n(d.count() / 1'000'000) + "ms"; }

// Fallback that prints no payload. The overloads below win for their own types because a
// non-template is preferred to an equally good template.
std::string args(const auto&) { return ""; }
std::string args(const effects::OpenBook& e) { return "(" + n(e.book_id) + ")"; }
std::string args(const effects::SetMode& e) { return "(" + n(e.mode) + ")"; }
std::string args(const effects::StartListening& e) { return "(" + n(e.turn) + ")"; }
std::string args(const effects::CancelListening& e) { return "(" + n(e.turn) + ")"; }
std::string args(const effects::FinishListening& e) { return "(" + n(e.turn) + ")"; }
std::string args(const effects::CancelAnswer& e) { return "(" + n(e.turn) + ")"; }
std::string args(const effects::StartDuckTimer& e) { return "(" + n(e.turn) + ", " + ms(e.duration) + ")"; }
std::string args(const effects::StartSettleTimer& e) { return "(" + n(e.turn) + ", " + ms(e.duration) + ")"; }
std::string args(const effects::Orient& e) {
    constexpr std::string_view kinds[] = {"Skip", "Repeat", "Resume"};
    return "(" + n(e.turn) + ", " + std::string(kinds[static_cast<int>(e.kind)]) + ")";
}
std::string args(const effects::Answer& e) {
    return "(\"" + e.utterance.text + "\"/" + n(static_cast<int>(e.utterance.intent)) + ", " + n(e.turn) + ", " +
           describe(e.position) + ")";
}
std::string args(const effects::SavePosition& e) { return "(" + describe(e.position) + ")"; }
std::string args(const effects::ShowError& e) { return "(" + std::string(name(e.kind)) + ")"; }

}  // namespace

std::string describe(const Position& p) {
    return "[" + n(p.book_id) + " " + n(p.page_id) + " " + n(p.script_page_id) + " " + n(p.sentence_index) + "]";
}

std::string describe(const Effect& effect) {
    return std::string(kEffectNames[effect.index()]) + std::visit([](const auto& e) { return args(e); }, effect);
}

std::string describe(const std::vector<Effect>& effects) {
    std::string out = "[";
    // The size is 1 while only the bracket is there, so the first effect gets no comma.
    for (const Effect& e : effects) out += (out.size() > 1 ? ", " : "") + describe(e);
    return out + "]";
}

// The machine tests compare this text, so a field left out here would go unchecked by them.
std::string describe(const Machine& m) {
    return to_string(m.state) + " turn=" + n(m.turn) + " timer=" + (m.timer ? n(*m.timer) : "none") +
           " position=" + (m.position ? describe(*m.position) : "none") + " return_to_pause=" +
           n(m.return_to_pause) + " return_to_idle=" + n(m.return_to_idle) + " mode=" + n(m.mode);
}

}  // namespace session_test
