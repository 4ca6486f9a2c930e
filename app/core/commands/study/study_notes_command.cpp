// `extract_study_notes`: checks the material, takes the book's title and
// output language and the tutor client under the locks, and waits for the
// notes on the blocking pool with no lock held. Nothing is stored.
#include "commands/common/frame.h"
#include "commands/common/library_access.h"
#include "commands/study/study_commands.h"
#include "commands/study/study_notes.h"
#include "common/char_class.h"
#include "common/unicode.h"

namespace commands {
namespace {

// Characters, counted on the material as sent.
constexpr std::size_t kMaxMaterialChars = 120000;

constexpr const char* kNoMaterial = "There is no studied material or answered question in this selection yet.";
constexpr const char* kTooMuchMaterial =
    "This selection is too large to extract at once. Select one chapter at a time.";

}  // namespace

common::Result<JsonText> handle_extract_study_notes(const Env& env, const Args& args) {
    const std::int64_t book_id = args.i64("bookId");
    std::string scope = args.text("scope");
    std::string material = args.text("material");
    // The trimmed view serves this test alone: material of nothing but white space is refused,
    // while accepted material keeps its outer white space, which also counts towards the limit.
    if (common::trim_unicode_whitespace(material).empty()) return common::fail(kNoMaterial);
    // Characters, not bytes: 120000 two-byte letters take 240000 bytes and still pass, and one
    // more character is refused.
    if (common::count_chars(material) > kMaxMaterialChars) return common::fail(kTooMuchMaterial);

    // The lambda captures by reference and moves `scope` and `material` into the request, so
    // neither may be read after this call.
    QD_TRY_ASSIGN(StudyNotesRequest request,
                  with_session_library(*env.app_state, [&](StudySession& session, store::Store& library)
                                                           -> common::Result<StudyNotesRequest> {
                      QD_TRY_ASSIGN(auto book, library_result(library.book(book_id)));
                      // An unknown id is a successful lookup with no book in it, apart from a
                      // store error, so this test must come before the title is taken.
                      if (!book) return common::fail("Book not found");
                      QD_TRY_ASSIGN(std::string language, library_result(library.output_language(book_id)));
                      return StudyNotesRequest{.title = std::move(book->title),
                                               .selection = std::move(scope),
                                               .language = std::move(language),
                                               .material = std::move(material),
                                               .client = session.tutor_client()};
                  }));
    // Tested after the lookup, so an unknown book is reported before a missing client. The request
    // shares ownership of the client, which keeps it alive once the locks are gone.
    if (!request.client) return common::fail(kStartRuntimeFirst);

    // The lambda is mutable because it moves its captured request onwards. Failures come in two
    // layers: the outer one means the task did not complete, the inner one is the notes call's own
    // error.
    auto outcome = run_blocking<common::Result<std::string>>(
        [request = std::move(request)]() mutable { return extract_study_notes_blocking(std::move(request)); });
    if (!outcome) return common::fail(std::move(outcome.error().text));
    QD_TRY_ASSIGN(std::string notes, std::move(*outcome));
    return Json(std::move(notes));
}

}  // namespace commands
