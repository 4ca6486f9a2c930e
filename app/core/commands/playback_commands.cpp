// The playback commands that read the running session: its talk keys and the
// pages of a book already narrated.
#include <cstdint>
#include <vector>

#include "commands/library_access.h"
#include "commands/study_commands.h"

namespace commands {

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
