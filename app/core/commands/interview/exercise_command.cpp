// `answer_exercise`: the tutor answers, or checks the learner's answer to, an
// exercise printed on a page of a book. Its refusals are worded for the
// exercise dialog, apart from the other study commands.
#include <algorithm>

#include "commands/interview/interview_commands.h"
#include "commands/common/library_access.h"
#include "commands/quiz/quiz_blocking.h"
#include "commands/common/study_tool_task.h"

namespace commands {
namespace {

// Copies the inputs out of the library; both locks are released on return,
// the library lock first.
common::Result<ExerciseRequest> gather_exercise(AppState& state, const Args& args) {
    const std::int64_t book_id = args.i64("bookId");
    const std::int64_t page = args.i64("page");
    auto runtime = lock_runtime(state);
    if (!runtime) return common::fail("Start the study session first.");
    auto library = runtime->lock_library();
    if (!library) return common::fail("Study library unavailable.");
    store::Store& store = library->store();
    QD_TRY_ASSIGN(auto book, library_result(store.book(book_id)));
    if (!book) return common::fail("Book not found.");
    QD_TRY_ASSIGN(auto pages, library_result(store.pages(book_id)));
    if (std::none_of(pages.begin(), pages.end(), [&](const store::PageRecord& p) { return p.ordinal == page; }))
        return common::fail("The exercise page could not be found in this book.");
    auto client = runtime->tutor_client();
    QD_TRY_ASSIGN(std::string language, library_result(store.output_language(book_id)));
    return ExerciseRequest{std::move(client), std::move(language), std::move(book->title), page,
                           std::move(pages),  args.text("question"), args.optional_text("learnerAnswer")};
}

}  // namespace

common::Result<JsonText> handle_answer_exercise(const Env& env, const Args& args) {
    QD_TRY_ASSIGN(ExerciseRequest request, gather_exercise(*env.app_state, args));
    QD_TRY_ASSIGN(std::string answer, await_tool<std::string>(
                                          [request = std::move(request)]() mutable {
                                              return answer_exercise_blocking(std::move(request));
                                          },
                                          "Could not answer this exercise"));
    return Json(std::move(answer));
}

}  // namespace commands
