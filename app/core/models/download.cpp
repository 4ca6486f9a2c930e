/*
 * Brings missing assets onto the disk in one guarded run and leaves its outcome in the shared
 * `ModelsState`. `download_models` claims the `running` flag or waits for its holder; the holder
 * goes through `run_model_download`, which hands the missing assets one by one to `Run::fetch`.
 * There an asset passes from part file to digest check to installation, and the first failure ends
 * the run. The last progress record and the error text each have their own mutex, while `cancel`
 * and `running` are flags read without one.
 */
#include "models/file_io.h"
#include "common/mutex.h"
#include "models/download.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <limits>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app_context.h"
#include "commands/common/frame.h"
#include "common/http_client.h"
#include "common/text_case.h"
#include "models/install.h"
#include "models/location.h"

namespace fs = std::filesystem;
namespace http = common::http;

namespace models {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kConnectTimeout = 20s;
constexpr auto kReadTimeout = 60s;
constexpr long kMaxRedirects = 10;
// Limits the "download" records to about six a second (1000 / 160); the records of the other
// phases are not held back.
constexpr auto kEmitInterval = 160ms;
constexpr auto kSpeedWindow = 2s;
// A waiting caller may answer up to this long after the run has ended.
constexpr auto kWaitPoll = 300ms;
constexpr size_t kHashBlock = 1 << 20;
// 256 KiB per read, which is also the most that arrives between two looks at the cancel flag.
constexpr size_t kReadPiece = 1 << 18;

using common::write_all;
using file_io::Fd;
using file_io::last_error;


// Zero stands for an unknown length: a missing header, trailing characters ("12x") and a number
// too large for 64 bits all give it, and `transfer` then has no length from the host to hold the
// download to.
std::uint64_t content_length(const http::Response& response) {
    auto value = response.header("Content-Length");
    if (!value) return 0;
    std::uint64_t length = 0;
    auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), length);
    if (ec != std::errc() || end != value->data() + value->size()) return 0;
    return length;
}

std::uint64_t speed(std::uint64_t bytes, Clock::duration elapsed) {
    double seconds = std::chrono::duration<double>(elapsed).count();
    if (seconds <= 0) return 0;
    double rate = static_cast<double>(bytes) / seconds;
    if (!(rate > 0)) return 0;
    // The limit becomes 2^64 as a double; casting a rate of that size or more to an integer would
    // be undefined, so it is capped first.
    if (rate >= static_cast<double>(std::numeric_limits<std::uint64_t>::max()))
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(rate);
}

// What one run carries from asset to asset.
struct Run {
    // The references point at the caller's state, context and agent, so a `Run` must not outlive
    // the call that built it.
    ModelsState& state;
    const ModelsContext& context;
    const http::Agent& agent;
    fs::path models;
    fs::path partial;
    std::uint64_t overall_total = 0;
    // Sizes of the assets finished in this run; `fetch` raises it after installation, so `emit`
    // can add the current asset's bytes on top.
    std::uint64_t overall_done = 0;

    void emit(const Asset& asset, std::string_view phase, std::uint64_t received, std::uint64_t bytes_per_sec) {
        emit_models_progress(context, state, asset, phase, received, overall_done + received, overall_total,
                             bytes_per_sec);
    }

    // Polled by `transfer` after a read; hashing and installation do not look at it and run to
    // their end.
    bool cancelled() const { return state.cancel.load(); }

