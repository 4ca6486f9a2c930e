// A book's source file through signed storage URLs, against a loopback https
// storage that records every request: the upload plan, the even split over
// the URLs with its headers and progress events, the download that joins
// parts served out of order and writes the book into another library, their
// failures, and the save that repairs a snapshot's pages from the file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <fstream>

#include <fmt/format.h>

#include "commands/cloud/cloud_commands.h"
#include "commands/command_call.h"
#include "commands/common/dispatcher.h"
#include "commands/interview/document_text.h"
#include "commands/cloud/downloaded_source.h"
#include "commands/cloud/storage_transfer.h"
#include "commands/cloud/sync_records_json.h"
#include "common/sha256.h"
#include "library_session.h"
#include "storage_server.h"
#include "temp_folder.h"
#include "test_app.h"

namespace cloud_transfer_test {

namespace fs = std::filesystem;
using commands::Json;
using namespace std::chrono_literals;

// 64 bits wide, so products such as 100 * kMiB = 104,857,600 compare directly with the byte counts
// in the events.
constexpr std::uint64_t kMiB = 1 << 20;
// Upload and download paths differ by the "upload/" segment. The commands accept a URL only for
// its own direction, and the failure tests swap the two prefixes to show it.
const std::string kUploadPrefix = "/storage/v1/object/upload/sign/study-sources/";
const std::string kDownloadPrefix = "/storage/v1/object/sign/study-sources/";

// Keeps the events a command sends to the page, as text and in order. The lock guards the list
// because transfers may emit from threads other than the test's.
class RecordingApp : public TestApp {
public:
    void emit(const std::string& event, const shell::JsonText& payload) override {
        std::lock_guard lock(mutex_);
        events_.push_back({event, payload.text()});
    }
    // The payloads of "cloud:progress", in the order sent.
    std::vector<Json> progress() {
        std::lock_guard lock(mutex_);
        std::vector<Json> out;
        for (const auto& [event, text] : events_)
            if (event == "cloud:progress") out.push_back(Json::parse(text));
        return out;
    }
    // The untouched texts, for checks where key order matters; parsing into Json would lose it.
    std::vector<std::string> texts() {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& entry : events_) out.push_back(entry.second);
        return out;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> events_;
};

// Repeatable filler: the same size and seed give the same bytes, so a test can compute the
// fingerprint up front. Whole groups of 8 bytes are generated and a remainder stays zero: size 10
// gets 8 generated bytes and 2 zeros, size 5 is zeros throughout.
std::string pattern(std::size_t size, unsigned seed) {
    std::string out(size, '\0');
    std::uint64_t x = seed * 2654435761u + 1;
    // Written as i + 8 <= size because size - 8 would wrap around for sizes below 8.
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        std::memcpy(out.data() + i, &x, 8);
    }
    return out;
}

// A file that cannot be opened reads as an empty string, so a comparison with nonempty bytes then
// fails without an exception.
std::string read_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Runs the cloud commands against a library in a temporary folder and a local storage server. A
// test calls start() to open a library, import() to add a book, then call() or error_of() to run a
// command through the same reply text the page gets, and finally looks at the storage's requests
// and the app's events. Commands called before start() find no session.
class CloudTransfer : public ::testing::Test {
protected:
    TempFolder dir;
    // Initialised from dir, so it must stay declared after it.
    fs::path database = dir.path() / "study.sqlite3";
    AppState app_state;
    ModelsState models;
    RecordingApp app;
    // Holds addresses of the neighbouring members, so a session that start() puts into app_state
    // is seen by the next command without building env again.
    commands::Env env{&app, &app_state, &models};
    StorageServer storage;
    // A borrowed pointer: app_state owns the session. It is null before start() and after stop().
    LibrarySession* session = nullptr;

    void SetUp() override {
        ASSERT_TRUE(storage.ok());
        // Must be registered before a command uses the storage. The host is what signed URLs are
        // checked against, and the certificate file lets the client accept the local server's
        // https.
        app.manage(std::make_unique<commands::StorageConfig>(commands::StorageConfig{"127.0.0.1", storage.ca_file()}));
    }

