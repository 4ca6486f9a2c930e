/*
 * Turns downloaded bytes into a library book in a fixed order: check the hash and format, put the
 * file in place, repair the snapshot's pages from that file, then import. Each step relies on the
 * one before it, since the repair reads the stored file and the import is given its path. The file
 * is named by its content hash, so saving the same book again finds the existing copy and can keep
 * it. A temporary name that differs between processes and moments keeps parallel saves from
 * writing to the same temporary file.
 */
#include "commands/cloud/downloaded_source.h"

#include <unistd.h>

#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "commands/interview/document_text.h"
#include "commands/common/frame.h"
#include "commands/cloud/cloud_replies.h"
#include "commands/common/library_access.h"
#include "commands/library/library_copy.h"
#include "commands/library/library_replies.h"
#include "common/durable_write.h"
#include "common/sha256.h"
#include "store/store.h"

namespace commands {
namespace {

namespace fs = std::filesystem;

// The operating system's text at the bottom of an error's chain.
std::string root_cause_message(const common::Error& error) {
    // Follows the causes down to the last one, which names the actual reason; an error without a
    // cause yields its own message.
    const common::Error* root = &error;
    while (root->cause() != nullptr) root = root->cause();
    return root->message();
}

// Answers false also when the file cannot be looked at or hashed, so an unreadable copy is treated
// like a wrong one and written again.
bool holds_bytes(const fs::path& file, std::string_view sha256) {
    std::error_code error;
    if (!fs::is_regular_file(file, error)) return false;
    auto digest = common::sha256_file_hex(file);
    return digest && *digest == sha256;
}

common::Result<std::string> temporary_name(std::string_view sha256) {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    if (since_epoch.count() < 0) return common::fail("the system clock is set before 1970");
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds);
    // Nanoseconds since 1970 are summed in 128 bits, so the multiplication has ample room. For 1
    // second and 5 nanoseconds the total is 1000000005.
    unsigned __int128 total = static_cast<unsigned __int128>(seconds.count()) * 1'000'000'000u +
                              static_cast<unsigned __int128>(nanos.count());
    std::string digits;
    // Digits are peeled off from the right and put in front, as std::to_string has no 128-bit
    // overload. The do loop makes a total of 0 come out as "0".
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(total % 10)));
        total /= 10;
    } while (total != 0);
    return fmt::format(".{}.{}.{}.tmp", sha256, ::getpid(), digits);
}

// Puts the verified bytes at `final_path` unless they are there already.
common::Status keep_source_file(const fs::path& final_path, std::string_view sha256, std::string_view bytes) {
    std::error_code error;
    const bool present = fs::exists(final_path, error);
    // Something that is not a file is left for the import to refuse.
    if (present && !fs::is_regular_file(final_path, error)) return common::ok();
    if (present && holds_bytes(final_path, sha256)) return common::ok();

    QD_TRY_ASSIGN(std::string name, temporary_name(sha256));
    const fs::path temporary = final_path.parent_path() / name;
    auto written = common::write_file_durably(temporary, bytes, final_path);
    if (written) return common::ok();
    // Clears away what the failed write may have left. The outcome is ignored, because the write's
    // own error is the one worth reporting.
    fs::remove(temporary, error);
    // Another save of the same book may have finished first.
    if (holds_bytes(final_path, sha256)) return common::ok();
    return common::fail(fmt::format("Could not save downloaded book: {}", root_cause_message(written.error())));
}

// Ordinals must run 1, 2, 3 and so on without gaps or repeats; an empty list passes, so the caller
// has to test for that separately.
bool pages_in_order(const std::vector<store::SyncPage>& pages) {
    for (std::size_t i = 0; i < pages.size(); ++i)
        if (pages[i].ordinal != static_cast<std::int64_t>(i + 1)) return false;
    return true;
}

// Takes the document's pages where the snapshot's are missing, too few or
// out of order, and its sections where the snapshot has none.
void repair_pages(store::SyncBook& snapshot, const fs::path& source, std::optional<std::uint64_t> expected) {
    const std::size_t n = snapshot.pages.size();
    const bool in_order = pages_in_order(snapshot.pages);
    // Loading the document is costly, so a complete and ordered snapshot returns here, before its
    // sections are looked at. An empty page list always goes on, even when 0 pages were expected.
    if (n != 0 && (!expected || *expected == n) && in_order) return;
    auto document = load_document(source);
    // Repair is optional: if the document cannot be loaded, the snapshot is imported as it came.
    if (!document) return;
    const std::size_t m = document->pages.size();
    // The document wins only with more pages, or with equally many when the snapshot's are out of
    // order. A snapshot of 3 pages against a document of 5 is replaced; one of 5 against 3 is
    // kept.
    if (n < m || (n == m && m > 0 && !in_order)) {
        std::vector<std::string> texts;
        texts.reserve(m);
        for (auto& page : document->pages) texts.push_back(std::move(page.text));
        snapshot.pages = enumerate_pages_from(std::move(texts), 0);
    }
    if (snapshot.sections.empty()) snapshot.sections = collect_outline_sections(std::move(document->sections));
}

}  // namespace

common::Result<std::int64_t> save_downloaded_source(store::SyncBook snapshot, std::string_view bytes,
                                                    const fs::path& database,
                                                    std::optional<std::uint64_t> expected_page_count) {
    // Comes before anything touches the disk, so bytes that do not match leave no trace. Together
    // with the format test it also fixes the file name below to a computed digest plus "pdf" or
    // "txt", with no room for a path separator.
    if (common::sha256_hex(bytes) != snapshot.source_sha256)
        return common::fail("Downloaded book failed its integrity check.");
    if (snapshot.format != "pdf" && snapshot.format != "txt") return common::fail("Unsupported document format.");
    auto folder = library_folder(database);
    if (!folder) return common::fail("Library path is unavailable.");

    const fs::path sources = *folder / kDownloadedSources;
    std::error_code error;
    fs::create_directories(sources, error);
    if (error) return common::fail(io_error_to_string(error));
    const fs::path final_path = sources / fmt::format("{}.{}", snapshot.source_sha256, snapshot.format);
    // Lives until the function returns, so the claim on this hash spans the file write, the repair
    // and the import alike.
    const LibraryCopyClaim claim(snapshot.source_sha256);
    QD_TRY(keep_source_file(final_path, snapshot.source_sha256, bytes));

    repair_pages(snapshot, final_path, expected_page_count);

    QD_TRY_ASSIGN(store::Store library, library_result(store::Store::open_connection(database)));
    return library_result(library.import_sync_book(snapshot, final_path));
}

}  // namespace commands
