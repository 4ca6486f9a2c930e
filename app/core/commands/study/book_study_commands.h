// `open_book` and `choose_mode` (book_study_commands.cpp): what is studied
// and in which style. Both run their session call as a blocking task, since
// it stops audio, cancels jobs and touches the library; the session reports
// its progress through the tick's events, not through these replies.
#pragma once

#include "commands/common/dispatcher.h"

namespace commands {

#define QD_COMMAND(name) common::Result<JsonText> handle_##name(const Env& env, const Args& args)
QD_COMMAND(open_book);
QD_COMMAND(choose_mode);
#undef QD_COMMAND

}  // namespace commands
