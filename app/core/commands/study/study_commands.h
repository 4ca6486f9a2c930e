// The study session commands of playback, position, teaching scripts and
// study notes. Each runs as an asynchronous command after its arguments were
// read.
#pragma once

#include "commands/common/dispatcher.h"

namespace commands {

#define QD_COMMAND(name) common::Result<JsonText> handle_##name(const Env& env, const Args& args)
// Playback, voice and talk keys (playback_commands.cpp)
QD_COMMAND(toggle_pause);
QD_COMMAND(seek_book_page);
QD_COMMAND(selected_voice);
QD_COMMAND(selected_hotkey);
QD_COMMAND(narrated_pages);
// Cached teaching scripts (script_commands.cpp)
QD_COMMAND(page_script);
QD_COMMAND(cached_passage_script);
// Study notes (study_notes_command.cpp)
QD_COMMAND(extract_study_notes);
#undef QD_COMMAND

}  // namespace commands
