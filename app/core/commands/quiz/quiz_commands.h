// The quiz commands and a book's related books (its add-ons with their page
// ranges). The quiz commands copy their inputs out of the library under the
// runtime and library locks and call the tutor on the blocking pool with
// no lock held; the related-book commands read and write two library
// settings.
#pragma once

#include "commands/common/dispatcher.h"

namespace commands {

common::Result<JsonText> handle_generate_quiz(const Env& env, const Args& args);
common::Result<JsonText> handle_evaluate_quiz_answer(const Env& env, const Args& args);
common::Result<JsonText> handle_set_related_study_books(const Env& env, const Args& args);
common::Result<JsonText> handle_get_related_study_books(const Env& env, const Args& args);
common::Result<JsonText> handle_related_book_ranges(const Env& env, const Args& args);

}  // namespace commands