    // Brings the part file to its end; gives the bytes it holds.
    common::Result<std::uint64_t> transfer(const Asset& asset, const fs::path& part, std::uint64_t existing) {
        http::Request request;
        request.url = asset.url;
        if (existing != 0) request.headers.push_back({"Range", fmt::format("bytes={}-", existing)});
        auto sent = agent.send(request);
        if (!sent) return common::fail(offline_error(sent.error()));
        http::Response& response = *sent;
        int status = response.status();
        if (existing != 0 && status == 200) {
            // The body now starts at byte 0, so appending it to the old part would corrupt the
            // file; zero here selects truncation below.
            existing = 0;  // the server ignored the range: start the file again
        } else if (status < 200 || status > 299) {
            return common::fail(fmt::format("HTTP {} for {}", status_with_reason(status), asset.url));
        }

        // Append continues a resumed part; in the other cases leftover bytes are dropped.
        int mode = existing != 0 ? O_APPEND : O_TRUNC;
        Fd file(::open(part.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | mode, 0666));
        if (!file) return common::fail(disk_error(last_error()));

        // For a resumed request Content-Length covers just the remainder: 400 bytes on disk and a
        // length of 600 make 1000. With neither a manifest size nor a length, a fresh download
        // expects 0, which turns off the early-close check after the loop.
        std::uint64_t expected = asset.bytes != 0 ? asset.bytes : existing + content_length(response);
        std::uint64_t received = existing;
        auto window_start = Clock::now();
        std::uint64_t window_bytes = 0;
        auto last_emit = window_start;
        std::uint64_t bytes_per_sec = 0;
        emit(asset, "download", received, 0);

        std::vector<char> piece(kReadPiece);
        while (true) {
            auto read = response.read(piece.data(), piece.size());
            if (!read) {
                // A read that fails after a cancel request is reported as the cancellation, not as
                // a network failure.
                if (cancelled()) return common::fail("CANCELLED: download stopped");
                return common::fail(offline_error(read.error()));
            }
            if (*read == 0) break;
            if (cancelled()) return common::fail("CANCELLED: download stopped");
            // A host that sends more than the manifest's size is cut off at that size.
            size_t keep = *read;
            // With 1000 bytes expected and 900 received, a piece of 300 is cut to 100. The
            // subtraction cannot wrap, because `fetch` starts a transfer of known size just when
            // the part is shorter than that size, and `received` stops at it.
            if (asset.bytes != 0 && received + keep > asset.bytes) keep = static_cast<size_t>(asset.bytes - received);
            if (auto written = write_all(file.get(), std::string_view(piece.data(), keep)))
                return common::fail(disk_error(written));
            received += keep;
            window_bytes += keep;
            // Checked after the write, so the part holds exactly the expected size when the run
            // fails, and the next run goes straight to the digest check.
            if (keep < *read)
                return common::fail(fmt::format("{} is larger than the {} bytes expected; the download was stopped",
                                                asset.id, asset.bytes));
            auto now = Clock::now();
            // The speed is the average of the last full window: 6,000,000 bytes in 2 s give
            // 3,000,000. Records sent before the first window ends carry 0.
            if (now - window_start >= kSpeedWindow) {
                bytes_per_sec = speed(window_bytes, now - window_start);
                window_start = now;
                window_bytes = 0;
            }
            if (now - last_emit >= kEmitInterval) {
                last_emit = now;
                emit(asset, "download", received, bytes_per_sec);
            }
        }
        if (expected != 0 && received < expected)
            return common::fail(fmt::format("OFFLINE: connection closed early ({} of {} bytes)", received, expected));
        // The system may report a failed write as late as the close, so the part counts as
        // complete only once this succeeds.
        if (auto closed = file.close()) return common::fail(disk_error(closed));
        return received;
    }

    // Takes one asset through transfer, verification and installation. A part left by a failed
    // transfer or installation stays on disk for the next run to pick up.
    common::Status fetch(const Asset& asset) {
        // A file without a digest could be anything, and the runtime is code the program loads.
        if (asset.url.empty()) return common::fail(fmt::format("{} has no download address in models.manifest.json", asset.id));
        if (asset.sha256.empty())
            return common::fail(fmt::format("{} has no SHA-256 in models.manifest.json, so it cannot be checked", asset.id));
        fs::path part = partial / fmt::format("{}.part", asset.id);
        std::error_code ec;
        std::uint64_t existing = fs::file_size(part, ec);
        // On failure `file_size` returns the largest possible value, so without this reset a
        // missing part would look complete and skip the transfer.
        if (ec) existing = 0;

        // A part that already has the full size goes straight to the digest check, which also
        // catches one that is too long. Without a manifest size, completeness cannot be judged
        // here, so the host is asked.
        if (asset.bytes == 0 || existing < asset.bytes) QD_TRY(transfer(asset, part, existing));

        emit(asset, "verify", asset.bytes, 0);
        std::string expected = common::ascii_lower(asset.sha256);
        // Two results are nested: the outer one tells whether the job ran, the inner one is the
        // answer of `sha256_file`. Both must be checked before the digest is read.
        auto hashed = commands::run_blocking<common::Result<std::string>>([part] { return sha256_file(part); });
        if (!hashed) return common::fail(hashed.error().text);
        if (!*hashed) return std::unexpected(hashed->error());
        const std::string& got = **hashed;
        if (got != expected) {
            // A bad part of full size would skip the transfer and fail again in each later run, so
            // it has to go.
            fs::remove(part, ec);
            return common::fail(
                fmt::format("CHECKSUM: {} did not match (expected {}, got {})", asset.id, expected, got));
        }

        emit(asset, "extract", asset.bytes, 0);
        // The job captures copies of the asset and the paths, so it does not depend on this frame.
        auto installed = commands::run_blocking<common::Status>(
            [asset, models = this->models, part] { return install_asset(asset, models, part); });
        if (!installed) return common::fail(installed.error().text);
        QD_TRY(*installed);

        fs::remove(part, ec);
        overall_done += asset.bytes;
        // `overall_done` already includes this asset; going through `emit` would count its bytes
        // twice.
        emit_models_progress(context, state, asset, "done", asset.bytes, overall_done, overall_total, 0);
        return common::ok();
    }
};

}  // namespace

void emit_models_progress(const ModelsContext& context, ModelsState& state, const Asset& asset, std::string_view phase,
                          std::uint64_t received, std::uint64_t overall_received, std::uint64_t overall_total,
                          std::uint64_t bytes_per_sec) {
    ModelProgress progress{asset.id,    std::string(phase), received, asset.bytes, overall_received,
                           overall_total, bytes_per_sec};
    // The callback runs before the lock is taken, so a slow receiver does not hold up readers of
    // `state.progress`. It must also come before the move below, which empties the record.
    if (context.emit_progress) context.emit_progress(progress);
    common::MutexLock lock(state.progress_mutex);
    state.progress = std::move(progress);
}

