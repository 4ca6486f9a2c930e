// What killed or failed jobs leave behind, and what the next start does with
// it: planted leftovers in "downloaded_sources", a copy that fails on a file
// size limit (as on a full disk), and a recognition run whose process is
// killed with SIGKILL while tesseract reads its page, then resumed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "commands/import/document_import.h"
#include "commands/import/import_recognition.h"
#include "commands/library/library_copy.h"
#include "commands/library/library_leftovers.h"
#include "common/sha256.h"
#include "fixtures/child_role.h"
#include "import_fixture.h"
#include "ingest/tests/scan_pdf.h"
#include "ingest/tests/text_pdf.h"
#include "store/setting_keys.h"

namespace leftovers_and_resume_test {

namespace fs = std::filesystem;
namespace key = store::setting_key;
using namespace std::chrono_literals;

// The children of these tests: this program again, each in a role.

// Recognises the book as an import would, then ends: args database, PDF, book.
[[maybe_unused]] const bool recognition_role = test_support::add_child_role("recognise", [](const auto& args) {
    EventLog app;
    auto tutor = std::make_shared<llm::Client>(llm::Config{.base_url = "http://127.0.0.1:9", .api_key = "none"});
    auto narration =
        std::make_shared<runtime::narration::Narration>(nullptr, nullptr, tutor, fs::path(args.at(0)).parent_path() / "audio");
    commands::import_ocr_task(&app, args.at(0), args.at(1), narration, std::stoll(args.at(2)));
    return 0;
});

// Imports a document with files limited to `limit` bytes, as on a full disk,
// and writes "(imported)" or the import's error to its first descriptor:
// args database, document, limit.
[[maybe_unused]] const bool full_disk_role = test_support::add_child_role("import-on-a-full-disk", [](const auto& args) {
    LibrarySession own(args.at(0));  // a connection of this process's own
    std::signal(SIGXFSZ, SIG_IGN);
    const rlim_t bytes = std::stoull(args.at(2));
    const rlimit limit{bytes, bytes};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto imported = commands::import_document_blocking(args.at(1), args.at(0), *own.shared_library());
    return test_support::write_all(test_support::child_fd(0), imported ? "(imported)" : imported.error().shown()) ? 0 : 1;
});

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code missing;
    for (const auto& entry : fs::directory_iterator(folder, missing)) names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

// Page image folders in `temp`, and whether any holds an image yet.
std::vector<fs::path> image_folders(const fs::path& temp, bool with_image) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(temp, ec)) {
        if (!entry.path().filename().string().starts_with("quorindel-ocr-")) continue;
        bool image = false;
        for (const auto& inner : fs::directory_iterator(entry.path(), ec))
            image = image || inner.path().extension() == ".png";
        if (!with_image || image) found.push_back(entry.path());
    }
    return found;
}

class Leftovers : public ImportTest {
protected:
    fs::path sources = dir.path() / "downloaded_sources";

    fs::path plant(const std::string& name, const std::string& bytes = "leftover bytes") {
        fs::create_directories(sources);
        std::ofstream(sources / name, std::ios::binary) << bytes;
        return sources / name;
    }
};

TEST_F(Leftovers, OnlyUnownedTemporaryFilesAndCopiesWithoutABookGo) {
    const std::string used = common::sha256_hex("used");
    const std::string orphan = common::sha256_hex("orphan");
    const std::string claimed = common::sha256_hex("claimed");
    const fs::path used_copy = plant(used + ".pdf");
    ASSERT_TRUE(store().import_book("Used", used_copy.string(), "pdf", {"A page of text."}, {}));
    plant(orphan + ".pdf");  // an import that could not store its book
    plant(claimed + ".txt");
    const pid_t ended = test_support::ended_process();
    plant(fmt::format(".{}.{}.1765000000000000000.tmp", orphan, ended));  // a copy being written when killed
    plant(fmt::format(".{}.{}.1765000000000000001.tmp", claimed, ::getpid()));
    plant(fmt::format(".{}.1.1765000000000000002.tmp", claimed));  // a running process's
    const fs::path old_running = plant(fmt::format(".{}.1.1765000000000000003.tmp", used));
    fs::last_write_time(old_running, fs::file_time_type::clock::now() - 25h);
    plant("notes.txt");
    plant(orphan + ".PDF");
    plant(fmt::format(".{}.x.1.tmp", orphan));

    const commands::LibraryCopyClaim claim(claimed);
    EXPECT_EQ(commands::remove_library_leftovers(dir.path(), store()), 3u);
    std::vector<std::string> kept = {fmt::format(".{}.x.1.tmp", orphan),
                                     fmt::format(".{}.1.1765000000000000002.tmp", claimed),
                                     fmt::format(".{}.{}.1765000000000000001.tmp", claimed, ::getpid()),
                                     claimed + ".txt", used + ".pdf", orphan + ".PDF", "notes.txt"};
    std::ranges::sort(kept);
    EXPECT_EQ(names_in(sources), kept);
}

