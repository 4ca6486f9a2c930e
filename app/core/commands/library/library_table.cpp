// The command table's rows of the shelf, a book's settings and metadata,
// key points and backups.
#include "commands/common/dispatcher.h"
#include "commands/common/family_tables.h"
#include "commands/library/library_commands.h"

namespace commands {
namespace {

using K = ArgKind;
// Each array describes one command's arguments by name and kind, and the command's row below
// points at it. Several arrays have equal contents but stay separate, so one command can gain an
// argument without changing the others.
constexpr ArgSpec kBookSectionsArgs[] = {{"bookId", K::I64}};
constexpr ArgSpec kBookProgressArgs[] = {{"bookId", K::I64}};
constexpr ArgSpec kStudyHistoryArgs[] = {{"bookId", K::I64}};
constexpr ArgSpec kSourcePagesArgs[] = {{"bookId", K::I64}, {"startPage", K::I64}, {"endPage", K::I64}};
constexpr ArgSpec kTeachingSourceRangeArgs[] = {{"bookId", K::I64}, {"page", K::I64}};
constexpr ArgSpec kCloudApplyLastActiveArgs[] = {{"bookId", K::I64}, {"page", K::I64}, {"sentenceIndex", K::I64}};
constexpr ArgSpec kLessonKeyPointsArgs[] = {{"bookId", K::I64}, {"startPage", K::I64}, {"endPage", K::I64}};
// The trailing true marks an argument that may be left out. The quiz table uses the same mark for
// studyGoal, which its handler reads with optional_text.
constexpr ArgSpec kSaveBookMetadataArgs[] = {{"bookId", K::I64}, {"title", K::Text}, {"category", K::Text}, {"userTitle", K::Bool, true}};
constexpr ArgSpec kFillMissingBookCategoryArgs[] = {{"bookId", K::I64}, {"category", K::Text}};
constexpr ArgSpec kFillMissingBookTitleArgs[] = {{"bookId", K::I64}, {"title", K::Text}};
constexpr ArgSpec kDeleteBookArgs[] = {{"bookId", K::I64}};
// startPage carries no optional mark here, whereas the choose_mode handler reads its own startPage
// as optional.
constexpr ArgSpec kSetBookStudyModeArgs[] = {{"bookId", K::I64}, {"mode", K::Text}, {"startPage", K::I64}};
constexpr ArgSpec kSetBookStudyFoundationArgs[] = {{"bookId", K::I64}, {"fromZero", K::Bool}};
constexpr ArgSpec kBookLanguageArgs[] = {{"bookId", K::I64}};

// Each row ties a command name to its argument array and its handler. Empty braces stand for a
// command without arguments, such as recent_books. The arrays share one element type, so a row
// that names another command's array still compiles; name, array and handler have to be changed
// together.
constexpr CommandSpec kLibraryCommands[] = {
    {"recent_books", false, {}, handle_recent_books},
    {"book_sections", false, kBookSectionsArgs, handle_book_sections},
    {"book_progress", false, kBookProgressArgs, handle_book_progress},
    {"study_history", false, kStudyHistoryArgs, handle_study_history},
    {"recent_history", false, {}, handle_recent_history},
    {"source_pages", false, kSourcePagesArgs, handle_source_pages},
    {"teaching_source_range", false, kTeachingSourceRangeArgs, handle_teaching_source_range},
    {"cloud_apply_last_active", false, kCloudApplyLastActiveArgs, handle_cloud_apply_last_active},
    {"lesson_key_points", false, kLessonKeyPointsArgs, handle_lesson_key_points},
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
};

}  // namespace

// The returned span does not own the rows. It stays valid because the table is a namespace-scope
// constant that lives as long as the program.
std::span<const CommandSpec> library_command_rows() { return kLibraryCommands; }

}  // namespace commands
