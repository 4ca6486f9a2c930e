// The library commands: the shelf and its queries, a book's study settings,
// metadata and deletion, lesson key points, and the library's backups with
// the cloud-restore marker. Each runs as an asynchronous command after its
// arguments were read.
#pragma once

#include "commands/common/dispatcher.h"

namespace commands {

#define QD_COMMAND(name) common::Result<JsonText> handle_##name(const Env& env, const Args& args)
// Listing and progress (library_listing.cpp)
QD_COMMAND(recent_books);
QD_COMMAND(book_sections);
QD_COMMAND(study_history);
QD_COMMAND(recent_history);
QD_COMMAND(book_progress);
QD_COMMAND(cloud_apply_last_active);
QD_COMMAND(source_pages);
QD_COMMAND(teaching_source_range);
// Study settings (book_settings.cpp)
QD_COMMAND(set_book_study_mode);
QD_COMMAND(set_book_study_foundation);
QD_COMMAND(book_language);
// Metadata and deletion (book_metadata.cpp)
QD_COMMAND(save_book_metadata);
QD_COMMAND(fill_missing_book_category);
QD_COMMAND(fill_missing_book_title);
QD_COMMAND(delete_book);
// Key points (key_points_command.cpp)
QD_COMMAND(lesson_key_points);
// Backups and the restore marker (library_backup.cpp)
QD_COMMAND(backup_local_library);
QD_COMMAND(cloud_restore_required);
QD_COMMAND(cloud_restore_completed);
#undef QD_COMMAND

}  // namespace commands