    LibrarySession& start(const fs::path& library) {
        auto owned = std::make_unique<LibrarySession>(library);
        // The pointer is taken before ownership moves into the runtime; afterwards `owned` is
        // empty.
        session = owned.get();
        app_state.runtime.lock().session() = std::move(owned);
        return *session;
    }
    LibrarySession& start() { return start(database); }
    // Destroys the session, so references returned by start() are invalid from here on. Clearing
    // the pointer keeps it from outliving its object.
    void stop() {
        app_state.runtime.lock().session().reset();
        session = nullptr;
    }

    // A book whose source file holds `bytes`.
    std::int64_t import(const std::string& bytes, const std::string& name = "book.pdf") {
        fs::path file = dir.write(name, bytes);
        // The page texts are fixed and not read from the file, so `bytes` need not be a valid pdf.
        // The format follows the name's ending: "short.txt" is txt, other names are pdf.
        auto id = session->store().import_book("Book", file.string(), name.ends_with(".txt") ? "txt" : "pdf",
                                               {"one", "two"}, {});
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns one. After a failure the id is 0.
        EXPECT_TRUE(id) << id.error().display();
        return id.value_or(0);
    }

    std::string upload_url(const std::string& name) const { return storage.url(kUploadPrefix + name + "?token=up"); }
    std::string download_url(const std::string& name) const {
        return storage.url(kDownloadPrefix + name + "?token=down");
    }
    // Numbers the names part0, part1 and so on, so that sorting requests by target restores the
    // file's order. This holds up to ten parts; "part10" would sort before "part2".
    Json upload_urls(const std::string& base, int count) const {
        Json urls = Json::array();
        for (int i = 0; i < count; ++i) urls.push_back(upload_url(base + ".part" + std::to_string(i)));
        return urls;
    }

    // The reply's value text, or "error: {message}", read from the text the page receives.
    std::string reply_text(std::string name, Json args) {
        return test_support::page_reply_text(env, std::move(name), std::move(args),
                                             test_support::kCloudTransferLimit);
    }
    // Gives the reply as parsed JSON. Commands without a result, such as the upload, answer null,
    // which the tests compare with nullptr.
    Json call(std::string name, Json args) {
        return test_support::page_reply_json(reply_text(std::move(name), std::move(args)));
    }
    std::string error_of(std::string name, Json args) {
        return test_support::page_reply_error(reply_text(std::move(name), std::move(args)));
    }

    // Body sizes in the order the storage recorded them, checking on the way that each request is
    // a PUT whose single Content-Length agrees with the body received.
    std::vector<std::size_t> put_sizes() {
        std::vector<std::size_t> sizes;
        for (const auto& r : storage.requests()) {
            EXPECT_EQ(r.method, "PUT");
            EXPECT_EQ(r.headers.count("Content-Length"), 1u) << r.target;
            EXPECT_EQ(r.headers.find("Content-Length")->second, std::to_string(r.body.size())) << r.target;
            sizes.push_back(r.body.size());
        }
        return sizes;
    }

    // A complete snapshot with little in it: optional values are null and lists are empty, so a
    // test varies just the fingerprint, the pages and the format.
    static Json snapshot_of(const std::string& fingerprint, const Json& pages, const std::string& format = "pdf") {
        return Json{{"source_sha256", fingerprint}, {"title", "Restored"}, {"category", "History"},
                    {"format", format},            {"mode", nullptr},     {"output_language", nullptr},
                    {"source_language", nullptr},  {"overview", nullptr}, {"overview_cached", false},
                    {"pages", pages},              {"sections", Json::array()},
                    {"scripts", Json::array()},    {"position", nullptr}, {"narrated_pages", Json::array()},
                    {"history", Json::array()}};
    }
};

