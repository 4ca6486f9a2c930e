// The interview, document text and exercise commands. The interview
// commands work on a book's pages or, without a book, on the learner's
// profile alone; they copy their inputs out of the library under the
// runtime and library locks (coaching and resume analysis take only the
// runtime lock, for the tutor client) and call the tutor on the blocking
// pool with no lock held. `extract_document_text` needs no session at all.
#pragma once

#include "commands/common/dispatcher.h"

namespace commands {

common::Result<JsonText> handle_generate_interview(const Env& env, const Args& args);
common::Result<JsonText> handle_recommend_interview_count(const Env& env, const Args& args);
common::Result<JsonText> handle_evaluate_interview(const Env& env, const Args& args);
common::Result<JsonText> handle_coach_interview(const Env& env, const Args& args);
common::Result<JsonText> handle_analyze_resume_text(const Env& env, const Args& args);
common::Result<JsonText> handle_extract_document_text(const Env& env, const Args& args);
common::Result<JsonText> handle_answer_exercise(const Env& env, const Args& args);

}  // namespace commands
