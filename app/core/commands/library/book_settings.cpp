// A book's study preferences: its study style, whether the learner studies
// it from zero (read by the narration pipeline when it writes lessons), and
// its narration languages. They change the library only; narration in
// progress goes on as it was.
#include "commands/common/library_access.h"
#include "commands/library/library_commands.h"
#include "commands/study/study_mode.h"
#include "store/setting_keys.h"
#include "store/store.h"

namespace commands {
namespace {

// The narration language reply, members in this order.
struct BookLanguage {
    std::string output;
    std::string preference;
    std::optional<std::string> source;
};

void write_json(common::JsonWriter& w, const BookLanguage& r) {
    w.begin_object();
    w.key("output").string(r.output).key("preference").string(r.preference);
    w.key("source").optional_string(r.source);
    w.end_object();
}

// Cached scripts were written for the other plan, or for from-zero before
// the foundation cache mark existed: they go, except story retellings.
common::Status set_from_zero(store::Store& store, std::int64_t book_id, bool from_zero) {
    const std::string flag_key = store::setting_key::study_plan_from_zero(book_id);
    const std::string mark_key = store::setting_key::study_foundation_cache_v1(book_id);
    QD_TRY_ASSIGN(auto flag, store.setting(flag_key));
    QD_TRY_ASSIGN(auto mark, store.setting(mark_key));
    bool changed = from_zero != (flag == "1");
    if (changed || (from_zero && mark != "1")) QD_TRY(store.invalidate_book_study_scripts(book_id));
    std::string_view value = from_zero ? "1" : "0";
    QD_TRY(store.set_setting(flag_key, value));
    return store.set_setting(mark_key, value);
}

}  // namespace

common::Result<JsonText> handle_set_book_study_mode(const Env& env, const Args& args) {
    std::int64_t book_id = args.i64("bookId");
    std::string_view style = normalize_study_mode(args.text("mode"));
    // "startPage" is read like every argument but changes nothing.
    return with_library(*env.app_state, [&](store::Store& store, StudySession&) -> common::Result<JsonText> {
        QD_TRY_ASSIGN(auto book, library_result(store.book(book_id)));
        if (!book) return common::fail("Book not found");
        QD_TRY(library_result(store.set_mode(book_id, style)));
        return Json(nullptr);
    });
}

common::Result<JsonText> handle_set_book_study_foundation(const Env& env, const Args& args) {
    std::int64_t book_id = args.i64("bookId");
    bool from_zero = args.boolean("fromZero");
    return with_library(*env.app_state, [&](store::Store& store, StudySession&) -> common::Result<JsonText> {
        QD_TRY(library_result(set_from_zero(store, book_id, from_zero)));
        return Json(nullptr);
    });
}

common::Result<JsonText> handle_book_language(const Env& env, const Args& args) {
    std::int64_t book_id = args.i64("bookId");
    return with_library(*env.app_state, [&](store::Store& store, StudySession&) -> common::Result<JsonText> {
        BookLanguage reply;
        QD_TRY_ASSIGN(reply.preference, library_result(store.language_preference(book_id)));
        QD_TRY_ASSIGN(reply.source, library_result(store.source_language(book_id)));
        QD_TRY_ASSIGN(reply.output, library_result(store.output_language(book_id)));
        return record_reply(reply);
    });
}

}  // namespace commands