TEST_F(CloudTransfer, AHundredMebibyteBookGoesUpInThreePartsAndComesBackOutOfOrder) {
    start();
    // 104,857,600 bytes exceed two parts of 45 MiB (94,371,840), so the plan must ask for three.
    const std::uint64_t size = 100 * kMiB;
    std::string bytes = pattern(size, 7);
    const std::string fingerprint = common::sha256_hex(bytes);
    const std::int64_t book = import(bytes);

    Json plan = call("cloud_prepare_upload", {{"bookId", book}});
    ASSERT_TRUE(plan.is_object()) << plan;
    // Asked again as text, because the parsed plan above cannot show the key order.
    EXPECT_EQ(reply_text("cloud_prepare_upload", {{"bookId", book}}),
              fmt::format("{{\"total_size\":{},\"num_parts\":3,\"part_names\":[\"{}.pdf.part0\",\"{}.pdf.part1\","
                          "\"{}.pdf.part2\"]}}",
                          size, fingerprint, fingerprint, fingerprint));

    Json urls = Json::array();
    for (const auto& name : plan["part_names"]) urls.push_back(upload_url(name.get<std::string>()));
    // The single URL is not even a valid address: a nonempty list wins and signedUrl is never
    // looked at.
    EXPECT_EQ(call("cloud_upload_signed", {{"bookId", book}, {"signedUrls", urls}, {"signedUrl", "ignored"}}), nullptr);

    // Three even parts, the last two bytes shorter, each to the exact URL given.
    auto requests = storage.requests();
    ASSERT_EQ(requests.size(), 3u);
    // Parts may arrive in any order, so they are sorted by target before being joined and
    // compared.
    std::sort(requests.begin(), requests.end(), [](auto& a, auto& b) { return a.target < b.target; });
    std::string sent;
    for (int i = 0; i < 3; ++i) {
        const auto& r = requests[i];
        EXPECT_EQ(r.method, "PUT");
        EXPECT_EQ(r.target, kUploadPrefix + fingerprint + ".pdf.part" + std::to_string(i) + "?token=up");
        EXPECT_EQ(r.headers.count("Content-Length"), 1u);
        // The part size is the file size divided by the number of URLs, rounded up: 104,857,600 /
        // 3 gives 34,952,534. Two such parts leave 34,952,532 bytes for the last.
        EXPECT_EQ(r.headers.find("Content-Length")->second, i < 2 ? "34952534" : "34952532");
        EXPECT_EQ(r.headers.find("x-upsert")->second, "true");
        EXPECT_EQ(r.headers.find("Content-Type")->second, "application/octet-stream");
        sent += r.body;
    }
    // EXPECT_TRUE on the comparison, since EXPECT_EQ would print both 100 MiB strings on failure.
    EXPECT_TRUE(sent == bytes);
    sent.clear();
    // Drops the request log but not the stored objects, which are still needed as the source of
    // the download below.
    storage.clear_requests();

    // About one event per 256 KiB, each of the whole file, the last of all of it.
    auto events = app.progress();
    ASSERT_FALSE(events.empty());
    // With steps of 256 KiB the file makes 400 steps, so between 200 and 406 events pass. The room
    // allows for chunks that overshoot a step and for extra events at the ends of parts.
    EXPECT_GE(events.size(), size / commands::kProgressStep / 2);
    EXPECT_LE(events.size(), size / commands::kProgressStep + 6);
    for (const auto& e : events) {
        EXPECT_EQ(e["hash"], fingerprint);
        EXPECT_EQ(e["direction"], "upload");
        EXPECT_EQ(e["total"], size);
        EXPECT_LE(e["transferred"].get<std::uint64_t>(), size);
    }
    EXPECT_EQ(app.texts().back(),
              fmt::format("{{\"hash\":\"{}\",\"direction\":\"upload\",\"transferred\":{},\"total\":{}}}", fingerprint,
                          size, size));

    // Another device downloads the book; the first part arrives last.
    Json snapshot = call("cloud_book_snapshot", {{"bookId", book}});
    ASSERT_TRUE(snapshot.is_object()) << snapshot;
    // The snapshot needs the first library and is taken before this; the second library then
    // starts with no trace of the book.
    stop();
    TempFolder other;
    start(other.path() / "study.sqlite3");
    // Leaves only download events for the checks at the end.
    app.clear();
    Json downloads = Json::array();
    for (int i = 0; i < 3; ++i) {
        const std::string name = fingerprint + ".pdf.part" + std::to_string(i);
        // The server keeps an uploaded object under its upload path, so it is copied to the path
        // that the download URL names.
        storage.put_object(kDownloadPrefix + name, storage.object(kUploadPrefix + name));
        downloads.push_back(download_url(name));
    }
    // Parts 1 and 2 finish while part 0 still waits. The file must be joined in the order of the
    // URLs, not in the order of arrival.
    storage.delay(kDownloadPrefix + fingerprint + ".pdf.part0", 400ms);
    Json id = call("cloud_download_signed", {{"snapshot", snapshot}, {"signedUrls", downloads}, {"expectedTotal", size}});
    ASSERT_TRUE(id.is_number_integer()) << id;
    storage.clear_objects();

    // The copy lies in a folder beside the database and is named by fingerprint and format, not by
    // the book's title.
    const fs::path saved = other.path() / "downloaded_sources" / (fingerprint + ".pdf");
    EXPECT_TRUE(read_bytes(saved) == bytes);
    auto restored = session->store().book(id.get<std::int64_t>());
    // Two checks in one: the query succeeded, and it found a row.
    ASSERT_TRUE(restored && *restored);
    EXPECT_EQ((*restored)->source_path, saved.string());
    EXPECT_EQ(session->store().book_fingerprint(id.get<std::int64_t>()).value(), fingerprint);
    events = app.progress();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), (Json{{"hash", fingerprint}, {"direction", "download"}, {"transferred", size}, {"total", size}}));
    // With expectedTotal given, the total is right from the first event, even though the size is
    // spread over three responses.
    for (const auto& e : events) EXPECT_EQ(e["total"], size);
}

