// The voice and talk-key preferences a study session starts with, settled
// against the library's settings when it opens: a stored voice counts only
// when the learner chose it, an unknown voice or an unusable key code is
// repaired, and the second key is always cleared.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace store {
class Store;
}

namespace runtime::controller {

inline constexpr std::string_view kDefaultVoice = "af_heart";
inline constexpr std::uint32_t kDefaultTalkKey = 120;  // F9
inline constexpr std::string_view kVoiceModelId = "morvane-v1.3";

struct SessionPreferences {
    std::string voice;
    std::uint32_t hotkey_vk = kDefaultTalkKey;
};

// An unsigned 32-bit decimal number: an optional leading "+", then digits
// only, without overflow.
std::optional<std::uint32_t> parse_key_code(std::string_view text);

// Reads and repairs "voice_explicit", "voice", "tts_model_id",
// "single_hold_key_v1", "hotkey_vk" and "hotkey_vk2". `voice` is kept when
// the learner chose no voice of their own. A store error ends it; what was
// written before stays.
common::Result<SessionPreferences> settle_preferences(store::Store& library, std::string voice);

}  // namespace runtime::controller