TEST_F(Leftovers, ACopyThatRunsOutOfRoomNamesNoTemporaryFile) {
    const fs::path notes = dir.write("notes.md", std::string(300 * 1024, 'a') + " Stars are suns far away.");
    test_support::Pipe reply;
    test_support::RoleProcess child("import-on-a-full-disk", {database.string(), notes.string(), std::to_string(64 * 1024)},
                                    {reply.write});
    const std::string text = reply.read_all();
    const int status = child.wait();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(text,
              "Import failed: The library could not keep a copy of the document. Free some disk space or check that "
              "the library folder can be written, then import it again.");
    EXPECT_TRUE(names_in(sources).empty());
}

// The book's scanned pages, 1-based.
constexpr std::array<std::int64_t, 2> kScanned = {2, 3};

TEST_F(Leftovers, RecognitionKilledMidPageResumesAtTheNextStartAndItsImageGoes) {
    const fs::path text = dir.path() / "text.pdf";
    const fs::path scan = dir.path() / "scan.pdf";
    ingest_test::write_text_pdf(text, {ingest_test::TextPage{{"The first page has a text layer of its own words."}}});
    ingest_test::write_scan_pdf(scan, "Plants make their food\nfrom sunlight and water.");
    fs::path built = text;
    for (std::size_t page = 1; page <= kScanned.size(); ++page) {
        const fs::path next = dir.path() / fmt::format("built-{}.pdf", page);
        ingest_test::insert_pages(built, scan, page, next);
        built = next;
    }
    auto imported = commands::import_document_blocking(built, database, *session->shared_library());
    ASSERT_TRUE(imported && imported->ocr_source) << (imported ? "no recognition" : imported.error().display());
    const std::int64_t book = imported->book_id;

    // The first run, in a process of its own with a private temporary folder.
    const fs::path temp = dir.path() / "tmp";
    fs::create_directories(temp);
    test_support::RoleProcess child("recognise", {database.string(), imported->ocr_source->string(), std::to_string(book)},
                                    {}, {{"TMPDIR", temp.string()}});
    // Killed once the first page's image is written, while tesseract reads it.
    const auto limit = std::chrono::steady_clock::now() + 120s;
    while (image_folders(temp, true).empty() && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(2ms);
    child.kill();
    const int status = child.wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before it was killed";
    ASSERT_EQ(image_folders(temp, true).size(), 1u);
    EXPECT_EQ(setting(key::ocr_resume_pending_v1(book)), "1");
    const std::int64_t last_page = store().pages_in_range(book, kScanned.back(), kScanned.back()).value().at(0).id;
    EXPECT_EQ(setting(key::vision_ocr_updated_v1(last_page)), std::nullopt);

    // The next start, with the same temporary folder.
    const char* old = std::getenv("TMPDIR");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("TMPDIR", temp.c_str(), 1);
    commands::resume_import_recognition(&app, database, narration);
    if (saved) ::setenv("TMPDIR", saved->c_str(), 1);
    else ::unsetenv("TMPDIR");

    EXPECT_TRUE(image_folders(temp, false).empty()) << names_in(temp).front();
    for (std::int64_t ordinal : kScanned) {
        const store::PageRecord page = store().pages_in_range(book, ordinal, ordinal).value().at(0);
        EXPECT_EQ(page.text, "Plants make their food\nfrom sunlight and water.") << ordinal;
        EXPECT_EQ(setting(key::vision_ocr_updated_v1(page.id)), "1") << ordinal;
    }
    EXPECT_EQ(setting(key::ocr_resume_pending_v1(book)), "0");
    EXPECT_EQ(app.events().back(), (EventLog::Event{"book:ocr-ready", std::to_string(book)}));

    // A later start finds nothing waiting.
    auto library = store::Store::open_connection(database);
    ASSERT_TRUE(library);
    EXPECT_TRUE(commands::pending_recognitions(*library).empty());
}

}  // namespace leftovers_and_resume_test