TEST_F(CloudTransfer, UploadsSplitEvenlyOverTheUrlsGiven) {
    start();
    struct Case {
        std::size_t size;
        int urls;
        std::vector<std::size_t> parts;
    };
    // The split depends on the number of URLs, not on the plan's 45 MiB limit. The part size is
    // rounded up and later parts take what is left: 10 over 3 gives 4, 4, 2, and 5 over 4 gives 2,
    // 2, 1, 0. An empty part is still sent, with Content-Length 0, so each URL gets its request.
    const Case cases[] = {
        {10, 3, {4, 4, 2}},
        {10, 2, {5, 5}},
        {10, 1, {10}},
        // More URLs than the file can fill: the part past the end is empty.
        {5, 4, {2, 2, 1, 0}},
        {0, 1, {0}},
    };
    unsigned seed = 0;
    for (const auto& c : cases) {
        // The seed grows with each case and also goes into the file and part names, so no case
        // reuses another's file or objects.
        const std::string bytes = pattern(c.size, ++seed);
        const std::int64_t book = import(bytes, "book" + std::to_string(seed) + ".txt");
        storage.clear_requests();
        app.clear();
        Json urls = upload_urls("b" + std::to_string(seed), c.urls);
        ASSERT_EQ(call("cloud_upload_signed", {{"bookId", book}, {"signedUrls", urls}}), nullptr) << c.size;
        auto requests = storage.requests();
        std::sort(requests.begin(), requests.end(), [](auto& a, auto& b) { return a.target < b.target; });
        std::vector<std::size_t> sizes;
        std::string joined;
        for (const auto& r : requests) {
            EXPECT_EQ(r.headers.count("Content-Length"), 1u);
            EXPECT_EQ(r.headers.find("Content-Length")->second, std::to_string(r.body.size()));
            sizes.push_back(r.body.size());
            joined += r.body;
        }
        EXPECT_EQ(sizes, c.parts) << c.size << " bytes over " << c.urls;
        EXPECT_EQ(joined, bytes);
        auto events = app.progress();
        ASSERT_FALSE(events.empty());
        // The closing event is sent for the empty file too, as 0 of 0.
        EXPECT_EQ(events.back()["transferred"], c.size);
        EXPECT_EQ(events.back()["total"], c.size);
    }

    // An empty list falls back to the single URL; both empty is no URL.
    const std::int64_t book = import("short", "short.txt");
    // put_sizes() looks at the whole request log, so the requests of the loop must be gone before
    // the single upload is measured.
    storage.clear_requests();
    EXPECT_EQ(call("cloud_upload_signed", {{"bookId", book}, {"signedUrls", Json::array()}, {"signedUrl", upload_url("one")}}),
              nullptr);
    EXPECT_EQ(put_sizes(), std::vector<std::size_t>{5});
    EXPECT_EQ(error_of("cloud_upload_signed", {{"bookId", book}, {"signedUrls", Json::array()}, {"signedUrl", ""}}),
              "No upload URL provided.");
    EXPECT_EQ(error_of("cloud_upload_signed", {{"bookId", book}}), "No upload URL provided.");
}

