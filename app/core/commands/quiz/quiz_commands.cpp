/*
 * Prepares and runs quiz generation and answer grading, and keeps the list of related books with
 * their page ranges. The two tutor commands work in two phases: a callback under
 * with_session_library builds a self-contained request, then await_tool runs the matching blocking
 * function on it. Arguments that need parsing are parsed first, so malformed ones fail before the
 * library is entered. The related-book commands finish inside the callback, and page ranges can be
 * read or saved just for a book already on the related list.
 */
#include "commands/quiz/quiz_commands.h"

#include <algorithm>

#include "commands/common/library_access.h"
#include "commands/quiz/quiz_blocking.h"
#include "commands/common/study_tool_task.h"
#include "quiz/page_selection.h"
#include "quiz/related_books.h"
#include "store/setting_keys.h"

namespace commands {
namespace {

using runtime::quiz::QuizPageRange;
using runtime::quiz::QuizQuestion;

constexpr const char* kQuizBookNotFound = "Book not found";

// Keeps two failures apart: a store error is passed on as it came, while a lookup that succeeds
// without a row becomes "Book not found".
common::Result<store::BookRecord> find_quiz_book(store::Store& library, std::int64_t book_id) {
    QD_TRY_ASSIGN(auto book, library_result(library.book(book_id)));
    if (!book) return common::fail(kQuizBookNotFound);
    return std::move(*book);
}

// The setting is handed to the parser as read, so what an unset value means is decided by
// parse_related_books and not here.
common::Result<std::vector<std::int64_t>> related_books_of(store::Store& library, std::int64_t book_id) {
    QD_TRY_ASSIGN(auto value, library_result(library.setting(store::setting_key::related_books(book_id))));
    return runtime::quiz::parse_related_books(value);
}

// Folds a missing argument into the empty string, which is how the request's study fields say "not
// given".
std::string text_or_empty(const Args& args, std::string_view key) { return args.optional_text(key).value_or(""); }

}  // namespace

common::Result<JsonText> handle_generate_quiz(const Env& env, const Args& args) {
    const std::int64_t book_id = args.i64("bookId");
    QD_TRY_ASSIGN(auto ranges, runtime::quiz::quiz_page_ranges_from_value(args.json("ranges")));
    QD_TRY_ASSIGN(QuizRequest request,
                  with_session_library(*env.app_state, [&](StudySession& session, store::Store& library)
                                                           -> common::Result<QuizRequest> {
                      QD_TRY_ASSIGN(store::BookRecord book, find_quiz_book(library, book_id));
                      QD_TRY_ASSIGN(auto pages, library_result(library.pages(book_id)));
                      // Selection takes over the full page list, so just the chosen pages travel
                      // on in the request.
                      QD_TRY_ASSIGN(auto selected,
                                    runtime::quiz::select_pages(std::move(pages), ranges, book.page_count));
                      // The request holds a shared handle, so the client outlives this callback
                      // and can be used after the session is released.
                      auto client = session.tutor_client();
                      QD_TRY_ASSIGN(std::string language, library_result(library.output_language(book_id)));
                      // The fields are filled by position and must follow the declaration order of
                      // QuizRequest. Several neighbours are plain strings, so a wrong order would
                      // not be caught by the compiler.
                      return QuizRequest{std::move(client),
                                         std::move(language),
                                         std::move(book.title),
                                         std::move(selected),
                                         args.text("difficulty"),
                                         args.u64("questionCount"),
                                         args.u64("choiceCount"),
                                         args.text("questionFormat"),
                                         args.json("previousQuestions").get<std::vector<std::string>>(),
                                         text_or_empty(args, "studyGoal"),
                                         text_or_empty(args, "studyLevel"),
                                         text_or_empty(args, "studyInstitution")};
                  }));
    // The closure owns the request and moves it out when called, which is why it is mutable and
    // good for a single run.
    QD_TRY_ASSIGN(auto questions,
                  await_tool<std::vector<QuizQuestion>>(
                      [request = std::move(request)]() mutable { return generate_quiz_blocking(std::move(request)); },
                      "Could not prepare quiz"));
    return list_reply(questions);
}

common::Result<JsonText> handle_evaluate_quiz_answer(const Env& env, const Args& args) {
    const std::int64_t book_id = args.i64("bookId");
    // The question comes back from the caller as an argument; its page number is what ties it to
    // the book below.
    QD_TRY_ASSIGN(QuizQuestion question, runtime::quiz::quiz_question_from_value(args.json("question")));
    QD_TRY_ASSIGN(GradingRequest request,
                  with_session_library(*env.app_state, [&](StudySession& session, store::Store& library)
                                                           -> common::Result<GradingRequest> {
                      QD_TRY_ASSIGN(store::BookRecord book, find_quiz_book(library, book_id));
                      QD_TRY_ASSIGN(auto pages, library_result(library.pages(book_id)));
                      // Matches the page number and not the position in the list. With pages
                      // numbered 1, 2 and 5, a question from page 5 finds the third entry.
                      auto source = std::find_if(pages.begin(), pages.end(), [&](const store::PageRecord& page) {
                          return page.ordinal == question.page;
                      });
                      if (source == pages.end()) return common::fail("Quiz source page not found.");
                      auto client = session.tutor_client();
                      QD_TRY_ASSIGN(std::string language, library_result(library.output_language(book_id)));
                      // Moves the question out of the handler's own variable, which the callback
                      // captured by reference, so it must not be read after this point.
                      return GradingRequest{std::move(client), std::move(language), std::move(book.title),
                                            std::move(*source), std::move(question), args.text("answer")};
                  }));
    QD_TRY_ASSIGN(auto feedback, await_tool<runtime::quiz::InterviewFeedback>(
                                     [request = std::move(request)]() mutable { return evaluate_quiz_answer_blocking(std::move(request)); },
                                     "Could not evaluate the answer"));
    return record_reply(feedback);
}

common::Result<JsonText> handle_set_related_study_books(const Env& env, const Args& args) {
    const std::int64_t book_id = args.i64("bookId");
    const auto related = args.json("related").get<std::vector<std::int64_t>>();
    // Checked before the library is entered. The message spells the limit out, so it has to stay
    // in step with kMaxRelatedBooks.
    if (related.size() > runtime::quiz::kMaxRelatedBooks) return common::fail("Choose at most 20 related books.");
    QD_TRY(with_session_library(*env.app_state, [&](StudySession&, store::Store& library) -> common::Status {
        QD_TRY(find_quiz_book(library, book_id));
        // Every id is checked before anything is written, so one bad id leaves the saved list as
        // it was. For book 7, the list 3, 7 passes on 3 if that book exists, then fails on 7,
        // because a book cannot be its own add-on. An empty list skips the loop and replaces the
        // saved one.
        for (std::int64_t id : related) {
            if (id == book_id) return common::fail("Choose valid related books.");
            QD_TRY_ASSIGN(auto book, library_result(library.book(id)));
            if (!book) return common::fail("Choose valid related books.");
        }
        return library_result(library.set_setting(store::setting_key::related_books(book_id),
                                                  runtime::quiz::related_books_to_json(related)));
    }));
    return Json(nullptr);
}

common::Result<JsonText> handle_get_related_study_books(const Env& env, const Args& args) {
    const std::int64_t book_id = args.i64("bookId");
    QD_TRY_ASSIGN(auto related, with_session_library(*env.app_state, [&](StudySession&, store::Store& library) {
                      return related_books_of(library, book_id);
                  }));
    return Json(related);
}

common::Result<JsonText> handle_related_book_ranges(const Env& env, const Args& args) {
    const std::int64_t book_id = args.i64("bookId");
    const std::int64_t related_id = args.i64("relatedId");
    // Selects between two uses of the command: without a value the saved ranges are read, with one
    // the given ranges are checked and saved.
    std::optional<std::vector<QuizPageRange>> ranges;
    if (!args.json("ranges").is_null()) {
        QD_TRY_ASSIGN(ranges, runtime::quiz::quiz_page_ranges_from_value(args.json("ranges")));
    }
    QD_TRY_ASSIGN(auto kept, with_session_library(*env.app_state, [&](StudySession&, store::Store& library)
                                                                      -> common::Result<std::vector<QuizPageRange>> {
                      QD_TRY_ASSIGN(auto related, related_books_of(library, book_id));
                      // Guards reading as well as saving, so ranges kept for a book that has left
                      // the related list are not returned.
                      if (std::find(related.begin(), related.end(), related_id) == related.end())
                          return common::fail("This book is not an add-on.");
                      // The key is built from both ids, so one add-on can have different ranges
                      // under different books.
                      const std::string key = store::setting_key::related_ranges(book_id, related_id);
                      if (!ranges) {
                          QD_TRY_ASSIGN(auto value, library_result(library.setting(key)));
                          return runtime::quiz::parse_saved_ranges(value);
                      }
                      // The upper bound is the number of page rows stored for the add-on, not the
                      // page_count of its book record.
                      QD_TRY_ASSIGN(auto pages, library_result(library.pages(related_id)));
                      const auto page_count = static_cast<std::int64_t>(pages.size());
                      for (const QuizPageRange& range : *ranges) {
                          // Ranges count from 1 and include both ends. For an add-on of 12 pages,
                          // 3 to 12 and 5 to 5 pass, while 0 to 4, 5 to 4 and 10 to 13 fail. The
                          // first bad range ends the command before anything is saved.
                          if (range.start < 1 || range.end < range.start || range.end > page_count)
                              return common::fail("Invalid chapter range.");
                      }
                      QD_TRY(library_result(library.set_setting(key, runtime::quiz::page_ranges_to_json(*ranges))));
                      // Returns the ranges just saved, so both uses of the command answer with the
                      // same kind of list.
                      return *ranges;
                  }));
    return list_reply(kept);
}

}  // namespace commands
