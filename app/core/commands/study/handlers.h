// Command bodies built so far. Each runs after its arguments were read.
#pragma once

#include "commands/common/dispatcher.h"

namespace commands {

// Gives every handler below the same signature: `QD_COMMAND(pause)` declares `handle_pause(const
// Env& env, const Args& args)`. The name must match the suffix used in the definition. The macro
// is undefined again after the list, because the sibling headers define one of the same name.
#define QD_COMMAND(name) common::Result<JsonText> handle_##name(const Env& env, const Args& args)
QD_COMMAND(start_runtime);
QD_COMMAND(stop_runtime);
QD_COMMAND(runtime_tick);
QD_COMMAND(legacy_library_active);
QD_COMMAND(delete_local_profile);
QD_COMMAND(refresh_tutor_token);
QD_COMMAND(set_tutor_model);
QD_COMMAND(pause);
QD_COMMAND(resume);
QD_COMMAND(set_position);
QD_COMMAND(say_text);
QD_COMMAND(set_speed);
QD_COMMAND(set_volume);
QD_COMMAND(set_voice);
QD_COMMAND(preview_voice);
QD_COMMAND(voices);
QD_COMMAND(set_book_language);
QD_COMMAND(choose_chapter_exercise);
QD_COMMAND(hold_down);
QD_COMMAND(hold_up);
QD_COMMAND(quiz_hold);
QD_COMMAND(app_channel);
QD_COMMAND(debug_log);
QD_COMMAND(quiz_speech);
QD_COMMAND(stop_quiz_speech);
#undef QD_COMMAND

}  // namespace commands