TEST_F(CloudTransfer, UploadFailures) {
    // These two calls must stay ahead of start(): they check the answer without a session.
    EXPECT_EQ(error_of("cloud_upload_signed", {{"bookId", 1}, {"signedUrl", upload_url("a")}}), "Start the runtime first.");
    EXPECT_EQ(error_of("cloud_prepare_upload", {{"bookId", 1}}), "Start the runtime first.");
    start();
    EXPECT_EQ(error_of("cloud_upload_signed", {{"bookId", 99}, {"signedUrl", upload_url("a")}}), "Book not found.");
    EXPECT_EQ(error_of("cloud_prepare_upload", {{"bookId", 99}}), "Book not found.");

    const std::int64_t book = import("the imported bytes");
    // The path import() just wrote under its default name; the end of the test changes and then
    // removes this file.
    const fs::path source = dir.path() / "book.pdf";
    struct Case {
        const char* what;
        Json urls;
        const char* answer;
    };
    // All URLs are checked before the first byte is sent: in the first case "a" is good and comes
    // first, yet the storage sees no request. The host is compared as written, so localhost is
    // refused although it reaches the same server.
    const Case cases[] = {
        {"a URL outside the storage among good ones",
         {upload_url("a"), storage.url("/storage/v1/object/sign/study-sources/a"), upload_url("c")},
         "Storage URL is not for this Quorindel project."},
        {"a URL on another host", {"https://localhost:" + std::to_string(storage.port()) + kUploadPrefix + "a"},
         "Storage URL is not for this Quorindel project."},
        {"a relative URL", {kUploadPrefix + "a"}, "Invalid storage URL."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of("cloud_upload_signed", {{"bookId", book}, {"signedUrls", c.urls}}), c.answer) << c.what;
        EXPECT_TRUE(storage.requests().empty()) << c.what;
    }

    // The storage refuses with a reason, partly not UTF-8.
    storage.answer(kUploadPrefix + "refused", {403, "signature expired \xff"});
    EXPECT_EQ(error_of("cloud_upload_signed", {{"bookId", book}, {"signedUrl", upload_url("refused")}}),
              "Book upload failed (HTTP 403): signature expired \xEF\xBF\xBD");
    // One refused part fails the call while the others are still sending.
    const std::int64_t large = import(pattern(6 * kMiB, 11), "large.pdf");
    storage.answer(kUploadPrefix + "mid", {403, "no"});
    EXPECT_EQ(error_of("cloud_upload_signed",
                       {{"bookId", large}, {"signedUrls", {upload_url("a"), upload_url("mid"), upload_url("c")}}}),
              "Book upload failed (HTTP 403): no");
    // A redirect counts as a failure and is not followed, so the book's bytes go nowhere but to
    // the URL that was checked. With an empty body the reason after the colon is empty.
    storage.answer(kUploadPrefix + "moved", {307, ""});
    EXPECT_EQ(error_of("cloud_upload_signed", {{"bookId", book}, {"signedUrl", upload_url("moved")}}),
              "Book upload failed (HTTP 307): ");
    // The refused uploads above did reach the storage; clearing them makes the later check for no
    // requests meaningful.
    storage.clear_requests();

    // The file changed or went away after import: nothing is sent.
    std::ofstream(source, std::ios::binary | std::ios::app) << "!";
    EXPECT_EQ(error_of("cloud_upload_signed", {{"bookId", book}, {"signedUrl", upload_url("a")}}),
              "The original book file has changed since import.");
    fs::remove(source);
    EXPECT_EQ(error_of("cloud_upload_signed", {{"bookId", book}, {"signedUrl", upload_url("a")}}),
              "The original book file is unavailable on this device.");
    EXPECT_TRUE(storage.requests().empty());
    // Only the start is compared, because the rest is the operating system's own text.
    EXPECT_EQ(error_of("cloud_prepare_upload", {{"bookId", book}}).rfind("Could not inspect book file: ", 0), 0u);

    // Makes taking the library lock fail. The book's file is already gone at this point, so the
    // answer also shows that the lock is tried before the file is inspected.
    session->poisoned = true;
    EXPECT_EQ(error_of("cloud_prepare_upload", {{"bookId", book}}), "Library lock failed");
    session->poisoned = false;
}

