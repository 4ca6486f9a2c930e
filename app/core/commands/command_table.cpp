// The command table: names, kinds and argument keys of every command.
#include "commands/book_study_commands.h"
#include "commands/cloud_commands.h"
#include "commands/dispatcher.h"
#include "commands/figure_commands.h"
#include "commands/handlers.h"
#include "commands/import_commands.h"
#include "commands/interview_commands.h"
#include "commands/library_commands.h"
#include "commands/quiz_commands.h"
#include "commands/study_commands.h"
#include "models/commands.h"
#include "commands/sync_records_json.h"
#include "commands/talk_key_commands.h"

namespace commands {
namespace {

using K = ArgKind;
// In these arrays an entry gives the key the call must use, the kind it is checked as, and true
// where the argument is optional. The order counts: arguments are checked in turn, so the first
// bad one ends the call. All four here are optional, so a start with none of them still passes the
// argument checks.
constexpr ArgSpec kStartRuntimeArgs[] = {{"accountId", K::Text, true}, {"accessToken", K::Text, true}, {"gatewayKey", K::Text, true}, {"tutorModel", K::Text, true}};
// Required here, though start_runtime takes the same key as optional, so null is refused with
// "invalid type: null, expected a string".
constexpr ArgSpec kRefreshTutorTokenArgs[] = {{"accessToken", K::Text}};
constexpr ArgSpec kSetTutorModelArgs[] = {{"model", K::Text}};
constexpr ArgSpec kSeekBookPageArgs[] = {{"page", K::I64}};
// announce is text, not a flag: true fails with "invalid type: boolean `true`, expected a string".
// The page and the sentence index are signed, so -1 passes the check and its meaning is left to
// the handler.
constexpr ArgSpec kSetPositionArgs[] = {{"bookId", K::I64}, {"page", K::I64}, {"sentenceIndex", K::I64}, {"announce", K::Text, true}};
constexpr ArgSpec kNarratedPagesArgs[] = {{"bookId", K::I64}};
constexpr ArgSpec kSayTextArgs[] = {{"text", K::Text}};
// F32 takes any JSON number, so 1 passes as well as 1.25, while "1.25" in quotes fails. No range
// is checked at this stage.
constexpr ArgSpec kSetSpeedArgs[] = {{"speed", K::F32}};
constexpr ArgSpec kSetVolumeArgs[] = {{"volume", K::F32}};
constexpr ArgSpec kSetVoiceArgs[] = {{"voice", K::Text}};
// Either page may be left out or sent as null; command_arg_optional_i64 gives both cases as an
// empty optional, so they cannot be told apart afterwards.
constexpr ArgSpec kOpenBookArgs[] = {{"bookId", K::I64}, {"startPage", K::I64, true}, {"endPage", K::I64, true}};
// The mode is checked as a string and no further, so an unknown name passes this stage.
constexpr ArgSpec kChooseModeArgs[] = {{"mode", K::Text}, {"startPage", K::I64, true}};
constexpr ArgSpec kSetBookLanguageArgs[] = {{"bookId", K::I64}, {"language", K::Text}};
constexpr ArgSpec kChooseChapterExerciseArgs[] = {{"accept", K::Bool}};
// Bool takes true and false alone: 1 fails with "invalid type: integer `1`, expected a boolean".
constexpr ArgSpec kQuizHoldArgs[] = {{"down", K::Bool}};
constexpr ArgSpec kSetQuizInputArgs[] = {{"active", K::Bool}};
constexpr ArgSpec kSetHotkeyCaptureArgs[] = {{"capture", K::Bool}};
// U32 holds both numbers to 0 through 4294967295. A value of -1 fails as "invalid value: integer
// `-1`, expected u32", not as a wrong type.
constexpr ArgSpec kRebindHotkeyArgs[] = {{"firstVk", K::U32}, {"secondVk", K::U32}};
constexpr ArgSpec kPlatformHotkeyEventArgs[] = {{"pressed", K::Bool}};
constexpr ArgSpec kSaveApiKeyArgs[] = {{"apiKey", K::Text}};
constexpr ArgSpec kDeviceInfoArgs[] = {{"candidateId", K::Text}};
constexpr ArgSpec kDebugLogArgs[] = {{"msg", K::Text}};
// I64 settles the form only: a negative page passes, and so does an endPage below startPage. The
// same holds for the other startPage and endPage pairs in this table.
constexpr ArgSpec kPageScriptArgs[] = {{"bookId", K::I64}, {"startPage", K::I64}, {"endPage", K::I64}, {"mode", K::Text, true}};
constexpr ArgSpec kCachedPassageScriptArgs[] = {{"bookId", K::I64}, {"page", K::I64}, {"mode", K::Text, true}};
constexpr ArgSpec kExtractStudyNotesArgs[] = {{"bookId", K::I64}, {"scope", K::Text}, {"material", K::Text}};
constexpr ArgSpec kPageDiagramsArgs[] = {{"bookId", K::I64}, {"startPage", K::I64}, {"endPage", K::I64}};
constexpr ArgSpec kAnswerDiagramsArgs[] = {{"bookId", K::I64}, {"startPage", K::I64}, {"endPage", K::I64}};
constexpr ArgSpec kDeleteAnswerDiagramArgs[] = {{"bookId", K::I64}, {"id", K::I64}};
constexpr ArgSpec kPageFiguresArgs[] = {{"bookId", K::I64}, {"page", K::I64}};
constexpr ArgSpec kOriginalPdfPageArgs[] = {{"bookId", K::I64}, {"page", K::I64}};
constexpr ArgSpec kStudyFigureArgs[] = {{"query", K::Text}};
// speechId is U64 where the book ids are I64, so it may go up to 18446744073709551615 but not
// below 0.
constexpr ArgSpec kQuizSpeechArgs[] = {{"speechId", K::U64}, {"text", K::Text}};
// The two counts are Usize: -1 fails as an invalid value and 2.5 as an invalid type, while 0
// passes. previousQuestions must be present even when there are none, as an empty array; the last
// three keys may be absent.
constexpr ArgSpec kGenerateQuizArgs[] = {{"bookId", K::I64}, {"ranges", K::QuizRanges}, {"difficulty", K::Text}, {"questionCount", K::Usize}, {"choiceCount", K::Usize}, {"questionFormat", K::Text}, {"previousQuestions", K::TextList}, {"studyGoal", K::Text, true}, {"studyLevel", K::Text, true}, {"studyInstitution", K::Text, true}};
// The fourth field of a record argument is the text errors print after "expected" and also the
// name by which record_check looks for a reader. Where that finds none, any object or array
// passes. This row supplies no check function of its own.
constexpr ArgSpec kEvaluateQuizAnswerArgs[] = {{"bookId", K::I64}, {"question", K::Record, false, "struct QuizQuestion"}, {"answer", K::Text}};
// IdList is an array of whole numbers in the i64 range. The first element of another form fails
// the whole argument; an empty array passes.
constexpr ArgSpec kSetRelatedStudyBooksArgs[] = {{"bookId", K::I64}, {"related", K::IdList}};
constexpr ArgSpec kGetRelatedStudyBooksArgs[] = {{"bookId", K::I64}};
// Unlike in generate_quiz, ranges may be absent or null here.
constexpr ArgSpec kRelatedBookRangesArgs[] = {{"bookId", K::I64}, {"relatedId", K::I64}, {"ranges", K::QuizRanges, true}};
// bookId may be absent or null, unlike in generate_quiz, so the handler has to cope with having no
// book.
constexpr ArgSpec kGenerateInterviewArgs[] = {{"bookId", K::I64, true}, {"profile", K::Text}, {"difficulty", K::Text}, {"questionCount", K::Usize}, {"previousQuestions", K::TextList}};
constexpr ArgSpec kRecommendInterviewCountArgs[] = {{"bookId", K::I64, true}, {"profile", K::Text}};
constexpr ArgSpec kEvaluateInterviewArgs[] = {{"bookId", K::I64, true}, {"profile", K::Text}, {"difficulty", K::Text}, {"question", K::Record, false, "struct InterviewQuestion"}, {"answer", K::Text}};
// The question stands first, so a malformed record is reported before a bad query or profile.
constexpr ArgSpec kCoachInterviewArgs[] = {{"question", K::Record, false, "struct InterviewQuestion"}, {"query", K::Text}, {"profile", K::Text}, {"assessmentOnly", K::Bool, true}};
constexpr ArgSpec kAnalyzeResumeTextArgs[] = {{"text", K::Text}};
// Path differs from Text in refusing a NUL character. Whether the file exists is not checked at
// this stage.
constexpr ArgSpec kExtractDocumentTextArgs[] = {{"path", K::Path}};
constexpr ArgSpec kAnswerExerciseArgs[] = {{"bookId", K::I64}, {"page", K::I64}, {"question", K::Text}, {"learnerAnswer", K::Text, true}};
// importId is optional here but required by cancel_import, so an import that should be cancellable
// by id needs one from the start.
constexpr ArgSpec kImportDocumentArgs[] = {{"path", K::Path}, {"importId", K::Text, true}};
constexpr ArgSpec kCancelImportArgs[] = {{"importId", K::Text}};
constexpr ArgSpec kBookSectionsArgs[] = {{"bookId", K::I64}};
constexpr ArgSpec kBookProgressArgs[] = {{"bookId", K::I64}};
constexpr ArgSpec kStudyHistoryArgs[] = {{"bookId", K::I64}};
constexpr ArgSpec kSourcePagesArgs[] = {{"bookId", K::I64}, {"startPage", K::I64}, {"endPage", K::I64}};
constexpr ArgSpec kTeachingSourceRangeArgs[] = {{"bookId", K::I64}, {"page", K::I64}};
constexpr ArgSpec kCloudApplyLastActiveArgs[] = {{"bookId", K::I64}, {"page", K::I64}, {"sentenceIndex", K::I64}};
constexpr ArgSpec kLessonKeyPointsArgs[] = {{"bookId", K::I64}, {"startPage", K::I64}, {"endPage", K::I64}};
constexpr ArgSpec kRefreshSourceOutlineArgs[] = {{"bookId", K::I64}};
// When userTitle is left out, command_arg_optional_bool gives an empty optional rather than false,
// so "not stated" and false stay distinct.
constexpr ArgSpec kSaveBookMetadataArgs[] = {{"bookId", K::I64}, {"title", K::Text}, {"category", K::Text}, {"userTitle", K::Bool, true}};
constexpr ArgSpec kFillMissingBookCategoryArgs[] = {{"bookId", K::I64}, {"category", K::Text}};
constexpr ArgSpec kFillMissingBookTitleArgs[] = {{"bookId", K::I64}, {"title", K::Text}};
constexpr ArgSpec kDeleteBookArgs[] = {{"bookId", K::I64}};
// startPage is required here, while choose_mode accepts a call without it.
constexpr ArgSpec kSetBookStudyModeArgs[] = {{"bookId", K::I64}, {"mode", K::Text}, {"startPage", K::I64}};
constexpr ArgSpec kSetBookStudyFoundationArgs[] = {{"bookId", K::I64}, {"fromZero", K::Bool}};
constexpr ArgSpec kBookLanguageArgs[] = {{"bookId", K::I64}};
constexpr ArgSpec kCloudBookSnapshotArgs[] = {{"bookId", K::I64}};
constexpr ArgSpec kCloudBookDigestArgs[] = {{"bookId", K::I64}};
// check_sync_book reads the whole snapshot and drops the result, so a malformed one ends the call
// in this argument's turn. bookId stands first: when both are bad, the error names bookId.
constexpr ArgSpec kCloudMergeBookArgs[] = {{"bookId", K::I64}, {"snapshot", K::Record, false, "struct SyncBook", check_sync_book}};
// A bad snapshot ends the call before expectedPageCount is looked at. A count of 0 passes as a
// real value and is not the same as leaving the key out.
constexpr ArgSpec kCloudRestorePagesOnlyArgs[] = {{"snapshot", K::Record, false, "struct SyncBook", check_sync_book}, {"expectedPageCount", K::Usize, true}};
constexpr ArgSpec kCloudResumeScriptArgs[] = {{"bookId", K::I64}};
// The check covers the script's form alone; whether the script fits the given book is not settled
// by it.
constexpr ArgSpec kCloudApplyResumeScriptArgs[] = {{"bookId", K::I64}, {"script", K::Record, false, "struct SyncScript", check_sync_script}};
constexpr ArgSpec kCloudResumeCheckpointArgs[] = {{"bookId", K::I64}};
constexpr ArgSpec kCloudPrepareUploadArgs[] = {{"bookId", K::I64}};
// Both URL keys are optional and nothing here ties them together: a call with neither, or with
// both, passes these checks, so choosing between the list and the single value falls to the
// handler.
constexpr ArgSpec kCloudUploadSignedArgs[] = {{"bookId", K::I64}, {"signedUrls", K::TextList, true}, {"signedUrl", K::Text, true}};
// The two expected numbers have different kinds. expectedTotal has the full 64-bit range on every
// build, while expectedPageCount is bounded by size_t: on a 32-bit build 4294967296 passes as the
// first and fails as the second.
constexpr ArgSpec kCloudDownloadSignedArgs[] = {{"snapshot", K::Record, false, "struct SyncBook", check_sync_book}, {"signedUrls", K::TextList, true}, {"signedUrl", K::Text, true}, {"expectedTotal", K::U64, true}, {"expectedPageCount", K::Usize, true}};
constexpr ArgSpec kCloudAudioListArgs[] = {{"bookId", K::I64}};
constexpr ArgSpec kCloudAudioReadArgs[] = {{"bookId", K::I64}, {"entry", K::Record, false, "struct CloudAudioEntry", check_cloud_audio_entry}};
// bytes is a JSON array of numbers from 0 to 255: [0, 256] fails with "invalid value: integer
// `256`, expected u8". It stands last, so a bad entry ends the call before a long array is walked.
constexpr ArgSpec kCloudAudioRestoreArgs[] = {{"bookId", K::I64}, {"entry", K::Record, false, "struct CloudAudioEntry", check_cloud_audio_entry}, {"bytes", K::Bytes}};

// A row ties a command name to its argument array and its handler; {} stands for a command without
// arguments. The rows refer to the arrays above instead of repeating the keys, so an array has to
// be declared before its row. A new command needs its row here and, if it takes arguments, an
// array there.
constexpr CommandSpec kCommands[] = {
    {"start_runtime", false, kStartRuntimeArgs, handle_start_runtime},
    {"stop_runtime", false, {}, handle_stop_runtime},
    {"runtime_tick", false, {}, handle_runtime_tick},
    {"legacy_library_active", false, {}, handle_legacy_library_active},
    {"refresh_tutor_token", false, kRefreshTutorTokenArgs, handle_refresh_tutor_token},
    {"set_tutor_model", false, kSetTutorModelArgs, handle_set_tutor_model},
    {"pause", false, {}, handle_pause},
    {"resume", false, {}, handle_resume},
    {"toggle_pause", false, {}, handle_toggle_pause},
    {"seek_book_page", false, kSeekBookPageArgs, handle_seek_book_page},
    {"set_position", false, kSetPositionArgs, handle_set_position},
    {"narrated_pages", false, kNarratedPagesArgs, handle_narrated_pages},
    {"say_text", false, kSayTextArgs, handle_say_text},
    {"set_speed", false, kSetSpeedArgs, handle_set_speed},
    {"set_volume", false, kSetVolumeArgs, handle_set_volume},
    {"set_voice", false, kSetVoiceArgs, handle_set_voice},
    {"selected_voice", false, {}, handle_selected_voice},
    {"preview_voice", false, {}, handle_preview_voice},
    {"voices", true, {}, handle_voices},
    {"open_book", false, kOpenBookArgs, handle_open_book},
    {"choose_mode", false, kChooseModeArgs, handle_choose_mode},
    {"set_book_language", false, kSetBookLanguageArgs, handle_set_book_language},
    {"choose_chapter_exercise", false, kChooseChapterExerciseArgs, handle_choose_chapter_exercise},
    {"hold_down", true, {}, handle_hold_down},
    {"hold_up", true, {}, handle_hold_up},
    {"quiz_hold", true, kQuizHoldArgs, handle_quiz_hold},
    {"set_quiz_input", true, kSetQuizInputArgs, handle_set_quiz_input},
    {"set_hotkey_capture", true, kSetHotkeyCaptureArgs, handle_set_hotkey_capture},
    {"rebind_hotkey", true, kRebindHotkeyArgs, handle_rebind_hotkey},
    {"selected_hotkey", false, {}, handle_selected_hotkey},
    {"platform_hotkey_event", true, kPlatformHotkeyEventArgs, handle_platform_hotkey_event},
    {"save_api_key", true, kSaveApiKeyArgs, handle_save_api_key},
    {"has_saved_key", true, {}, handle_has_saved_key},
    {"forget_saved_key", false, {}, handle_forget_saved_key},
    {"delete_local_profile", false, {}, handle_delete_local_profile},
    {"device_info", true, kDeviceInfoArgs, handle_device_info},
    {"app_channel", true, {}, handle_app_channel},
    {"debug_log", true, kDebugLogArgs, handle_debug_log},
    {"page_script", false, kPageScriptArgs, handle_page_script},
    {"cached_passage_script", false, kCachedPassageScriptArgs, handle_cached_passage_script},
    {"extract_study_notes", false, kExtractStudyNotesArgs, handle_extract_study_notes},
    {"page_diagrams", false, kPageDiagramsArgs, handle_page_diagrams},
    {"answer_diagrams", false, kAnswerDiagramsArgs, handle_answer_diagrams},
    {"delete_answer_diagram", false, kDeleteAnswerDiagramArgs, handle_delete_answer_diagram},
    {"page_figures", false, kPageFiguresArgs, handle_page_figures},
    {"original_pdf_page", false, kOriginalPdfPageArgs, handle_original_pdf_page},
    {"study_figure", false, kStudyFigureArgs, handle_study_figure},
    {"quiz_speech", false, kQuizSpeechArgs, handle_quiz_speech},
    {"stop_quiz_speech", false, {}, handle_stop_quiz_speech},
    {"generate_quiz", false, kGenerateQuizArgs, handle_generate_quiz},
    {"evaluate_quiz_answer", false, kEvaluateQuizAnswerArgs, handle_evaluate_quiz_answer},
    {"set_related_study_books", false, kSetRelatedStudyBooksArgs, handle_set_related_study_books},
    {"get_related_study_books", false, kGetRelatedStudyBooksArgs, handle_get_related_study_books},
    {"related_book_ranges", false, kRelatedBookRangesArgs, handle_related_book_ranges},
    {"generate_interview", false, kGenerateInterviewArgs, handle_generate_interview},
    {"recommend_interview_count", false, kRecommendInterviewCountArgs, handle_recommend_interview_count},
    {"evaluate_interview", false, kEvaluateInterviewArgs, handle_evaluate_interview},
    {"coach_interview", false, kCoachInterviewArgs, handle_coach_interview},
    {"analyze_resume_text", false, kAnalyzeResumeTextArgs, handle_analyze_resume_text},
    {"extract_document_text", false, kExtractDocumentTextArgs, handle_extract_document_text},
    {"answer_exercise", false, kAnswerExerciseArgs, handle_answer_exercise},
    {"choose_document", false, {}, handle_choose_document},
    {"import_document", false, kImportDocumentArgs, handle_import_document},
    {"cancel_import", true, kCancelImportArgs, handle_cancel_import},
    {"recent_books", false, {}, handle_recent_books},
    {"book_sections", false, kBookSectionsArgs, handle_book_sections},
    {"book_progress", false, kBookProgressArgs, handle_book_progress},
    {"study_history", false, kStudyHistoryArgs, handle_study_history},
    {"recent_history", false, {}, handle_recent_history},
    {"source_pages", false, kSourcePagesArgs, handle_source_pages},
    {"teaching_source_range", false, kTeachingSourceRangeArgs, handle_teaching_source_range},
    {"cloud_apply_last_active", false, kCloudApplyLastActiveArgs, handle_cloud_apply_last_active},
    {"lesson_key_points", false, kLessonKeyPointsArgs, handle_lesson_key_points},
    {"refresh_source_outline", false, kRefreshSourceOutlineArgs, handle_refresh_source_outline},
    {"save_book_metadata", false, kSaveBookMetadataArgs, handle_save_book_metadata},
    {"fill_missing_book_category", false, kFillMissingBookCategoryArgs, handle_fill_missing_book_category},
    {"fill_missing_book_title", false, kFillMissingBookTitleArgs, handle_fill_missing_book_title},
    {"delete_book", false, kDeleteBookArgs, handle_delete_book},
    {"backup_local_library", false, {}, handle_backup_local_library},
    {"cloud_restore_required", false, {}, handle_cloud_restore_required},
    {"cloud_restore_completed", false, {}, handle_cloud_restore_completed},
    {"set_book_study_mode", false, kSetBookStudyModeArgs, handle_set_book_study_mode},
    {"set_book_study_foundation", false, kSetBookStudyFoundationArgs, handle_set_book_study_foundation},
    {"book_language", false, kBookLanguageArgs, handle_book_language},
    {"cloud_book_snapshot", false, kCloudBookSnapshotArgs, handle_cloud_book_snapshot},
    {"cloud_book_digest", false, kCloudBookDigestArgs, handle_cloud_book_digest},
    {"cloud_merge_book", false, kCloudMergeBookArgs, handle_cloud_merge_book},
    {"cloud_restore_pages_only", false, kCloudRestorePagesOnlyArgs, handle_cloud_restore_pages_only},
    {"cloud_resume_script", false, kCloudResumeScriptArgs, handle_cloud_resume_script},
    {"cloud_apply_resume_script", false, kCloudApplyResumeScriptArgs, handle_cloud_apply_resume_script},
    {"cloud_resume_checkpoint", true, kCloudResumeCheckpointArgs, handle_cloud_resume_checkpoint},
    {"cloud_prepare_upload", false, kCloudPrepareUploadArgs, handle_cloud_prepare_upload},
    {"cloud_upload_signed", false, kCloudUploadSignedArgs, handle_cloud_upload_signed},
    {"cloud_download_signed", false, kCloudDownloadSignedArgs, handle_cloud_download_signed},
    {"cloud_audio_list", false, kCloudAudioListArgs, handle_cloud_audio_list},
    {"cloud_audio_read", false, kCloudAudioReadArgs, handle_cloud_audio_read},
    {"cloud_audio_restore", false, kCloudAudioRestoreArgs, handle_cloud_audio_restore},
    {"download_models", false, {}, models::handle_download_models},
    {"models_status", true, {}, models::handle_models_status},
    {"cancel_model_download", true, {}, models::handle_cancel_model_download},
};

}  // namespace

// The span points into kCommands, a constexpr array at namespace scope. It is built at compile
// time and lives as long as the program, so callers may keep the span and may use it even during
// static initialisation.
std::span<const CommandSpec> command_table() { return kCommands; }

}  // namespace commands
