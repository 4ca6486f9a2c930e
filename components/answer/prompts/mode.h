// The twelve study styles and the text ids they are stored under. A style is
// kept in the library, cache keys and settings by its canonical id; older and
// short ids are still read. "casual" reads as the brief style, so Casual is
// never the result of from_id although it keeps its own id and instruction.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace answer::prompts {

inline constexpr size_t kModeCount = 12;

// The canonical id of each style, by its index. This is the one table of
// them: the library, the commands and the store name styles through it.
inline constexpr std::array<std::string_view, kModeCount> kStyleIds = {
    "brief_page_v3", "story_retelling_v2", "detailed_page_v1", "casual",
    "key_points",    "deep",               "example",          "plain",
    "exam",          "revision_v1",        "quiz",             "analogy_breakdown_v1",
};

// The brief id older versions stored; still a teaching style in the library.
inline constexpr std::string_view kLiveTutorStyleId = "live_tutor_v1";

// One byte; Mode::Brief etc. convert to and from it, and a Mode can be used
// in a switch like a plain enumeration.
class Mode {
public:
    enum Value : uint8_t {
        Brief = 0,
        Story = 1,
        Detailed = 2,
        Casual = 3,
        KeyPoints = 4,
        Deep = 5,
        Example = 6,
        Plain = 7,
        Exam = 8,
        Revision = 9,
        Quiz = 10,
        Analogy = 11,
    };

    constexpr Mode(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    constexpr size_t index() const { return value_; }
    // The canonical id, from kStyleIds.
    constexpr std::string_view id() const { return kStyleIds[value_]; }

    // Exact, case-sensitive match of the whole text; anything else gives none.
    static std::optional<Mode> from_id(std::string_view id);

    static constexpr Mode all(size_t index) { return Mode(static_cast<Value>(index)); }

private:
    Value value_;
};

static_assert(sizeof(Mode) == 1);

// The canonical id of a style; usable in constant tables.
constexpr std::string_view style_id(Mode::Value mode) { return kStyleIds[mode]; }

}  // namespace answer::prompts
