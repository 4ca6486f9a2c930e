// The keys of the library's `setting` table. Every key the program stores is
// built here so that writers and readers agree on the exact text. Book ids
// and page ids are row ids (a page id is not a page number); a mode is a
// cache-mode key, a style a study style id, a language a two-letter code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace store::setting_key {

// Per book.
std::string book_output_language(std::int64_t book_id);       // "en", "hi", "es", "fr" or "auto"
std::string book_source_language(std::int64_t book_id);
std::string book_title_user(std::int64_t book_id);            // "1": the learner named the book
std::string study_plan_from_zero(std::int64_t book_id);       // "1" or "0"
std::string study_foundation_cache_v1(std::int64_t book_id);  // "1" or "0"
std::string ai_outline_pending_v1(std::int64_t book_id);      // "1" while chapters await the tutor model
std::string ocr_resume_pending_v1(std::int64_t book_id);      // "1" while background recognition has not finished
std::string source_outline_v2(std::int64_t book_id);          // "1": the document's own outline is stored
std::string source_outline_v6(std::int64_t book_id);          // never written
std::string full_document_overview_v3(std::int64_t book_id);  // "1": `overview` is the finished overview
std::string full_document_overview_v4(std::int64_t book_id, std::string_view language);
std::string lesson_key_points_v1(std::int64_t book_id, std::int64_t first_page, std::int64_t last_page,
                                 std::string_view language);
std::string related_books(std::int64_t book_id);  // JSON array of book ids
std::string related_ranges(std::int64_t book_id, std::int64_t related_book_id);

// Per page.
std::string teaching_revision(std::int64_t page_id, std::string_view mode);
std::string teaching_source_end(std::int64_t page_id, std::string_view mode);
// Only for the Detailed, Casual, Plain, Exam, Revision and Analogy styles' ids.
std::string study_content_prompt_v3(std::int64_t page_id, std::string_view style);
std::string brief_content_prompt_v5(std::int64_t page_id);
std::string vision_ocr_updated_v1(std::int64_t page_id);
std::string ocr_word_boxes_v1(std::int64_t page_id);
std::string vision_ocr_v1_page(std::int64_t page_id);
std::string vision_ocr_applied_v1(std::int64_t scripted_page_id, std::string_view style,
                                  std::int64_t recognised_page_id);

// Library-wide.
inline constexpr std::string_view kVoice = "voice";
inline constexpr std::string_view kVoiceExplicit = "voice_explicit";
inline constexpr std::string_view kTtsModelId = "tts_model_id";
inline constexpr std::string_view kSingleHoldKeyV1 = "single_hold_key_v1";
inline constexpr std::string_view kHotkeyVk = "hotkey_vk";
inline constexpr std::string_view kHotkeyVk2 = "hotkey_vk2";

}  // namespace store::setting_key
