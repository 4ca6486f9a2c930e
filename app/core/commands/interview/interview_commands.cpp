/*
 * Answers the interview and resume commands in three steps: read the arguments, build a request
 * that owns its inputs, then run the matching tool on it and turn the result into JSON.
 * Generation, counting and grading build their request inside with_session_library, where both the
 * store and the session are at hand; coaching and resume analysis need just the client from
 * session_tutor. Extracting a document's text takes a path alone and goes through run_blocking. A
 * failed step returns its error at once, so no tool runs on a half-built request.
 */
#include "commands/interview/interview_commands.h"

#include <algorithm>

#include "commands/interview/document_text.h"
#include "commands/interview/interview_blocking.h"
#include "commands/common/library_access.h"
#include "commands/common/study_tool_task.h"

namespace commands {
namespace {

using runtime::quiz::InterviewQuestion;

constexpr const char* kStandalonePractice = "Interview practice";

// Separates two outcomes: a store failure leaves through QD_TRY_ASSIGN, and a lookup that succeeds
// but finds no row becomes "Book not found". Callers therefore get a record or an error and need
// no check for an empty optional.
common::Result<store::BookRecord> find_book(store::Store& library, std::int64_t book_id) {
    QD_TRY_ASSIGN(auto book, library_result(library.book(book_id)));
    if (!book) return common::fail("Book not found");
    return std::move(*book);
}

// The book's title and all its pages, or the standalone practice.
common::Result<InterviewSource> interview_source(store::Store& library, std::optional<std::int64_t> book_id) {
    // Without a book the store is not touched at all. With one, the record is looked up before the
    // pages, so an unknown id ends as "Book not found" and not as a source with a title missing.
    if (!book_id) return InterviewSource{kStandalonePractice, {}};
    QD_TRY_ASSIGN(store::BookRecord book, find_book(library, *book_id));
    QD_TRY_ASSIGN(auto pages, library_result(library.pages(*book_id)));
    return InterviewSource{std::move(book.title), std::move(pages)};
}

// The tutor client under the runtime lock alone, released at once.
common::Result<std::shared_ptr<const llm::Client>> session_tutor(AppState& state) {
    auto runtime = lock_runtime(state);
    if (!runtime) return common::fail(kStartRuntimeFirst);
    // The shared pointer keeps the client alive after the guard is gone, so the caller can go on
    // using it without the lock.
    auto client = runtime->tutor_client();
    // Turning a null client into an error here is what lets coaching and resume analysis
    // dereference the pointer later.
    if (!client) return common::fail("The session's tutor connection is not available in this version yet");
    return client;
}

}  // namespace

common::Result<JsonText> handle_generate_interview(const Env& env, const Args& args) {
    const auto book_id = args.optional_i64("bookId");
    // The lambda captures by reference, which works because the request it returns owns its
    // values; the tutor call comes only after with_session_library has returned.
    QD_TRY_ASSIGN(InterviewRequest request,
                  with_session_library(*env.app_state, [&](StudySession& session, store::Store& library)
                                                           -> common::Result<InterviewRequest> {
                      QD_TRY_ASSIGN(InterviewSource source, interview_source(library, book_id));
                      return InterviewRequest{session.tutor_client(),
                                              std::move(source),
                                              args.text("profile"),
                                              args.text("difficulty"),
                                              args.u64("questionCount"),
                                              args.json("previousQuestions").get<std::vector<std::string>>()};
                  }));
    // The task owns the request and passes it on by move, so the book's pages are not copied
    // again. That is why the lambda is mutable and why it may run just once: a second run would
    // find the request moved out.
    QD_TRY_ASSIGN(auto questions, await_tool<std::vector<InterviewQuestion>>(
                                      [request = std::move(request)]() mutable {
                                          return generate_interview_blocking(std::move(request));
                                      },
                                      "Could not prepare interview questions"));
    return list_reply(questions);
}

common::Result<JsonText> handle_recommend_interview_count(const Env& env, const Args& args) {
    const auto book_id = args.optional_i64("bookId");
    QD_TRY_ASSIGN(InterviewCountRequest request,
                  with_session_library(*env.app_state, [&](StudySession& session, store::Store& library)
                                                           -> common::Result<InterviewCountRequest> {
                      // The same source choice as for generation, so the count is recommended from
                      // the material the questions would be drawn from.
                      QD_TRY_ASSIGN(InterviewSource source, interview_source(library, book_id));
                      return InterviewCountRequest{session.tutor_client(), std::move(source), args.text("profile")};
                  }));
    QD_TRY_ASSIGN(std::uint64_t count, await_tool<std::uint64_t>(
                                           [request = std::move(request)]() mutable {
                                               return recommend_interview_count_blocking(std::move(request));
                                           },
                                           "Could not recommend a question count"));
    // The reply is a bare JSON number, not a record with a field.
    return Json(count);
}

common::Result<JsonText> handle_evaluate_interview(const Env& env, const Args& args) {
    const auto book_id = args.optional_i64("bookId");
    // Parsed before the library is opened: a malformed question fails early, and the lambda needs
    // question.page to find the source page.
    QD_TRY_ASSIGN(InterviewQuestion question, runtime::quiz::interview_question_from_value(args.json("question")));
    QD_TRY_ASSIGN(InterviewGradingRequest request,
                  with_session_library(*env.app_state, [&](StudySession& session, store::Store& library)
                                                           -> common::Result<InterviewGradingRequest> {
                      // These defaults stand when no book is chosen; question.page is then not
                      // looked up.
                      std::string title = kStandalonePractice;
                      store::PageRecord source;  // no text, id 0, page 0
                      if (book_id) {
                          QD_TRY_ASSIGN(store::BookRecord book, find_book(library, *book_id));
                          QD_TRY_ASSIGN(auto pages, library_result(library.pages(*book_id)));
                          auto found = std::find_if(pages.begin(), pages.end(), [&](const store::PageRecord& page) {
                              // Pages are matched by ordinal, not by position in the vector: page
                              // 12 is the record whose ordinal is 12, wherever it stands.
                              return page.ordinal == question.page;
                          });
                          // Stops here so that an answer on a book is not graded against the empty
                          // default page.
                          if (found == pages.end()) return common::fail("Interview source page not found.");
                          title = std::move(book.title);
                          // Just the matching page is moved out; the other pages are dropped at
                          // the end of this block.
                          source = std::move(*found);
                      }
                      return InterviewGradingRequest{session.tutor_client(), std::move(title),
                                                     std::move(source),      args.text("profile"),
                                                     args.text("difficulty"), std::move(question),
                                                     args.text("answer")};
                  }));
    QD_TRY_ASSIGN(auto feedback, await_tool<runtime::quiz::InterviewFeedback>(
                                     [request = std::move(request)]() mutable {
                                         return evaluate_interview_blocking(std::move(request));
                                     },
                                     "Could not evaluate the answer"));
    return record_reply(feedback);
}

common::Result<JsonText> handle_coach_interview(const Env& env, const Args& args) {
    QD_TRY_ASSIGN(InterviewQuestion question, runtime::quiz::interview_question_from_value(args.json("question")));
    QD_TRY_ASSIGN(auto client, session_tutor(*env.app_state));
    // Kept as raw JSON because the flag may be left out. The type is tested before get<bool>()
    // runs, so null or any other non-boolean counts as false.
    const Json& assessment_only = args.json("assessmentOnly");
    CoachingRequest request{std::move(client), std::move(question), args.text("query"), args.text("profile"),
                            assessment_only.is_boolean() && assessment_only.get<bool>()};
    QD_TRY_ASSIGN(std::string coaching, await_tool<std::string>(
                                            [request = std::move(request)]() mutable {
                                                return coach_interview_blocking(std::move(request));
                                            },
                                            "Could not get interview coaching"));
    return Json(std::move(coaching));
}

common::Result<JsonText> handle_analyze_resume_text(const Env& env, const Args& args) {
    QD_TRY_ASSIGN(auto client, session_tutor(*env.app_state));
    ResumeRequest request{std::move(client), args.text("text")};
    QD_TRY_ASSIGN(auto analysis, await_tool<runtime::quiz::ResumeAnalysis>(
                                     [request = std::move(request)]() mutable {
                                         return analyze_resume_blocking(std::move(request));
                                     },
                                     "Could not analyze resume"));
    return record_reply(analysis);
}

common::Result<JsonText> handle_extract_document_text(const Env&, const Args& args) {
    std::filesystem::path path = args.text("path");
    // The result has two layers: the outer one tells whether the task itself ran, the inner one
    // whether the document could be read.
    auto outcome = run_blocking<common::Result<std::string>>([path = std::move(path)] {
        return extract_document_text_blocking(path);
    });
    // An outer error is passed on by its text; the next step unwraps the inner result, whose error
    // already starts with "Could not read document: ".
    if (!outcome) return common::fail(std::move(outcome.error().text));
    QD_TRY_ASSIGN(std::string text, std::move(*outcome));
    return Json(std::move(text));
}

}  // namespace commands
