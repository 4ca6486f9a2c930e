// The playback commands that take the runtime lock themselves: pausing by
// toggle, moving to a page of the open book, and reading back the voice, the
// talk keys and the pages of a book already narrated.
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "commands/common/frame.h"
#include "commands/common/library_access.h"
#include "commands/study/study_commands.h"

namespace commands {
namespace {

// Runs on the blocking pool, since reopening the book may take a while; the
// runtime lock is held for the session call alone.
common::Status seek_book_page_blocking(AppState& state, std::int64_t page) {
    auto runtime = lock_runtime(state);
    if (!runtime) return common::fail(kStartRuntimeFirst);
    return runtime->seek_book_page(page);
}

}  // namespace

common::Result<JsonText> handle_toggle_pause(const Env& env, const Args&) {
    auto runtime = lock_runtime(*env.app_state);
    if (!runtime) return common::fail(kStartRuntimeFirst);
    QD_TRY(runtime->toggle_pause());
    // Read under the same lock, so it is the state this toggle reached.
    return Json(runtime->playback_state());
}

common::Result<JsonText> handle_seek_book_page(const Env& env, const Args& args) {
    const std::int64_t page = args.i64("page");
    AppState* state = env.app_state;
    auto outcome = run_blocking<common::Status>([state, page] { return seek_book_page_blocking(*state, page); });
    if (!outcome) return common::fail(fmt::format("Background task failed: {}", outcome.error().text));
    QD_TRY(*outcome);
    return Json(nullptr);
}

common::Result<JsonText> handle_selected_voice(const Env& env, const Args&) {
    std::string voice;
    {
        auto runtime = lock_runtime(*env.app_state);
        if (!runtime) return common::fail(kStartRuntimeFirst);
        voice = runtime->voice();
    }
    return Json(std::move(voice));
}

common::Result<JsonText> handle_selected_hotkey(const Env& env, const Args&) {
    std::uint32_t first = 0, second = 0;
    {
        auto runtime = lock_runtime(*env.app_state);
        if (!runtime) return common::fail(kStartRuntimeFirst);
        first = runtime->talk_key();
        second = runtime->second_talk_key();
    }
    return Json::array({first, second});
}

common::Result<JsonText> handle_narrated_pages(const Env& env, const Args& args) {
    const std::int64_t book_id = args.i64("bookId");
    QD_TRY_ASSIGN(auto pages, with_library(*env.app_state, [&](store::Store& library, StudySession&) {
                      return library_result(library.narrated_pages(book_id));
                  }));
    return Json(std::move(pages));
}

}  // namespace commands
