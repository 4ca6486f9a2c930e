// `lesson_key_points`: the tutor model call may take seconds, so the work
// runs on the blocking pool over a library connection of its own; the
// runtime lock is held only to take the database path and the tutor client.
#include <fmt/format.h>

#include "commands/common/frame.h"
#include "commands/library/lesson_key_points.h"
#include "commands/common/library_access.h"
#include "commands/library/library_commands.h"
#include "llm/client.h"
#include "runtime/library.h"
#include "store/store.h"

namespace commands {

common::Result<JsonText> handle_lesson_key_points(const Env& env, const Args& args) {
    std::int64_t book_id = args.i64("bookId");
    std::int64_t first_page = args.i64("startPage");
    std::int64_t last_page = args.i64("endPage");

    std::filesystem::path database;
    std::shared_ptr<const llm::Client> tutor;
    {
        auto guard = lock_runtime(*env.app_state);
        if (!guard) return common::fail(kStartRuntimeFirst);
        database = guard->database_path();
        tutor = guard->tutor_client();
    }
    if (!tutor) return common::fail(kStartRuntimeFirst);

    using Points = common::Result<std::vector<std::string>>;
    auto outcome = run_blocking<Points>([&]() -> Points {
        QD_TRY_ASSIGN(store::Store store, library_result(runtime::open_library(database)));
        return library_result(lesson_key_points(store, *tutor, book_id, first_page, last_page));
    });
    if (!outcome) return common::fail(fmt::format("Could not prepare lesson key points: {}", outcome.error().text));
    QD_TRY_ASSIGN(auto points, std::move(*outcome));
    return Json(std::move(points));
}

}  // namespace commands
