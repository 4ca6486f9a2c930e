// Deleting a book: its backup copies, its library rows, its cached narration
// audio, the downloaded copy of its source, its OCR page images and its
// figures. The open book's session is stopped and left without a book
// first, so no worker of it goes on writing.
//
// The audio paths come from the library, so each is removed only when it
// resolves (symlinks and ".." included) to a file inside the audio cache
// folder.
#include "runtime/controller/study_runtime.h"

#include <fmt/format.h>

#include <filesystem>
#include <iterator>
#include <system_error>

#include "audio/lanes.h"
#include "audio/mic/mic.h"
#include "audio/mixer.h"
#include "input/hotkey.h"
#include "runtime/controller/ui_texts.h"
#include "store/library_files.h"

namespace runtime::controller {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFingerprintDigits = 64;

// `path` resolved against the file system, or none when that fails.
std::optional<fs::path> resolved(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) return std::nullopt;
    fs::path out = fs::weakly_canonical(absolute, ec);
    if (ec) return std::nullopt;
    return out;
}

// Whether `path` names something strictly below `folder`, both resolved.
bool lies_inside(const fs::path& folder, const fs::path& path) {
    const auto root = resolved(folder);
    const auto target = resolved(path);
    if (!root || !target) return false;
    auto r = root->begin();
    auto t = target->begin();
    for (; r != root->end(); ++r, ++t) {
        // A trailing separator of the folder shows as an empty last part.
        if (r->empty() && std::next(r) == root->end()) break;
        if (t == target->end() || *r != *t) return false;
    }
    return t != target->end();
}

bool is_hex_fingerprint(std::string_view text) {
    if (text.size() != kFingerprintDigits) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

// A source copy kept under its fingerprint exists for PDF and text imports.
std::optional<std::string> downloaded_extension(const std::string& source_path) {
    const std::string extension = fs::path(source_path).extension().string();
    if (extension == ".pdf" || extension == ".txt") return extension.substr(1);
    return std::nullopt;
}

common::Status remove_folder(const fs::path& folder) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(folder, ec);
    if (ec || status.type() == fs::file_type::not_found) return common::ok();
    fs::remove_all(folder, ec);
    if (ec) return common::fail(fmt::format("Could not remove {}: {}", folder.string(), ec.message()));
    return common::ok();
}

}  // namespace

void StudyRuntime::close_active_book() {
    narration_->new_session();
    narration_cancel_->store(true);
    microphone_->close_gate();
    talk_key_->set_armed(false);

    job_flags_->cancel_all();
    job_flags_->clear();

    mixer_->pause_narration(true);
    mixer_->set_expecting(audio::kNarrationLane, false);
    mixer_->flush(audio::kNarrationLane);
    mixer_->flush(audio::kAnswerLane);
    mixer_->unduck();
    narration_->clear_pending();

    machine_ = session::machine::Machine{};
    active_book_.reset();
    study_style_ = kNoStudyStyle;
    reading_position_.reset();
    page_range_.reset();
    page_preparing_ = false;

    mixer_->pause_narration(false);
    ui_events_.push_back(progress_event(kProgressCleared));
    ui_events_.push_back(UiEvent::State{session::machine::to_string(machine_.state)});
}

common::Result<bool> StudyRuntime::delete_book(std::int64_t book_id) {
    const bool was_active = active_book_ == book_id;
    std::optional<store::BookRecord> record;
    {
        std::lock_guard lock(library_->mutex);
        QD_TRY_ASSIGN(record, library_->store.book(book_id));
    }
    if (record && record->source_sha256)
        QD_TRY(store::Store::purge_book_backups(library_database_path_, *record->source_sha256));
    std::vector<std::string> audio_files;
    {
        std::lock_guard lock(library_->mutex);
        QD_TRY_ASSIGN(audio_files, library_->store.delete_book(book_id));
    }
    if (was_active) close_active_book();

    const fs::path cache = audio_cache_folder_;
    for (const std::string& file : audio_files) {
        if (!lies_inside(cache, file)) continue;
        std::error_code ignored;
        fs::remove(file, ignored);
    }

    const fs::path library = fs::path(library_database_path_).parent_path();
    if (library.empty()) return was_active;
    if (record && record->source_sha256 && is_hex_fingerprint(*record->source_sha256)) {
        if (auto extension = downloaded_extension(record->source_path)) {
            const fs::path copy =
                library / store::kDownloadedSources / fmt::format("{}.{}", *record->source_sha256, *extension);
            std::error_code ec;
            if (fs::is_regular_file(copy, ec)) {
                fs::remove(copy, ec);
                if (ec) return common::fail(fmt::format("Could not remove {}: {}", copy.string(), ec.message()));
            }
        }
    }
    const std::string id = std::to_string(book_id);
    QD_TRY(remove_folder(cache / id));
    QD_TRY(remove_folder(cache / "ocr-pages" / id));
    QD_TRY(remove_folder(library / "figures" / id));
    return was_active;
}

}  // namespace runtime::controller