TEST_F(CloudTransfer, DownloadFailuresAndProgress) {
    const std::string bytes = pattern(3 * kMiB + 1000, 3);
    const std::string fingerprint = common::sha256_hex(bytes);
    const Json snapshot = snapshot_of(fingerprint, {{{"ordinal", 1}, {"text", "p"}}});
    storage.put_object(kDownloadPrefix + "whole", bytes);
    // Cut unevenly at byte 600,000: a download joins whatever the URLs deliver and does not expect
    // the even split that uploads use.
    storage.put_object(kDownloadPrefix + "first", bytes.substr(0, 600000));
    storage.put_object(kDownloadPrefix + "second", bytes.substr(600000));

    // Without a session the whole file arrives, then the command refuses.
    EXPECT_EQ(error_of("cloud_download_signed", {{"snapshot", snapshot}, {"signedUrl", download_url("whole")}}),
              "Start the runtime first.");
    // The request shows that the bytes were fetched before the session was looked for; the missing
    // folder below shows that nothing was saved.
    ASSERT_EQ(storage.requests().size(), 1u);
    EXPECT_EQ(app.progress().back(),
              (Json{{"hash", fingerprint}, {"direction", "download"}, {"transferred", bytes.size()}, {"total", bytes.size()}}));
    EXPECT_FALSE(fs::exists(dir.path() / "downloaded_sources"));

    start();
    struct Case {
        const char* what;
        Json args;
        std::string answer;
    };
    // Each case supplies its URL arguments, and the loop adds the same snapshot. The last one uses
    // port 1, where no server is expected, so the connection itself fails and there is no HTTP
    // status to report.
    const Case cases[] = {
        {"a missing part", {{"signedUrls", {download_url("first"), download_url("missing")}}}, "Book download failed (HTTP 404)."},
        {"no URL", {{"signedUrls", Json::array()}, {"signedUrl", nullptr}}, "No download URL provided."},
        {"an upload URL", {{"signedUrl", upload_url("whole")}}, "Storage URL is not for this Quorindel project."},
        {"no server", {{"signedUrl", "https://127.0.0.1:1" + kDownloadPrefix + "x"}},
         "Book download failed. Please check your connection."},
    };
    for (const auto& c : cases) {
        Json args = c.args;
        args["snapshot"] = snapshot;
        EXPECT_EQ(error_of("cloud_download_signed", args), c.answer) << c.what;
    }
    // A fingerprint of the right length that the bytes do not hash to.
    Json wrong = snapshot_of(std::string(64, 'a'), snapshot["pages"]);
    EXPECT_EQ(error_of("cloud_download_signed", {{"snapshot", wrong}, {"signedUrl", download_url("whole")}}),
              "Downloaded book failed its integrity check.");
    // The right hash in capitals is refused as well: fingerprints are compared as text, in
    // lowercase.
    Json upper = snapshot_of(common::sha256_hex(bytes), snapshot["pages"]);
    for (auto& c : upper["source_sha256"].get_ref<std::string&>()) c = static_cast<char>(std::toupper(c));
    EXPECT_EQ(error_of("cloud_download_signed", {{"snapshot", upper}, {"signedUrl", download_url("whole")}}),
              "Downloaded book failed its integrity check.");
    // The fingerprint matches here, so the refusal comes from the format alone.
    Json markdown = snapshot_of(fingerprint, snapshot["pages"], "md");
    EXPECT_EQ(error_of("cloud_download_signed", {{"snapshot", markdown}, {"signedUrl", download_url("whole")}}),
              "Unsupported document format.");

    // One URL without a size: events carry the declared length.
    app.clear();
    ASSERT_TRUE(call("cloud_download_signed", {{"snapshot", snapshot}, {"signedUrl", download_url("whole")}}).is_number());
    auto events = app.progress();
    ASSERT_GE(events.size(), 3u);
    // The last event is left out of the loop and checked on its own.
    for (std::size_t i = 0; i + 1 < events.size(); ++i) EXPECT_EQ(events[i]["total"], bytes.size());
    EXPECT_EQ(events.back()["transferred"], bytes.size());

    // Several URLs without a size: 0 until the final event.
    app.clear();
    ASSERT_TRUE(call("cloud_download_signed",
                     {{"snapshot", snapshot}, {"signedUrls", {download_url("first"), download_url("second")}}})
                    .is_number());
    events = app.progress();
    // At least three events are needed so that some come before the final one, where the total is
    // still unknown.
    ASSERT_GE(events.size(), 3u);
    for (std::size_t i = 0; i + 1 < events.size(); ++i) EXPECT_EQ(events[i]["total"], 0);
    EXPECT_EQ(events.back()["total"], bytes.size());

    // A size larger than what arrives stays the total.
    app.clear();
    ASSERT_TRUE(call("cloud_download_signed",
                     {{"snapshot", snapshot}, {"signedUrl", download_url("whole")}, {"expectedTotal", 5 * kMiB}})
                    .is_number());
    // 3,146,728 bytes arrive against a stated 5,242,880, so the final event stays below its total
    // although the download succeeded.
    EXPECT_EQ(app.progress().back(), (Json{{"hash", fingerprint}, {"direction", "download"},
                                           {"transferred", bytes.size()}, {"total", 5 * kMiB}}));
}

