// A book's source file to and from the cloud project's storage through
// signed URLs: the upload plan that names the storage objects, the upload
// that cuts the file evenly over the URLs it is given and sends every part
// at once in 256 KiB pieces, and the download that fetches every part at
// once, joins them in URL order and hands the file to the save that writes
// the book into the library. Every URL is checked before any byte moves.
#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "commands/cloud/cloud_commands.h"
#include "commands/cloud/cloud_replies.h"
#include "commands/cloud/cloud_task.h"
#include "commands/cloud/downloaded_source.h"
#include "commands/common/library_access.h"
#include "commands/cloud/part_join.h"
#include "commands/cloud/storage_transfer.h"
#include "commands/cloud/sync_records_json.h"
#include "common/regular_file.h"
#include "common/sha256.h"
#include "common/unicode.h"

namespace commands {
namespace {

namespace fs = std::filesystem;
namespace http = common::http;

// Largest slice handed to the HTTP client in one pull. The cancel flag is read once per slice, so
// this size also bounds how many bytes go out between two looks at it.
constexpr std::size_t kUploadPiece = 262144;
constexpr std::size_t kDownloadRead = 262144;
// A part that stops on the flag returns this text. The join stores the first failure before it
// raises the flag, so this text cannot take the place of the real cause.
constexpr const char* kCancelled = "the transfer was cancelled";

struct BookSource {
    fs::path path;
    std::string fingerprint;
};

// The book's stored source path and fingerprint, with both locks held only
// for the lookup.
common::Result<BookSource> book_source(AppState& state, std::int64_t book_id) {
    // Each lookup has two ways to fail: the query itself, which leaves through the macro with the
    // library's error, and an empty result, which gets its own message. Path and fingerprint are
    // copied out, so nothing refers to the library after the locks are released.
    return with_session_library(state, [&](StudySession&, store::Store& library) -> common::Result<BookSource> {
        QD_TRY_ASSIGN(auto book, library_result(library.book(book_id)));
        if (!book) return common::fail("Book not found.");
        QD_TRY_ASSIGN(auto fingerprint, library_result(library.book_fingerprint(book_id)));
        if (!fingerprint) return common::fail("Book has no source fingerprint.");
        return BookSource{fs::path(book->source_path), std::move(*fingerprint)};
    });
}

// Sends one part as a PUT whose body is pulled slice by slice through callbacks. The callbacks
// refer to this frame's locals and to the caller's counters, so the request must be finished
// before the function returns.
common::Status upload_signed(const http::Agent& agent, const ParsedUrl& url, std::string_view part,
                             const std::string& fingerprint, std::uint64_t file_size, TransferCounters& counters,
                             const EmitProgress& emit, const std::atomic<bool>& cancel) {
    std::size_t offset = 0;
    http::BodySource body;
    body.size = part.size();
    // Each call cuts the next slice and moves the offset on: a part of 600000 bytes comes out as
    // 262144, 262144 and 75712. After that, and at once for an empty part, the slice is empty.
    body.next = [&]() -> common::Result<std::string_view> {
        if (cancel) return common::fail(kCancelled);
        const std::size_t n = std::min(kUploadPiece, part.size() - offset);
        std::string_view piece = part.substr(offset, n);
        offset += n;
        return piece;
    };
    // The counters are shared by all parts, so progress is measured against the whole file and not
    // against this part. The reported figure is capped at the file size, which keeps an event from
    // showing more than its total.
    body.handed_over = [&](std::size_t n) {
        take_progress_step(
            counters, n, [&](std::uint64_t t) { return t >= file_size; },
            [&](std::uint64_t t) { return CloudProgress{fingerprint, "upload", std::min(t, file_size), file_size}; },
            emit);
    };

    http::Request request;
    request.method = "PUT";
    request.url = url.request_target();
    // The body arrives in pieces, so its length is stated up front from the part's own size; an
    // empty part announces 0.
    request.headers = {{"content-type", "application/octet-stream"},
                       {"x-upsert", "true"},
                       {"content-length", std::to_string(part.size())}};
    request.body_source = std::move(body);
    request.cancel = &cancel;

    auto response = agent.send(request);
    if (!response) return common::fail(fmt::format("Book upload failed: {}", general_error_full(response.error())));
    const int status = response->status();
    // Only 2xx counts as success. Redirects are not followed by this client, so a 3xx answer ends
    // up as a failure too.
    if (status >= 200 && status <= 299) return common::ok();
    // The storage's own words go into the error. If they cannot be read, the message still carries
    // the status, and bytes that are not valid UTF-8 are converted lossily so the text can be
    // shown.
    auto text = response->read_all();
    return common::fail(fmt::format("Book upload failed (HTTP {}): {}", status,
                                    text ? common::to_utf8_lossy(*text) : std::string()));
}

// Returns 0 for a header that is missing, does not start with a digit or overflows 64 bits.
// Callers take 0 to mean that the length is unknown.
std::uint64_t declared_length(const http::Response& response) {
    auto value = response.header("content-length");
    std::uint64_t length = 0;
    if (!value || std::from_chars(value->data(), value->data() + value->size(), length).ec != std::errc()) return 0;
    return length;
}

// Collects one part wholly in memory and returns it; nothing is written to disk until the parts
// are joined and their hash is checked.
common::Result<std::string> download_signed(const http::Agent& agent, const ParsedUrl& url,
                                            const std::string& source_sha256, std::uint64_t expected_total,
                                            bool single_part, TransferCounters& counters, const EmitProgress& emit,
                                            const std::atomic<bool>& cancel) {
    http::Request request;
    request.url = url.request_target();
    request.cancel = &cancel;
    auto response = agent.send(request);
    if (!response) return common::fail("Book download failed. Please check your connection.");
    const int status = response->status();
    if (status < 200 || status > 299) return common::fail(fmt::format("Book download failed (HTTP {}).", status));

    // The caller's total wins. Without one, the response's own length serves only when there is a
    // single part, because with several it would describe one part and not the book; then the
    // total stays 0.
    const std::uint64_t total = expected_total != 0 ? expected_total : single_part ? declared_length(*response) : 0;
    // With no expected total the end cannot be recognised here, so events come only at each full
    // step and the command sends the closing one itself.
    auto ended = [&](std::uint64_t t) { return expected_total != 0 && t >= expected_total; };
    auto event = [&](std::uint64_t t) { return CloudProgress{source_sha256, "download", t, total}; };
    std::string bytes;
    std::string piece(kDownloadRead, '\0');
    while (true) {
        if (cancel) return common::fail(kCancelled);
        auto n = response->read(piece.data(), piece.size());
        if (!n) return common::fail("Could not read the downloaded book.");
        // A read of zero bytes marks the end of the body, and is the only successful way out of
        // the loop.
        if (*n == 0) return bytes;
        bytes.append(piece.data(), *n);
        take_progress_step(counters, *n, ended, event, emit);
    }
}

// Stops at the first URL that fails the check. Both commands call it before they start a part, so
// one bad URL in the list means that no request is sent at all. The order is kept, since a URL's
// position decides which part it carries.
common::Result<std::vector<ParsedUrl>> validate_all(const std::vector<std::string>& urls, TransferDirection direction,
                                                    const StorageConfig& config) {
    std::vector<ParsedUrl> parsed;
    parsed.reserve(urls.size());
    for (const auto& text : urls) {
        QD_TRY_ASSIGN(ParsedUrl url, validate_storage_url(text, direction, config.host, config.allow_http));
        parsed.push_back(std::move(url));
    }
    return parsed;
}

}  // namespace

common::Result<std::string> cloud_upload_read_blocking(const fs::path& source_path, const std::string& fingerprint) {
    auto bytes = common::read_regular_file(source_path);
    if (!bytes) return common::fail("The original book file is unavailable on this device.");
    // The file is hashed again because the user may have edited or replaced it after import; its
    // bytes must still match the fingerprint under which the book is stored.
    if (common::sha256_hex(*bytes) != fingerprint) return common::fail("The original book file has changed since import.");
    return std::move(*bytes);
}

common::Result<JsonText> handle_cloud_prepare_upload(const Env& env, const Args& args) {
    QD_TRY_ASSIGN(BookSource source, book_source(*env.app_state, args.i64("bookId")));
    QD_TRY_ASSIGN(UploadPlan plan, plan_upload(source.fingerprint, source.path));
    return upload_plan_to_json(plan);
}

common::Result<JsonText> handle_cloud_upload_signed(const Env& env, const Args& args) {
    // Taking the URLs first lets a call without any fail before the library is locked or the file
    // is read.
    QD_TRY_ASSIGN(std::vector<std::string> urls, select_signed_urls(args, TransferDirection::Upload));
    QD_TRY_ASSIGN(BookSource source, book_source(*env.app_state, args.i64("bookId")));
    auto read = run_blocking<common::Result<std::string>>(
        [&] { return cloud_upload_read_blocking(source.path, source.fingerprint); });
    // Two results are nested here. The outer one tells whether the blocking job ran, the inner one
    // whether the file was read and matched, and the inner one's message reaches the user
    // unchanged.
    if (!read) return common::fail("Could not read the book.");
    QD_TRY_ASSIGN(const std::string bytes, std::move(*read));

    const StorageConfig config = storage_config(env);
    const http::Agent agent(transfer_agent_config(config));
    QD_TRY_ASSIGN(std::vector<ParsedUrl> parsed, validate_all(urls, TransferDirection::Upload, config));

    // Parts split evenly over the URLs; a part past the end of the file is empty.
    const std::uint64_t size = bytes.size();
    // Rounds up so that the parts cover the whole file: 10 bytes over 4 URLs give a part size of 3
    // and the ranges 0-3, 3-6, 6-9 and 9-10. With 5 bytes the size is 2 and the last range is 5-5,
    // hence empty. The division needs at least one URL, which select_signed_urls guarantees by
    // failing on none.
    const std::uint64_t part_size = (size + parsed.size() - 1) / parsed.size();
    TransferCounters counters;
    const EmitProgress emit = progress_emitter(env);
    std::vector<PartTransfer<void>> uploads;
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        const std::uint64_t start = std::min<std::uint64_t>(i * part_size, size);
        const std::uint64_t end = std::min<std::uint64_t>(start + part_size, size);
        std::string_view part = std::string_view(bytes).substr(start, end - start);
        // The URL is bound by reference to its element and the part's view is copied, since both
        // change with each turn of the loop. Everything else is shared by reference and must
        // outlive the threads, which holds because the join below waits for them.
        uploads.push_back([&, &url = parsed[i], part](const std::atomic<bool>& cancel) {
            return upload_signed(agent, url, part, source.fingerprint, size, counters, emit, cancel);
        });
    }
    QD_TRY(try_join_all_uploads(std::move(uploads)));
    // Closes with a full figure whatever the steps reported, also for an empty file, where no
    // bytes are counted.
    emit(CloudProgress{source.fingerprint, "upload", size, size});
    return Json(nullptr);
}

