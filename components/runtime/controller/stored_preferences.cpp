/*
 * Brings the stored voice, voice model and talk key into a state the session can use, and returns
 * the voice and key to start with. Values are read from the library's settings, checked, and in
 * several cases written back when they are replaced. The first store error ends the work, and
 * writes made before it are not undone here.
 */
#include "runtime/controller/stored_preferences.h"

#include <limits>

#include "input/hold_shortcut.h"
#include "store/store.h"
#include "tts/tts.h"

namespace runtime::controller {

namespace {

constexpr std::uint32_t kHighestKeyCode = 255;

common::Result<std::string> settle_voice(store::Store& library, std::string voice) {
    QD_TRY_ASSIGN(std::optional<std::string> explicit_choice, library.setting("voice_explicit"));
    if (explicit_choice == "1") {
        QD_TRY_ASSIGN(std::optional<std::string> stored, library.setting("voice"));
        // An explicit choice without a stored name keeps the caller's voice and writes nothing.
        if (!stored) return voice;
        if (tts::voice_id(*stored)) return *stored;
    }
    // Reached when no choice was marked explicit or the stored name is not a known voice; the
    // default then replaces the setting.
    QD_TRY(library.set_setting("voice", kDefaultVoice));
    return std::string(kDefaultVoice);
}

common::Result<std::uint32_t> settle_talk_key(store::Store& library) {
    const std::string key_text = std::to_string(kDefaultTalkKey);
    QD_TRY_ASSIGN(std::optional<std::string> migrated, library.setting("single_hold_key_v1"));
    if (migrated != "1") {
        QD_TRY(library.set_setting("hotkey_vk", key_text));
        // The marker is written after the key, so if the first write fails the reset is tried
        // again next time. Once it is set, a later choice of key is kept.
        QD_TRY(library.set_setting("single_hold_key_v1", "1"));
        return kDefaultTalkKey;
    }
    QD_TRY_ASSIGN(std::optional<std::string> stored, library.setting("hotkey_vk"));
    if (!stored) return kDefaultTalkKey;
    std::optional<std::uint32_t> code = parse_key_code(*stored);
    // An unreadable or out-of-range code gives the default for this session but leaves the setting
    // as it is, unlike the unnameable key below.
    if (!code || *code == 0 || *code > kHighestKeyCode) return kDefaultTalkKey;
    // The accepted keys are those the global shortcut can name.
    if (!input::hold_key_name(*code)) {
        QD_TRY(library.set_setting("hotkey_vk", key_text));
        return kDefaultTalkKey;
    }
    return *code;
}

}  // namespace

std::optional<std::uint32_t> parse_key_code(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Tested after each digit, so the 64-bit value cannot overflow however long the text is:
        // 4294967295 is accepted and 4294967296 refused.
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

common::Result<SessionPreferences> settle_preferences(store::Store& library, std::string voice) {
    SessionPreferences settled;
    QD_TRY_ASSIGN(settled.voice, settle_voice(library, std::move(voice)));
    QD_TRY_ASSIGN(std::optional<std::string> model, library.setting("tts_model_id"));
    if (model != kVoiceModelId) QD_TRY(library.set_setting("tts_model_id", kVoiceModelId));
    QD_TRY_ASSIGN(settled.hotkey_vk, settle_talk_key(library));
    QD_TRY(library.set_setting("hotkey_vk2", "0"));
    return settled;
}

}  // namespace runtime::controller