// The save at the end of a download, on text books whose pages are known.
class SavedDownload : public CloudTransfer {
protected:
    // Text documents are cut into pages of 400 words.
    std::string text_of_pages(int pages, int tag = 0) {
        // The tag is part of each word, so texts of equal length with different tags have
        // different fingerprints.
        std::string text;
        for (int i = 0; i < pages * 400; ++i) text += fmt::format("w{}t{} ", i, tag);
        return text;
    }
    std::vector<std::string> stored_pages(std::int64_t book) {
        // Reads through a connection of its own, because save() writes to the database path and
        // not through the session.
        auto library = store::Store::open_connection(database);
        auto snapshot = library.value().export_sync_book(book);
        std::vector<std::string> texts;
        for (const auto& page : snapshot.value().pages) texts.push_back(page.text);
        return texts;
    }
    std::vector<std::string> document_pages(const std::string& bytes) {
        // Uses the program's own loader, so the expected pages follow its page cutting instead of
        // repeating that rule here.
        auto document = commands::load_document(dir.write("doc.txt", bytes));
        std::vector<std::string> texts;
        for (const auto& page : document.value().pages) texts.push_back(page.text);
        return texts;
    }
    static Json pages_numbered(std::vector<int> ordinals) {
        Json pages = Json::array();
        // The "own" texts cannot occur in the generated document, so a stored page shows whether
        // it came from the snapshot or from the file.
        for (int n : ordinals) pages.push_back({{"ordinal", n}, {"text", "own " + std::to_string(n)}});
        return pages;
    }
    // Calls the save directly, without a transfer. The fingerprint is computed from the same
    // bytes, so the pages alone decide the outcome. `expected` is the page count the book should
    // have, if known.
    common::Result<std::int64_t> save(const std::string& bytes, const Json& pages, std::optional<std::uint64_t> expected) {
        auto snapshot = commands::sync_book_from_json(snapshot_of(common::sha256_hex(bytes), pages, "txt"));
        EXPECT_TRUE(snapshot);
        return commands::save_downloaded_source(*snapshot, bytes, database, expected);
    }
};

