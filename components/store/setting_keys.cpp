/*
 * Builds the text of keys for the setting table by joining a fixed prefix with ids, modes or
 * languages. The functions hold no state and do not touch the database; callers pass the result to
 * Store::setting or Store::set_setting. Changing a prefix or the order of the parts cuts off
 * values already stored, which then read as missing.
 */
#include "store/setting_keys.h"

#include <fmt/format.h>

namespace store::setting_key {

std::string book_output_language(std::int64_t book_id) { return fmt::format("book_output_language_{}", book_id); }
std::string book_source_language(std::int64_t book_id) { return fmt::format("book_source_language_{}", book_id); }
std::string book_title_user(std::int64_t book_id) { return fmt::format("book_title_user_{}", book_id); }
std::string study_plan_from_zero(std::int64_t book_id) { return fmt::format("study_plan_from_zero_{}", book_id); }
std::string study_foundation_cache_v1(std::int64_t book_id) {
    return fmt::format("study_foundation_cache_v1_{}", book_id);
}
std::string ai_outline_pending_v1(std::int64_t book_id) { return fmt::format("ai_outline_pending_v1_{}", book_id); }
std::string ocr_resume_pending_v1(std::int64_t book_id) { return fmt::format("ocr_resume_pending_v1_{}", book_id); }
std::string source_outline_v2(std::int64_t book_id) { return fmt::format("source_outline_v2_{}", book_id); }
std::string source_outline_v6(std::int64_t book_id) { return fmt::format("source_outline_v6_{}", book_id); }
std::string full_document_overview_v3(std::int64_t book_id) {
    return fmt::format("full_document_overview_v3_{}", book_id);
}
// The language is part of the key, so each language has its own row for the same book.
std::string full_document_overview_v4(std::int64_t book_id, std::string_view language) {
    return fmt::format("full_document_overview_v4_{}_{}", book_id, language);
}
// Both ends of the page range are in the key: book 3, pages 10 to 12 in "hi" gives
// lesson_key_points_v1_3_10_12_hi. A range with another end is a separate row.
std::string lesson_key_points_v1(std::int64_t book_id, std::int64_t first_page, std::int64_t last_page,
                                 std::string_view language) {
    return fmt::format("lesson_key_points_v1_{}_{}_{}_{}", book_id, first_page, last_page, language);
}
std::string related_books(std::int64_t book_id) { return fmt::format("related_books_{}", book_id); }
// The order of the books matters: 3 then 8 and 8 then 3 are different keys.
std::string related_ranges(std::int64_t book_id, std::int64_t related_book_id) {
    return fmt::format("related_ranges_{}_{}", book_id, related_book_id);
}

// The query in upgrade_study_mode_cache spells out this same format, so the two must change
// together. The mode is inserted as given, so callers resolve it first: story and story@en would
// name two rows.
std::string teaching_revision(std::int64_t page_id, std::string_view mode) {
    return fmt::format("teaching_revision_{}_{}", page_id, mode);
}
std::string teaching_source_end(std::int64_t page_id, std::string_view mode) {
    return fmt::format("teaching_source_end_{}_{}", page_id, mode);
}
std::string study_content_prompt_v3(std::int64_t page_id, std::string_view style) {
    return fmt::format("study_content_prompt_v3_{}_{}", page_id, style);
}
std::string brief_content_prompt_v5(std::int64_t page_id) { return fmt::format("brief_content_prompt_v5_{}", page_id); }
std::string vision_ocr_updated_v1(std::int64_t page_id) { return fmt::format("vision_ocr_updated_v1_{}", page_id); }
std::string ocr_word_boxes_v1(std::int64_t page_id) { return fmt::format("ocr_word_boxes_v1_{}", page_id); }
std::string vision_ocr_v1_page(std::int64_t page_id) { return fmt::format("vision_ocr_v1_page_{}", page_id); }
// The page that has the script comes first and the recognised page last; swapping them names
// another row.
std::string vision_ocr_applied_v1(std::int64_t scripted_page_id, std::string_view style,
                                  std::int64_t recognised_page_id) {
    return fmt::format("vision_ocr_applied_v1_{}_{}_{}", scripted_page_id, style, recognised_page_id);
}

}  // namespace store::setting_key
