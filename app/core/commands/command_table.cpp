// The command table: names, kinds and argument keys of every command.
#include "commands/cloud_commands.h"
#include "commands/dispatcher.h"
#include "commands/handlers.h"
#include "commands/interview_commands.h"
#include "commands/library_commands.h"
#include "commands/quiz_commands.h"
#include "models/commands.h"
#include "commands/sync_records_json.h"

namespace commands {
namespace {

using K = ArgKind;
constexpr ArgSpec start_runtime_args[] = {{"accountId", K::Text, true}, {"accessToken", K::Text, true}, {"gatewayKey", K::Text, true}};
constexpr ArgSpec refresh_tutor_token_args[] = {{"accessToken", K::Text}};
constexpr ArgSpec seek_book_page_args[] = {{"page", K::I64}};
constexpr ArgSpec set_position_args[] = {{"bookId", K::I64}, {"page", K::I64}, {"sentenceIndex", K::I64}, {"announce", K::Text, true}};
constexpr ArgSpec narrated_pages_args[] = {{"bookId", K::I64}};
constexpr ArgSpec say_text_args[] = {{"text", K::Text}};
constexpr ArgSpec set_speed_args[] = {{"speed", K::F32}};
constexpr ArgSpec set_volume_args[] = {{"volume", K::F32}};
constexpr ArgSpec set_voice_args[] = {{"voice", K::Text}};
constexpr ArgSpec open_book_args[] = {{"bookId", K::I64}, {"startPage", K::I64, true}, {"endPage", K::I64, true}};
constexpr ArgSpec choose_mode_args[] = {{"mode", K::Text}, {"startPage", K::I64, true}};
constexpr ArgSpec set_book_language_args[] = {{"bookId", K::I64}, {"language", K::Text}};
constexpr ArgSpec choose_chapter_exercise_args[] = {{"accept", K::Bool}};
constexpr ArgSpec quiz_hold_args[] = {{"down", K::Bool}};
constexpr ArgSpec set_quiz_input_args[] = {{"active", K::Bool}};
constexpr ArgSpec set_hotkey_capture_args[] = {{"capture", K::Bool}};
constexpr ArgSpec rebind_hotkey_args[] = {{"firstVk", K::U32}, {"secondVk", K::U32}};
constexpr ArgSpec platform_hotkey_event_args[] = {{"pressed", K::Bool}};
constexpr ArgSpec save_api_key_args[] = {{"apiKey", K::Text}};
constexpr ArgSpec device_info_args[] = {{"candidateId", K::Text}};
constexpr ArgSpec debug_log_args[] = {{"msg", K::Text}};
constexpr ArgSpec page_script_args[] = {{"bookId", K::I64}, {"startPage", K::I64}, {"endPage", K::I64}, {"mode", K::Text, true}};
constexpr ArgSpec cached_passage_script_args[] = {{"bookId", K::I64}, {"page", K::I64}, {"mode", K::Text, true}};
constexpr ArgSpec extract_study_notes_args[] = {{"bookId", K::I64}, {"scope", K::Text}, {"material", K::Text}};
constexpr ArgSpec page_diagrams_args[] = {{"bookId", K::I64}, {"startPage", K::I64}, {"endPage", K::I64}};
constexpr ArgSpec answer_diagrams_args[] = {{"bookId", K::I64}, {"startPage", K::I64}, {"endPage", K::I64}};
constexpr ArgSpec delete_answer_diagram_args[] = {{"bookId", K::I64}, {"id", K::I64}};
constexpr ArgSpec page_figures_args[] = {{"bookId", K::I64}, {"page", K::I64}};
constexpr ArgSpec original_pdf_page_args[] = {{"bookId", K::I64}, {"page", K::I64}};
constexpr ArgSpec study_figure_args[] = {{"query", K::Text}};
constexpr ArgSpec quiz_speech_args[] = {{"speechId", K::U64}, {"text", K::Text}};
constexpr ArgSpec generate_quiz_args[] = {{"bookId", K::I64}, {"ranges", K::QuizRanges}, {"difficulty", K::Text}, {"questionCount", K::Usize}, {"choiceCount", K::Usize}, {"questionFormat", K::Text}, {"previousQuestions", K::TextList}, {"studyGoal", K::Text, true}, {"studyLevel", K::Text, true}, {"studyInstitution", K::Text, true}};
constexpr ArgSpec evaluate_quiz_answer_args[] = {{"bookId", K::I64}, {"question", K::Record, false, "struct QuizQuestion"}, {"answer", K::Text}};
constexpr ArgSpec set_related_study_books_args[] = {{"bookId", K::I64}, {"related", K::IdList}};
constexpr ArgSpec get_related_study_books_args[] = {{"bookId", K::I64}};
constexpr ArgSpec related_book_ranges_args[] = {{"bookId", K::I64}, {"relatedId", K::I64}, {"ranges", K::QuizRanges, true}};
constexpr ArgSpec generate_interview_args[] = {{"bookId", K::I64, true}, {"profile", K::Text}, {"difficulty", K::Text}, {"questionCount", K::Usize}, {"previousQuestions", K::TextList}};
constexpr ArgSpec recommend_interview_count_args[] = {{"bookId", K::I64, true}, {"profile", K::Text}};
constexpr ArgSpec evaluate_interview_args[] = {{"bookId", K::I64, true}, {"profile", K::Text}, {"difficulty", K::Text}, {"question", K::Record, false, "struct InterviewQuestion"}, {"answer", K::Text}};
constexpr ArgSpec coach_interview_args[] = {{"question", K::Record, false, "struct InterviewQuestion"}, {"query", K::Text}, {"profile", K::Text}, {"assessmentOnly", K::Bool, true}};
constexpr ArgSpec analyze_resume_text_args[] = {{"text", K::Text}};
constexpr ArgSpec extract_document_text_args[] = {{"path", K::Text}};
constexpr ArgSpec answer_exercise_args[] = {{"bookId", K::I64}, {"page", K::I64}, {"question", K::Text}, {"learnerAnswer", K::Text, true}};
constexpr ArgSpec import_document_args[] = {{"path", K::Text}};
constexpr ArgSpec book_sections_args[] = {{"bookId", K::I64}};
constexpr ArgSpec book_progress_args[] = {{"bookId", K::I64}};
constexpr ArgSpec study_history_args[] = {{"bookId", K::I64}};
constexpr ArgSpec source_pages_args[] = {{"bookId", K::I64}, {"startPage", K::I64}, {"endPage", K::I64}};
constexpr ArgSpec teaching_source_range_args[] = {{"bookId", K::I64}, {"page", K::I64}};
constexpr ArgSpec cloud_apply_last_active_args[] = {{"bookId", K::I64}, {"page", K::I64}, {"sentenceIndex", K::I64}};
constexpr ArgSpec lesson_key_points_args[] = {{"bookId", K::I64}, {"startPage", K::I64}, {"endPage", K::I64}};
constexpr ArgSpec refresh_source_outline_args[] = {{"bookId", K::I64}};
constexpr ArgSpec save_book_metadata_args[] = {{"bookId", K::I64}, {"title", K::Text}, {"category", K::Text}, {"userTitle", K::Bool, true}};
constexpr ArgSpec fill_missing_book_category_args[] = {{"bookId", K::I64}, {"category", K::Text}};
constexpr ArgSpec fill_missing_book_title_args[] = {{"bookId", K::I64}, {"title", K::Text}};
constexpr ArgSpec delete_book_args[] = {{"bookId", K::I64}};
constexpr ArgSpec set_book_study_mode_args[] = {{"bookId", K::I64}, {"mode", K::Text}, {"startPage", K::I64}};
constexpr ArgSpec set_book_study_foundation_args[] = {{"bookId", K::I64}, {"fromZero", K::Bool}};
constexpr ArgSpec book_language_args[] = {{"bookId", K::I64}};
constexpr ArgSpec cloud_book_snapshot_args[] = {{"bookId", K::I64}};
constexpr ArgSpec cloud_book_digest_args[] = {{"bookId", K::I64}};
constexpr ArgSpec cloud_merge_book_args[] = {{"bookId", K::I64}, {"snapshot", K::Record, false, "struct SyncBook", check_sync_book}};
constexpr ArgSpec cloud_restore_pages_only_args[] = {{"snapshot", K::Record, false, "struct SyncBook", check_sync_book}, {"expectedPageCount", K::Usize, true}};
constexpr ArgSpec cloud_resume_script_args[] = {{"bookId", K::I64}};
constexpr ArgSpec cloud_apply_resume_script_args[] = {{"bookId", K::I64}, {"script", K::Record, false, "struct SyncScript", check_sync_script}};
constexpr ArgSpec cloud_resume_checkpoint_args[] = {{"bookId", K::I64}};
constexpr ArgSpec cloud_prepare_upload_args[] = {{"bookId", K::I64}};
constexpr ArgSpec cloud_upload_signed_args[] = {{"bookId", K::I64}, {"signedUrls", K::TextList, true}, {"signedUrl", K::Text, true}};
constexpr ArgSpec cloud_download_signed_args[] = {{"snapshot", K::Record, false, "struct SyncBook", check_sync_book}, {"signedUrls", K::TextList, true}, {"signedUrl", K::Text, true}, {"expectedTotal", K::U64, true}, {"expectedPageCount", K::Usize, true}};
constexpr ArgSpec cloud_audio_list_args[] = {{"bookId", K::I64}};
constexpr ArgSpec cloud_audio_read_args[] = {{"bookId", K::I64}, {"entry", K::Record, false, "struct CloudAudioEntry", check_cloud_audio_entry}};
constexpr ArgSpec cloud_audio_restore_args[] = {{"bookId", K::I64}, {"entry", K::Record, false, "struct CloudAudioEntry", check_cloud_audio_entry}, {"bytes", K::Bytes}};

constexpr CommandSpec kCommands[] = {
    {"start_runtime", false, start_runtime_args, nullptr},
    {"stop_runtime", false, {}, nullptr},
    {"runtime_tick", false, {}, nullptr},
    {"legacy_library_active", false, {}, nullptr},
    {"refresh_tutor_token", false, refresh_tutor_token_args, handle_refresh_tutor_token},
    {"pause", false, {}, handle_pause},
    {"resume", false, {}, handle_resume},
    {"toggle_pause", false, {}, nullptr},
    {"seek_book_page", false, seek_book_page_args, nullptr},
    {"set_position", false, set_position_args, handle_set_position},
    {"narrated_pages", false, narrated_pages_args, nullptr},
    {"say_text", false, say_text_args, handle_say_text},
    {"set_speed", false, set_speed_args, handle_set_speed},
    {"set_volume", false, set_volume_args, handle_set_volume},
    {"set_voice", false, set_voice_args, handle_set_voice},
    {"selected_voice", false, {}, nullptr},
    {"preview_voice", false, {}, handle_preview_voice},
    {"voices", true, {}, handle_voices},
    {"open_book", false, open_book_args, nullptr},
    {"choose_mode", false, choose_mode_args, nullptr},
    {"set_book_language", false, set_book_language_args, handle_set_book_language},
    {"choose_chapter_exercise", false, choose_chapter_exercise_args, handle_choose_chapter_exercise},
    {"hold_down", true, {}, handle_hold_down},
    {"hold_up", true, {}, handle_hold_up},
    {"quiz_hold", true, quiz_hold_args, handle_quiz_hold},
    {"set_quiz_input", true, set_quiz_input_args, nullptr},
    {"set_hotkey_capture", true, set_hotkey_capture_args, nullptr},
    {"rebind_hotkey", true, rebind_hotkey_args, nullptr},
    {"selected_hotkey", false, {}, nullptr},
    {"platform_hotkey_event", true, platform_hotkey_event_args, nullptr},
    {"save_api_key", true, save_api_key_args, handle_save_api_key},
    {"has_saved_key", true, {}, nullptr},
    {"forget_saved_key", false, {}, handle_forget_saved_key},
    {"delete_local_profile", false, {}, nullptr},
    {"device_info", true, device_info_args, handle_device_info},
    {"app_channel", true, {}, handle_app_channel},
    {"debug_log", true, debug_log_args, handle_debug_log},
    {"page_script", false, page_script_args, nullptr},
    {"cached_passage_script", false, cached_passage_script_args, nullptr},
    {"extract_study_notes", false, extract_study_notes_args, nullptr},
    {"page_diagrams", false, page_diagrams_args, nullptr},
    {"answer_diagrams", false, answer_diagrams_args, nullptr},
    {"delete_answer_diagram", false, delete_answer_diagram_args, nullptr},
    {"page_figures", false, page_figures_args, nullptr},
    {"original_pdf_page", false, original_pdf_page_args, nullptr},
    {"study_figure", false, study_figure_args, nullptr},
    {"quiz_speech", false, quiz_speech_args, handle_quiz_speech},
    {"stop_quiz_speech", false, {}, handle_stop_quiz_speech},
    {"generate_quiz", false, generate_quiz_args, handle_generate_quiz},
    {"evaluate_quiz_answer", false, evaluate_quiz_answer_args, handle_evaluate_quiz_answer},
    {"set_related_study_books", false, set_related_study_books_args, handle_set_related_study_books},
    {"get_related_study_books", false, get_related_study_books_args, handle_get_related_study_books},
    {"related_book_ranges", false, related_book_ranges_args, handle_related_book_ranges},
    {"generate_interview", false, generate_interview_args, handle_generate_interview},
    {"recommend_interview_count", false, recommend_interview_count_args, handle_recommend_interview_count},
    {"evaluate_interview", false, evaluate_interview_args, handle_evaluate_interview},
    {"coach_interview", false, coach_interview_args, handle_coach_interview},
    {"analyze_resume_text", false, analyze_resume_text_args, handle_analyze_resume_text},
    {"extract_document_text", false, extract_document_text_args, handle_extract_document_text},
    {"answer_exercise", false, answer_exercise_args, handle_answer_exercise},
    {"choose_document", false, {}, nullptr},
    {"import_document", false, import_document_args, nullptr},
    {"recent_books", false, {}, handle_recent_books},
    {"book_sections", false, book_sections_args, handle_book_sections},
    {"book_progress", false, book_progress_args, handle_book_progress},
    {"study_history", false, study_history_args, handle_study_history},
    {"recent_history", false, {}, handle_recent_history},
    {"source_pages", false, source_pages_args, handle_source_pages},
    {"teaching_source_range", false, teaching_source_range_args, handle_teaching_source_range},
    {"cloud_apply_last_active", false, cloud_apply_last_active_args, handle_cloud_apply_last_active},
    {"lesson_key_points", false, lesson_key_points_args, handle_lesson_key_points},
    {"refresh_source_outline", false, refresh_source_outline_args, nullptr},
    {"save_book_metadata", false, save_book_metadata_args, handle_save_book_metadata},
    {"fill_missing_book_category", false, fill_missing_book_category_args, handle_fill_missing_book_category},
    {"fill_missing_book_title", false, fill_missing_book_title_args, handle_fill_missing_book_title},
    {"delete_book", false, delete_book_args, handle_delete_book},
    {"backup_local_library", false, {}, handle_backup_local_library},
    {"cloud_restore_required", false, {}, handle_cloud_restore_required},
    {"cloud_restore_completed", false, {}, handle_cloud_restore_completed},
    {"set_book_study_mode", false, set_book_study_mode_args, handle_set_book_study_mode},
    {"set_book_study_foundation", false, set_book_study_foundation_args, handle_set_book_study_foundation},
    {"book_language", false, book_language_args, handle_book_language},
    {"cloud_book_snapshot", false, cloud_book_snapshot_args, handle_cloud_book_snapshot},
    {"cloud_book_digest", false, cloud_book_digest_args, handle_cloud_book_digest},
    {"cloud_merge_book", false, cloud_merge_book_args, handle_cloud_merge_book},
    {"cloud_restore_pages_only", false, cloud_restore_pages_only_args, handle_cloud_restore_pages_only},
    {"cloud_resume_script", false, cloud_resume_script_args, handle_cloud_resume_script},
    {"cloud_apply_resume_script", false, cloud_apply_resume_script_args, handle_cloud_apply_resume_script},
    {"cloud_resume_checkpoint", true, cloud_resume_checkpoint_args, handle_cloud_resume_checkpoint},
    {"cloud_prepare_upload", false, cloud_prepare_upload_args, nullptr},
    {"cloud_upload_signed", false, cloud_upload_signed_args, nullptr},
    {"cloud_download_signed", false, cloud_download_signed_args, nullptr},
    {"cloud_audio_list", false, cloud_audio_list_args, handle_cloud_audio_list},
    {"cloud_audio_read", false, cloud_audio_read_args, handle_cloud_audio_read},
    {"cloud_audio_restore", false, cloud_audio_restore_args, handle_cloud_audio_restore},
    {"download_models", false, {}, models::handle_download_models},
    {"models_status", true, {}, models::handle_models_status},
    {"cancel_model_download", true, {}, models::handle_cancel_model_download},
};

}  // namespace

std::span<const CommandSpec> command_table() { return kCommands; }

}  // namespace commands