TEST_F(SavedDownload, PagesAreRepairedFromTheFileWhenTheSnapshotLacksThem) {
    start();
    struct Case {
        const char* what;
        int document_pages;
        std::vector<int> ordinals;
        std::optional<std::uint64_t> expected;
        bool takes_document;
    };
    // The document's pages are taken when the snapshot has none, when its numbers do not run 1, 2,
    // 3 without a gap, or when it has fewer than expected. More pages than expected are kept.
    // Pages 1 and 2 of a three-page file are kept too: without an expected count nothing shows
    // that one is absent.
    const Case cases[] = {
        {"pages 1, 2 and 4 of a three-page book", 3, {1, 2, 4}, std::nullopt, true},
        {"no pages", 2, {}, std::nullopt, true},
        {"five pages where seven are expected", 7, {1, 2, 3, 4, 5}, 7, true},
        {"five pages where three are expected", 3, {1, 2, 3, 4, 5}, 3, false},
        {"pages in order", 3, {1, 2}, std::nullopt, false},
    };
    int round = 0;
    for (const auto& c : cases) {
        // A new tag for each round gives each case its own fingerprint, so a save never meets the
        // book of an earlier case.
        const std::string bytes = text_of_pages(c.document_pages, ++round);
        auto id = save(bytes, pages_numbered(c.ordinals), c.expected);
        ASSERT_TRUE(id) << c.what << ": " << id.error().display();
        std::vector<std::string> own;
        for (int n : c.ordinals) own.push_back("own " + std::to_string(n));
        EXPECT_EQ(stored_pages(*id), c.takes_document ? document_pages(bytes) : own) << c.what;
        // Confirms that the generated text really has the page count the case is built on.
        EXPECT_EQ(document_pages(bytes).size(), static_cast<std::size_t>(c.document_pages)) << c.what;
    }
}

TEST_F(SavedDownload, TheSourceCopyIsKeptOrMended) {
    start();
    const std::string bytes = text_of_pages(1);
    const std::string fingerprint = common::sha256_hex(bytes);
    const fs::path copy = dir.path() / "downloaded_sources" / (fingerprint + ".txt");
    ASSERT_TRUE(save(bytes, pages_numbered({1}), std::nullopt));
    EXPECT_EQ(read_bytes(copy), bytes);
    // The inode identifies the file itself. If the second save wrote a new file and renamed it
    // into place, the number would change even with equal content.
    struct stat before {};
    ASSERT_EQ(::stat(copy.c_str(), &before), 0);
    ASSERT_TRUE(save(bytes, pages_numbered({1}), std::nullopt));
    struct stat after {};
    ASSERT_EQ(::stat(copy.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);

    // A damaged copy is replaced by the verified bytes.
    std::ofstream(copy, std::ios::binary | std::ios::trunc) << "damaged";
    // The name still carries the right fingerprint, so the damage can be found only by looking at
    // the content of the copy.
    auto id = save(bytes, pages_numbered({1}), std::nullopt);
    ASSERT_TRUE(id) << id.error().display();
    EXPECT_EQ(read_bytes(copy), bytes);
    // Replacing the copy must leave no temporary file behind in the folder.
    for (const auto& entry : fs::directory_iterator(copy.parent_path()))
        EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();

    // The bytes match the fingerprint and txt is an accepted format, so the library path is the
    // one thing left to refuse the save.
    EXPECT_EQ(commands::save_downloaded_source(store::SyncBook{fingerprint, "T", "C", "txt"}, bytes, "", std::nullopt)
                  .error()
                  .message(),
              "Library path is unavailable.");
}

}  // namespace cloud_transfer_test