common::Result<std::string> sha256_file(const fs::path& path) {
    Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) return common::fail(disk_error(last_error()));
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> digest(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1)
        return common::fail("SHA-256 is not available");
    std::vector<unsigned char> block(kHashBlock);
    while (true) {
        ssize_t n = ::read(file.get(), block.data(), block.size());
        if (n < 0) {
            // A signal interrupted the read before any data arrived; the same read is tried again.
            if (errno == EINTR) continue;
            return common::fail(disk_error(last_error()));
        }
        if (n == 0) break;
        EVP_DigestUpdate(digest.get(), block.data(), static_cast<size_t>(n));
    }
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(digest.get(), value, &length);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    // Each byte gives two digits, high half first: 0xAF becomes "af". `fetch` lowers the
    // manifest's digest to match this form.
    for (unsigned int i = 0; i < length; ++i) {
        hex.push_back(kHex[value[i] >> 4]);
        hex.push_back(kHex[value[i] & 0x0f]);
    }
    return hex;
}

std::string offline_error(const common::Error& error) {
    switch (http::failure_kind(error)) {
        case http::FailureKind::Connect:
        case http::FailureKind::Timeout:
        case http::FailureKind::Send:
        case http::FailureKind::Receive:
        case http::FailureKind::Decode:
            return "OFFLINE: " + error.display();
        case http::FailureKind::Other:
            break;
    }
    return error.display();
}

std::string status_with_reason(int status) {
    static const std::pair<int, const char*> kReasons[] = {
        {200, "OK"},           {201, "Created"},          {202, "Accepted"},        {204, "No Content"},
        {206, "Partial Content"}, {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"},
        {303, "See Other"},    {304, "Not Modified"},     {307, "Temporary Redirect"}, {308, "Permanent Redirect"},
        {400, "Bad Request"},  {401, "Unauthorized"},     {403, "Forbidden"},       {404, "Not Found"},
        {405, "Method Not Allowed"}, {408, "Request Timeout"}, {410, "Gone"},       {416, "Range Not Satisfiable"},
        {429, "Too Many Requests"}, {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
        {503, "Service Unavailable"}, {504, "Gateway Timeout"}};
    // A code outside the table still gives a text: 418 becomes "418 <unknown status code>".
    for (auto [code, reason] : kReasons)
        if (code == status) return fmt::format("{} {}", status, reason);
    return fmt::format("{} <unknown status code>", status);
}

common::Status run_model_download(ModelsState& state, const ModelsContext& context) {
    // Clears a request left from an earlier run, which would otherwise stop this one at its first
    // piece.
    state.cancel.store(false);
    {
        common::MutexLock lock(state.error_mutex);
        // Waiting callers take a stored error as this run's outcome, so an older one must not
        // remain.
        state.error.reset();
    }
    QD_TRY_ASSIGN(fs::path models, models_dir(context));
    fs::path partial = models / ".partial";
    std::error_code ec;
    // Creates the models folder too when it is missing.
    fs::create_directories(partial, ec);
    if (ec) return common::fail(disk_error(ec));

    auto missing = missing_assets(context, context.assets);
    std::uint64_t overall_total = 0;
    // Assets already present are left out, so the overall progress covers just what this run
    // fetches.
    for (const auto& asset : missing) overall_total += asset.bytes;

    http::AgentConfig config;
    config.connect_timeout = kConnectTimeout;
    config.read_timeout = kReadTimeout;
    config.user_agent = fmt::format("{}/{}", kProductName, kVersion);
    config.max_redirects = kMaxRedirects;
    config.ca_file = context.ca_file;
    http::Agent agent(config);

    Run run{state, context, agent, models, partial, overall_total};
    // Assets installed before a failure stay in place, and the next run no longer counts them as
    // missing.
    for (const auto& asset : missing) QD_TRY(run.fetch(asset));
    fs::remove(partial, ec);  // only when empty
    return common::ok();
}

common::Status download_models(ModelsState& state, const ModelsContext& context) {
    // The exchange sets the flag and reads its old value in one step, so two callers arriving
    // together cannot both start a run.
    if (state.running.exchange(true)) {
        do {
            std::this_thread::sleep_for(kWaitPoll);
        } while (state.running.load());
        common::MutexLock lock(state.error_mutex);
        if (state.error) return common::fail(*state.error);
        return common::ok();
    }
    auto outcome = run_model_download(state, context);
    if (!outcome) {
        common::MutexLock lock(state.error_mutex);
        // Stored before `running` is cleared: a waiter reads the error as soon as it sees the flag
        // down, and in the reverse order could take a failed run for a success.
        state.error = outcome.error().display();
    }
    state.running.store(false);
    return outcome;
}

}  // namespace models