common::Result<JsonText> handle_cloud_download_signed(const Env& env, const Args& args) {
    QD_TRY_ASSIGN(store::SyncBook snapshot,
                  record_argument("cloud_download_signed", "snapshot", args, sync_book_from_json));
    const Json& total_value = args.json("expectedTotal");
    // Null becomes 0, the same mark for an unknown total that the progress code uses.
    const std::uint64_t expected_total = total_value.is_null() ? 0 : total_value.get<std::uint64_t>();
    const Json& pages_value = args.json("expectedPageCount");
    // Stays optional, unlike the total, so that an unknown page count remains distinct from a
    // count of 0.
    std::optional<std::uint64_t> expected_pages;
    if (!pages_value.is_null()) expected_pages = pages_value.get<std::uint64_t>();

    QD_TRY_ASSIGN(std::vector<std::string> urls, select_signed_urls(args, TransferDirection::Download));
    const StorageConfig config = storage_config(env);
    const http::Agent agent(transfer_agent_config(config));
    TransferCounters counters;
    const bool single_part = urls.size() == 1;
    QD_TRY_ASSIGN(std::vector<ParsedUrl> parsed, validate_all(urls, TransferDirection::Download, config));

    const EmitProgress emit = progress_emitter(env);
    std::vector<PartTransfer<std::string>> downloads;
    for (const ParsedUrl& url : parsed) {
        // The snapshot is read by reference from the part threads, so it may be moved away only
        // after the join has returned.
        downloads.push_back([&](const std::atomic<bool>& cancel) {
            return download_signed(agent, url, snapshot.source_sha256, expected_total, single_part, counters, emit,
                                   cancel);
        });
    }
    QD_TRY_ASSIGN(std::vector<std::string> parts, try_join_all_downloads(std::move(downloads)));
    std::size_t joined_size = 0;
    for (const auto& part : parts) joined_size += part.size();
    std::string joined;
    if (parts.size() == 1) {
        // A single part is moved, which spares a second copy of the whole book in memory.
        joined = std::move(parts[0]);
    } else {
        joined.reserve(joined_size);
        for (auto& part : parts) {
            joined += part;
            // Swapping with an empty string gives the part's memory back at once, where clearing
            // it could keep the capacity. Memory use thus falls as the joined copy fills up.
            std::string().swap(part);
        }
    }
    // The larger of the two figures is the total: 120 bytes received against an expected 100 are
    // reported as 120 of 120, and an unknown total as the received size.
    emit(CloudProgress{snapshot.source_sha256, "download", joined.size(),
                       std::max<std::uint64_t>(expected_total, joined.size())});

    QD_TRY_ASSIGN(fs::path database, session_database_path(*env.app_state));
    // The snapshot is handed over for good here, while the joined bytes are only viewed and stay
    // owned by this function until the save is done.
    auto saved = run_blocking<common::Result<std::int64_t>>(
        [&] { return save_downloaded_source(std::move(snapshot), joined, database, expected_pages); });
    if (!saved) return common::fail(fmt::format("Could not restore cloud book: {}", saved.error().text));
    QD_TRY_ASSIGN(std::int64_t book_id, std::move(*saved));
    return Json(book_id);
}

}  // namespace commands
