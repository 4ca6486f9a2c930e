// `page_script` and `cached_passage_script`: the teaching scripts the
// narration has already cached, read under the runtime and library locks.
// Nothing is generated or written.
//
// A brief script may explain several pages; it is kept on its first page,
// and the setting "teaching_source_end_{page id}_{cache mode}" records the
// last page it explains.
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "commands/common/decimal_text.h"
#include "commands/common/library_access.h"
#include "commands/common/reply_records.h"
#include "commands/study/study_commands.h"
#include "commands/study/study_mode.h"
#include "store/setting_keys.h"

namespace commands {
namespace {

// A brief script may explain at most this many pages before the asked one.
constexpr std::int64_t kPassageLookBack = 9;

// The asked style, normalised; else the book's stored style as stored; else
// none. A failed book lookup only means no stored style.
std::optional<std::string> requested_style(store::Store& library, std::int64_t book_id,
                                           const std::optional<std::string>& mode) {
    if (mode) return std::string(normalize_study_mode(*mode));
    auto book = library.book(book_id);
    if (!book || !*book) return std::nullopt;
    return (*book)->mode;
}

bool is_brief(std::string_view style) { return style.starts_with("brief"); }

// The last page the script kept on `page` explains, when recorded as a whole number.
common::Result<std::optional<std::int64_t>> recorded_source_end(store::Store& library, const store::PageRecord& page,
                                                                std::string_view style) {
    QD_TRY_ASSIGN(std::string cache_mode, library_result(library.page_cache_mode(page.id, style)));
    QD_TRY_ASSIGN(auto stored, library_result(library.setting(store::setting_key::teaching_source_end(page.id, cache_mode))));
    if (!stored) return std::optional<std::int64_t>();
    return parse_strict_i64(*stored);
}

std::int64_t saturating_minus(std::int64_t value, std::int64_t amount) {
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    return value < kMin + amount ? kMin : value - amount;
}

common::Result<std::optional<PassageScript>> passage_covering(store::Store& library, std::int64_t book_id,
                                                              std::int64_t page, const std::string& style) {
    const std::int64_t first = std::max<std::int64_t>(saturating_minus(page, kPassageLookBack), 1);
    QD_TRY_ASSIGN(auto pages, library_result(library.pages_in_range(book_id, first, page)));
    const bool brief = is_brief(style);
    for (auto it = pages.rbegin(); it != pages.rend(); ++it) {
        std::int64_t end_page = page;
        if (it->ordinal != page) {
            if (!brief) continue;
            QD_TRY_ASSIGN(auto end, recorded_source_end(library, *it, style));
            if (!end || *end < page) continue;
            end_page = *end;
        } else if (brief) {
            QD_TRY_ASSIGN(auto end, recorded_source_end(library, *it, style));
            if (end) end_page = *end;
        }
        QD_TRY_ASSIGN(auto sentences, library_result(library.sentences(it->id, style)));
        if (sentences.empty()) continue;
        return PassageScript{.page = it->ordinal, .end_page = end_page, .sentences = std::move(sentences)};
    }
    return std::optional<PassageScript>();
}

}  // namespace

common::Result<JsonText> handle_page_script(const Env& env, const Args& args) {
    const std::int64_t book_id = args.i64("bookId");
    const std::int64_t first_page = args.i64("startPage");
    const std::int64_t last_page = args.i64("endPage");
    const auto mode = args.optional_text("mode");
    // Read under both locks; the reply is written after they are released.
    QD_TRY_ASSIGN(auto scripts, with_library(*env.app_state, [&](store::Store& library, StudySession&)
                                                                 -> common::Result<std::vector<ScriptPage>> {
        const auto style = requested_style(library, book_id, mode);
        QD_TRY_ASSIGN(auto pages, library_result(library.pages_in_range(book_id, first_page, last_page)));
        std::vector<ScriptPage> found;
        found.reserve(pages.size());
        for (const auto& page : pages) {
            ScriptPage entry{.page = page.ordinal, .mode = style};
            if (style) {
                QD_TRY_ASSIGN(entry.sentences, library_result(library.sentences(page.id, *style)));
            }
            found.push_back(std::move(entry));
        }
        return found;
    }));
    return list_reply(scripts);
}

common::Result<JsonText> handle_cached_passage_script(const Env& env, const Args& args) {
    const std::int64_t book_id = args.i64("bookId");
    const std::int64_t page = args.i64("page");
    const auto mode = args.optional_text("mode");
    QD_TRY_ASSIGN(auto passage, with_library(*env.app_state, [&](store::Store& library, StudySession&)
                                                                 -> common::Result<std::optional<PassageScript>> {
        const auto style = requested_style(library, book_id, mode);
        if (!style) return std::optional<PassageScript>();
        return passage_covering(library, book_id, page, *style);
    }));
    return optional_record_reply(passage);
}

}  // namespace commands
