// The command table's rows of the study session: starting it, playback, the
// open book, the talk key, quiz speech, teaching scripts and study notes.
#include "commands/common/dispatcher.h"
#include "commands/common/family_tables.h"
#include "commands/study/book_study_commands.h"
#include "commands/study/handlers.h"
#include "commands/study/study_commands.h"
#include "commands/study/talk_key_commands.h"

namespace commands {
namespace {

using K = ArgKind;
// Each array gives the names and kinds of one command's arguments. A name must equal the string
// its handler asks for, so renaming one means changing both places.
constexpr ArgSpec kStartRuntimeArgs[] = {{"accountId", K::Text, true}, {"accessToken", K::Text, true}, {"gatewayKey", K::Text, true}, {"tutorModel", K::Text, true}};
constexpr ArgSpec kRefreshTutorTokenArgs[] = {{"accessToken", K::Text}};
constexpr ArgSpec kSetTutorModelArgs[] = {{"model", K::Text}};
constexpr ArgSpec kSeekBookPageArgs[] = {{"page", K::I64}};
constexpr ArgSpec kSetPositionArgs[] = {{"bookId", K::I64}, {"page", K::I64}, {"sentenceIndex", K::I64}, {"announce", K::Text, true}};
constexpr ArgSpec kNarratedPagesArgs[] = {{"bookId", K::I64}};
constexpr ArgSpec kSayTextArgs[] = {{"text", K::Text}};
constexpr ArgSpec kSetSpeedArgs[] = {{"speed", K::F32}};
constexpr ArgSpec kSetVolumeArgs[] = {{"volume", K::F32}};
constexpr ArgSpec kSetVoiceArgs[] = {{"voice", K::Text}};
// Both page bounds carry the third value here, whereas the script range in `kPageScriptArgs`
// leaves it out for its bounds and sets it only for the mode.
constexpr ArgSpec kOpenBookArgs[] = {{"bookId", K::I64}, {"startPage", K::I64, true}, {"endPage", K::I64, true}};
constexpr ArgSpec kChooseModeArgs[] = {{"mode", K::Text}, {"startPage", K::I64, true}};
constexpr ArgSpec kSetBookLanguageArgs[] = {{"bookId", K::I64}, {"language", K::Text}};
constexpr ArgSpec kChooseChapterExerciseArgs[] = {{"accept", K::Bool}};
// One command covers both edges of the quiz hold through this flag, while `hold_down` and
// `hold_up` are two commands that take no arguments.
constexpr ArgSpec kQuizHoldArgs[] = {{"down", K::Bool}};
constexpr ArgSpec kSetQuizInputArgs[] = {{"active", K::Bool}};
// True releases every global shortcut so the next key reaches the window; false reads the
// session's key again and re-syncs the shortcut with it.
constexpr ArgSpec kSetHotkeyCaptureArgs[] = {{"capture", K::Bool}};
// Both codes are unsigned 32-bit to agree with the handler's `args.u32` reads. The first must also
// name a usable hold key, which the handler checks before it takes the runtime lock.
constexpr ArgSpec kRebindHotkeyArgs[] = {{"firstVk", K::U32}, {"secondVk", K::U32}};
// The same handler serves press and release: true feeds a press into the session, false a release.
constexpr ArgSpec kPlatformHotkeyEventArgs[] = {{"pressed", K::Bool}};
constexpr ArgSpec kDebugLogArgs[] = {{"msg", K::Text}};
constexpr ArgSpec kPageScriptArgs[] = {{"bookId", K::I64}, {"startPage", K::I64}, {"endPage", K::I64}, {"mode", K::Text, true}};
// A single page, in contrast to the start and end pages of `kPageScriptArgs`.
constexpr ArgSpec kCachedPassageScriptArgs[] = {{"bookId", K::I64}, {"page", K::I64}, {"mode", K::Text, true}};
// The handler reads these as `args.i64`, `args.text` and `args.text`. The size and blank checks on
// the material are its own work, as the kind says only that it is text.
constexpr ArgSpec kExtractStudyNotesArgs[] = {{"bookId", K::I64}, {"scope", K::Text}, {"material", K::Text}};
// The speech id is unsigned 64-bit, unlike the signed book ids, so its handler has to read it as
// that kind.
constexpr ArgSpec kQuizSpeechArgs[] = {{"speechId", K::U64}, {"text", K::Text}};

// Each row ties the name of a command to its argument array and handler, with `{}` for a command
// without arguments. A new command needs its handler declared in an included header, an array if
// it takes arguments, and a row here. The four commands that talk_key_commands.h calls synchronous
// carry true in the second field, and `extract_study_notes`, which waits on the blocking pool,
// carries false.
constexpr CommandSpec kStudyCommands[] = {
    {"start_runtime", false, kStartRuntimeArgs, handle_start_runtime},
    {"stop_runtime", false, {}, handle_stop_runtime},
    {"runtime_tick", false, {}, handle_runtime_tick},
    {"legacy_library_active", false, {}, handle_legacy_library_active},
    {"refresh_tutor_token", false, kRefreshTutorTokenArgs, handle_refresh_tutor_token},
    {"set_tutor_model", false, kSetTutorModelArgs, handle_set_tutor_model},
    {"pause", false, {}, handle_pause},
    {"resume", false, {}, handle_resume},
    {"toggle_pause", false, {}, handle_toggle_pause},
    {"seek_book_page", false, kSeekBookPageArgs, handle_seek_book_page},
    {"set_position", false, kSetPositionArgs, handle_set_position},
    {"narrated_pages", false, kNarratedPagesArgs, handle_narrated_pages},
    {"say_text", false, kSayTextArgs, handle_say_text},
    {"set_speed", false, kSetSpeedArgs, handle_set_speed},
    {"set_volume", false, kSetVolumeArgs, handle_set_volume},
    {"set_voice", false, kSetVoiceArgs, handle_set_voice},
    {"selected_voice", false, {}, handle_selected_voice},
    {"preview_voice", false, {}, handle_preview_voice},
    {"voices", true, {}, handle_voices},
    {"open_book", false, kOpenBookArgs, handle_open_book},
    {"choose_mode", false, kChooseModeArgs, handle_choose_mode},
    {"set_book_language", false, kSetBookLanguageArgs, handle_set_book_language},
    {"choose_chapter_exercise", false, kChooseChapterExerciseArgs, handle_choose_chapter_exercise},
    {"hold_down", true, {}, handle_hold_down},
    {"hold_up", true, {}, handle_hold_up},
    {"quiz_hold", true, kQuizHoldArgs, handle_quiz_hold},
    {"set_quiz_input", true, kSetQuizInputArgs, handle_set_quiz_input},
    {"set_hotkey_capture", true, kSetHotkeyCaptureArgs, handle_set_hotkey_capture},
    {"rebind_hotkey", true, kRebindHotkeyArgs, handle_rebind_hotkey},
    {"selected_hotkey", false, {}, handle_selected_hotkey},
    {"platform_hotkey_event", true, kPlatformHotkeyEventArgs, handle_platform_hotkey_event},
    {"delete_local_profile", false, {}, handle_delete_local_profile},
    {"app_channel", true, {}, handle_app_channel},
    {"debug_log", true, kDebugLogArgs, handle_debug_log},
    {"page_script", false, kPageScriptArgs, handle_page_script},
    {"cached_passage_script", false, kCachedPassageScriptArgs, handle_cached_passage_script},
    {"extract_study_notes", false, kExtractStudyNotesArgs, handle_extract_study_notes},
    {"quiz_speech", false, kQuizSpeechArgs, handle_quiz_speech},
    {"stop_quiz_speech", false, {}, handle_stop_quiz_speech},
};

}  // namespace

// The span views a constant array with static storage, so it stays valid for the whole run and the
// caller owns nothing.
std::span<const CommandSpec> study_command_rows() { return kStudyCommands; }

}  // namespace commands
