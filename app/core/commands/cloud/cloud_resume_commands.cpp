// The resume point that lets a learner go on reading on another device with
// the same words: the saved position with the script at it, read often and
// briefly under the session's locks (the checkpoint) or on a connection of
// its own, and a script from another device stored on its page.
#include "commands/cloud/cloud_commands.h"
#include "commands/cloud/cloud_task.h"
#include "commands/cloud/sync_records_json.h"

namespace commands {

common::Result<JsonText> handle_cloud_resume_checkpoint(const Env& env, const Args& args) {
    const std::int64_t book_id = args.i64("bookId");
    return with_library(*env.app_state, [&](store::Store& library, StudySession&) -> common::Result<JsonText> {
        QD_TRY_ASSIGN(auto position, library_result(library.position(book_id)));
        QD_TRY_ASSIGN(auto script, library_result(library.resume_script(book_id)));
        // A dynamic object: the page reads these members, and the script's, by name order.
        Json checkpoint = Json::object();
        checkpoint["page"] = position ? Json(position->page_ordinal) : Json(nullptr);
        checkpoint["script"] = script ? sync_script_to_value(*script) : Json(nullptr);
        checkpoint["sentence_index"] = position ? Json(position->sentence_index) : Json(nullptr);
        return JsonText(checkpoint);
    });
}

common::Result<JsonText> handle_cloud_resume_script(const Env& env, const Args& args) {
    const std::int64_t book_id = args.i64("bookId");
    QD_TRY_ASSIGN(std::filesystem::path database, session_database_path(*env.app_state));
    return on_own_connection<JsonText>(
        database, "Could not read the resume script: ", [&](store::Store& library) -> common::Result<JsonText> {
            QD_TRY_ASSIGN(auto script, library_result(library.resume_script(book_id)));
            return optional_record_reply(script);
        });
}

common::Result<JsonText> handle_cloud_apply_resume_script(const Env& env, const Args& args) {
    const std::int64_t book_id = args.i64("bookId");
    QD_TRY_ASSIGN(store::SyncScript script,
                  record_argument("cloud_apply_resume_script", "script", args, sync_script_from_json));
    return with_library(*env.app_state, [&](store::Store& library, StudySession&) -> common::Result<JsonText> {
        QD_TRY(library_result(library.apply_resume_script(book_id, script)));
        return Json(nullptr);
    });
}

}  // namespace commands
