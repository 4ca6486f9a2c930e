/*
 * Opens a book and starts a study mode by passing the session calls to run_blocking. The runtime
 * lock is taken inside the task, not by the handler. Each outcome has two layers: the outer one
 * tells whether the task itself ran, the inner one is the session's own status, and the outer must
 * be checked first.
 */
#include "commands/study/book_study_commands.h"

#include <cstdint>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "commands/common/runtime_access.h"
#include "commands/study/study_mode.h"

namespace commands {
namespace {

constexpr const char* kNarrationFailed = "Could not start narration";
constexpr const char* kTaskFailed = "Background task failed: {}";

// Holds the runtime lock for the whole session call. The start page alone
// is no range: the whole book is opened.
common::Status open_book_blocking(AppState& state, std::int64_t book_id, std::optional<std::int64_t> start_page,
                                  std::optional<std::int64_t> end_page) {
    auto runtime = lock_runtime(state);
    if (!runtime) return common::fail(kStartRuntimeFirst);
    std::optional<runtime::narration::PageSpan> range;
    // Pages 5 and 9 give the span 5 to 9; if either is missing, the range stays empty.
    if (start_page && end_page) range = runtime::narration::PageSpan{*start_page, *end_page};
    return runtime->open_book_range(book_id, range);
}

common::Status choose_mode_blocking(AppState& state, std::optional<std::int64_t> start_page,
                                    answer::prompts::Mode style) {
    auto runtime = lock_runtime(state);
    if (!runtime) return common::fail(kStartRuntimeFirst);
    // The mode crosses into the session as its index in one byte, so reordering the alternatives
    // of Mode would change what the session receives.
    return runtime->choose_mode_at(static_cast<std::uint8_t>(style.index()), start_page);
}

}  // namespace

common::Result<JsonText> handle_open_book(const Env& env, const Args& args) {
    AppState& state = *env.app_state;
    const std::int64_t book_id = args.i64("bookId");
    const auto start_page = args.optional_i64("startPage");
    const auto end_page = args.optional_i64("endPage");
    auto outcome = run_blocking<common::Status>(
        [&state, book_id, start_page, end_page] { return open_book_blocking(state, book_id, start_page, end_page); });
    if (!outcome) return common::fail(fmt::format(kTaskFailed, outcome.error().text));
    // The session's error is passed on without added context, unlike in handle_choose_mode.
    QD_TRY(std::move(*outcome));
    return Json(nullptr);
}

common::Result<JsonText> handle_choose_mode(const Env& env, const Args& args) {
    AppState& state = *env.app_state;
    const answer::prompts::Mode style = study_mode_from_name(args.text("mode"));
    const auto start_page = args.optional_i64("startPage");
    auto outcome = run_blocking<common::Status>(
        [&state, start_page, style] { return choose_mode_blocking(state, start_page, style); });
    // Both layers of failure are reported under the narration message, with the cause kept beneath
    // it. Even "Start the runtime first." arrives that way here.
    if (!outcome)
        return common::fail(kNarrationFailed, common::Error(fmt::format(kTaskFailed, outcome.error().text)));
    if (!*outcome) return std::unexpected(std::move(*outcome).error().context(kNarrationFailed));
    return Json(nullptr);
}

}  // namespace commands
