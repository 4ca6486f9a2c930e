// The command table's rows of cloud sync: snapshots, resume points, source
// transfers and audio.
#include "commands/cloud/cloud_commands.h"
#include "commands/cloud/sync_records_json.h"
#include "commands/common/dispatcher.h"
#include "commands/common/family_tables.h"

namespace commands {
namespace {

using K = ArgKind;
// The argument names here must match the keys the handlers look up, such as args.i64("bookId").
constexpr ArgSpec kCloudBookSnapshotArgs[] = {{"bookId", K::I64}};
constexpr ArgSpec kCloudBookDigestArgs[] = {{"bookId", K::I64}};
// The check function belongs to the record type named beside it. The handler reads the same
// argument again with sync_book_from_json, so a change to the accepted form has to reach both.
constexpr ArgSpec kCloudMergeBookArgs[] = {{"bookId", K::I64}, {"snapshot", K::Record, false, "struct SyncBook", check_sync_book}};
// The true flag marks an argument that may be absent: the handler tests expectedPageCount for null
// and then takes the page count from the snapshot's highest page number alone.
constexpr ArgSpec kCloudRestorePagesOnlyArgs[] = {{"snapshot", K::Record, false, "struct SyncBook", check_sync_book}, {"expectedPageCount", K::Usize, true}};
constexpr ArgSpec kCloudResumeScriptArgs[] = {{"bookId", K::I64}};
// Uses the script's own check, matching the sync_script_from_json reader in the handler.
constexpr ArgSpec kCloudApplyResumeScriptArgs[] = {{"bookId", K::I64}, {"script", K::Record, false, "struct SyncScript", check_sync_script}};
constexpr ArgSpec kCloudResumeCheckpointArgs[] = {{"bookId", K::I64}};
constexpr ArgSpec kCloudPrepareUploadArgs[] = {{"bookId", K::I64}};
constexpr ArgSpec kCloudUploadSignedArgs[] = {{"bookId", K::I64}, {"signedUrls", K::TextList, true}, {"signedUrl", K::Text, true}};
// The same snapshot check as for merge and page restore applies here, while the other four
// arguments carry the optional flag.
constexpr ArgSpec kCloudDownloadSignedArgs[] = {{"snapshot", K::Record, false, "struct SyncBook", check_sync_book}, {"signedUrls", K::TextList, true}, {"signedUrl", K::Text, true}, {"expectedTotal", K::U64, true}, {"expectedPageCount", K::Usize, true}};
constexpr ArgSpec kCloudAudioListArgs[] = {{"bookId", K::I64}};
constexpr ArgSpec kCloudAudioReadArgs[] = {{"bookId", K::I64}, {"entry", K::Record, false, "struct CloudAudioEntry", check_cloud_audio_entry}};
constexpr ArgSpec kCloudAudioRestoreArgs[] = {{"bookId", K::I64}, {"entry", K::Record, false, "struct CloudAudioEntry", check_cloud_audio_entry}, {"bytes", K::Bytes}};

// Each row joins the command name, a flag, the argument list and the handler. The flag is true
// only for cloud_resume_checkpoint, the one command that does not run asynchronously; it reads
// briefly under the session's locks. A new command needs an argument array above, a row here and a
// declaration in cloud_commands.h.
constexpr CommandSpec kCloudCommands[] = {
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
};

}  // namespace

// The span refers to the constant array, which lives as long as the program, so callers may keep
// it.
std::span<const CommandSpec> cloud_command_rows() { return kCloudCommands; }

}  // namespace commands
