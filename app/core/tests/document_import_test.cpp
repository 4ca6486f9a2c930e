// `import_document` and the loader it shares, over a real library file:
// PDFs drawn at test time, text files in several encodings, the library copy
// and the reuse of a book found by its bytes' hash.
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>
#include <sqlite3.h>
#include <sys/stat.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include <fmt/ranges.h>

#include "commands/command_call.h"
#include "commands/import/document_import.h"
#include "commands/interview/document_text.h"
#include "common/sha256.h"
#include "common/text_case.h"
#include "import_fixture.h"
#include "ingest/tests/text_pdf.h"
#include "store/setting_keys.h"

namespace document_import_test {

namespace fs = std::filesystem;
namespace key = store::setting_key;
using commands::Json;
using ingest_test::TextPage;

const std::vector<TextPage> kPlantPages = {
    TextPage{{"Plants make their food from sunlight, water and the air around them.",
              "The roots take up water and the leaves breathe in the air of the day."}},
    TextPage{{"Leaves hold the green matter that catches the light of the sun.",
              "Without that light a plant grows pale and weak, and in the end it dies."}},
};

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The book's format column, which the store keeps to itself.
std::string book_format(const fs::path& database, std::int64_t book_id) {
    sqlite3* db = nullptr;
    std::string format = "(none)";
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT format FROM book WHERE id=?1", -1, &stmt, nullptr) == SQLITE_OK) {
            sqlite3_bind_int64(stmt, 1, book_id);
            if (sqlite3_step(stmt) == SQLITE_ROW) format = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return format;
}

// Names in "downloaded_sources", temporary files included.
std::vector<std::string> library_copies(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code missing;
    for (const auto& entry : fs::directory_iterator(folder / "downloaded_sources", missing))
        names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

class DocumentImport : public ImportTest {
protected:
    // What the page receives for an import of `path`.
    std::string page_answer(const fs::path& path) {
        return test_support::page_text(env, "import_document", Json{{"path", path.string()}},
                                       test_support::kRecognitionLimit);
    }
    std::string error_of(const fs::path& path) {
        Json reply = import(path);
        if (reply.is_string() && reply.get<std::string>().starts_with("error: ")) return reply.get<std::string>().substr(7);
        return "(ok " + reply.dump() + ")";
    }
    std::int64_t imported(const fs::path& path) {
        Json reply = import(path);
        EXPECT_TRUE(reply.is_number_integer()) << reply.dump();
        return reply.is_number_integer() ? reply.get<std::int64_t>() : 0;
    }
    commands::ImportOutcome import_blocking(const fs::path& path) {
        auto outcome = commands::import_document_blocking(path, database, *session->shared_library());
        EXPECT_TRUE(outcome) << outcome.error().display();
        return outcome.value_or(commands::ImportOutcome{});
    }
};

TEST_F(DocumentImport, TextPdfImportedTwiceIsOneBookAndTheSecondTimeWritesNothing) {
    const fs::path pdf = dir.path() / "Plants.pdf";
    ingest_test::write_text_pdf(pdf, kPlantPages);
    const std::string hash = common::sha256_hex(read_bytes(pdf));
    const fs::path copy = dir.path() / "downloaded_sources" / (hash + ".pdf");

    // A text layer on every page: nothing to recognise.
    const commands::ImportOutcome first = import_blocking(pdf);
    EXPECT_EQ(first.ocr_source, std::nullopt);
    EXPECT_EQ(library_copies(dir.path()), std::vector<std::string>{hash + ".pdf"});
    EXPECT_EQ(read_bytes(copy), read_bytes(pdf));
    auto book = store().book(first.book_id).value();
    ASSERT_TRUE(book);
    EXPECT_EQ(book->title, "Plants");
    EXPECT_EQ(book->source_path, copy.string());
    EXPECT_EQ(book_format(database, first.book_id), "pdf");
    EXPECT_EQ(setting(key::book_source_language(first.book_id)), "eng");
    EXPECT_EQ(setting(key::ai_outline_pending_v1(first.book_id)), first.outline_pending ? "1" : "0");

    // The second import finds the book by its bytes and touches nothing;
    // recognition starts again on the stored copy, under any name and case.
    ASSERT_TRUE(store().set_setting(key::book_source_language(first.book_id), "kept"));
    const auto copy_time = fs::last_write_time(copy);
    fs::copy_file(pdf, dir.path() / "Lecture.PDF");
    for (const fs::path& again : {pdf, dir.path() / "Lecture.PDF"}) {
        const commands::ImportOutcome second = import_blocking(again);
        EXPECT_EQ(second.book_id, first.book_id);
        EXPECT_EQ(second.ocr_source, copy);
        EXPECT_EQ(second.outline_pending, first.outline_pending);
    }
    EXPECT_EQ(setting(key::book_source_language(first.book_id)), "kept");
    EXPECT_EQ(fs::last_write_time(copy), copy_time);
    EXPECT_EQ(library_copies(dir.path()), std::vector<std::string>{hash + ".pdf"});

    // The same bytes as a text file are the same book, without recognition.
    fs::copy_file(pdf, dir.path() / "plants.txt");
    const commands::ImportOutcome as_text = import_blocking(dir.path() / "plants.txt");
    EXPECT_EQ(as_text.book_id, first.book_id);
    EXPECT_EQ(as_text.ocr_source, std::nullopt);

    // Through the command: the same id.
    EXPECT_EQ(imported(pdf), first.book_id);
}

TEST_F(DocumentImport, TextDocumentsBecomeTxtBooksWhoseCopiesKeepTheirExtension) {
    const std::string notes = "Rivers carry water from the hills down to the sea, and the sea gives it back as rain.";
    std::string utf16 = "\xFF\xFE";
    for (char c : notes) utf16 += std::string{c, '\0'};
    struct Case {
        std::string name;
        std::string bytes;
        std::string copy_extension;
        std::string first_page;
    };
    const Case cases[] = {
        {"Notes.MD", "# Rivers\n\n" + notes, "md", "# Rivers " + notes},
        {"a.markdown", "Markdown: " + notes, "markdown", "Markdown: " + notes},
        {"little-endian.txt", utf16, "txt", notes},
        // Without a mark the same bytes are UTF-16 by their NUL bytes.
        {"no-mark.text", std::string("C\0a\0f\0\xE9\0 \0o\0r\0 \0t\0e\0a\0", 22), "text", "Caf\u00E9 or tea"},
        // A UTF-8 mark is no part of the text; bytes that are not UTF-8 are Latin-1.
        {"marked.md", "\xEF\xBB\xBF" + notes, "md", notes},
        {"latin-1.txt", "Caf\xE9 na\xEFve, fa\xE7" "ade and \xC6r\xF8", "txt",
         "Caf\u00E9 na\u00EFve, fa\u00E7ade and \u00C6r\u00F8"},
        // An odd number of UTF-16 bytes loses the last one.
        {"odd.txt", utf16 + "!", "txt", notes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir.write(c.name, c.bytes);
        const commands::ImportOutcome outcome = import_blocking(file);
        EXPECT_FALSE(outcome.outline_pending);
        EXPECT_EQ(outcome.ocr_source, std::nullopt);
        auto book = store().book(outcome.book_id).value();
        ASSERT_TRUE(book);
        EXPECT_EQ(fs::path(book->source_path).filename().string(),
                  common::sha256_hex(c.bytes) + "." + c.copy_extension);
        EXPECT_EQ(book_format(database, outcome.book_id), "txt");
        EXPECT_EQ(setting(key::ai_outline_pending_v1(outcome.book_id)), "0");
        auto pages = store().pages(outcome.book_id).value();
        ASSERT_FALSE(pages.empty());
        EXPECT_TRUE(pages.front().text.starts_with(c.first_page)) << pages.front().text;
    }
}

// What the page is told of a refused file is the learner's message alone;
// the path and the system's or the PDF readers' words stay in the error's
// causes, which go to the error stream.
TEST_F(DocumentImport, EveryRefusalIsToldInTheLearnersWordsAndLeavesTheLibraryAsItWas) {
    const std::string unsupported = "Import failed: Unsupported file type. Choose a PDF, TXT, or Markdown (MD) file.";
    const std::string not_a_document =
        "Import failed: This file is not a PDF or a text file. Choose a PDF, TXT, or Markdown (MD) file.";
    const std::string damaged = "Import failed: This PDF is damaged and cannot be read. Try another copy of it.";
    const std::string nowhere =
        "Import failed: The file is a link that leads nowhere. Choose the file it stood for instead.";

    const fs::path fifo = dir.path() / "pipe.txt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(dir.path() / "folder.pdf");
    fs::create_symlink(dir.path() / "moved-away.pdf", dir.path() / "link.pdf");
    fs::create_symlink(dir.path() / "loop-b.pdf", dir.path() / "loop-a.pdf");
    fs::create_symlink(dir.path() / "loop-a.pdf", dir.path() / "loop-b.pdf");
    const fs::path plants = dir.path() / "plants-source.pdf";
    ingest_test::write_text_pdf(plants, kPlantPages);
    const std::string whole = read_bytes(plants);
    const fs::path locked = dir.path() / "locked.pdf";
    {
        QPDF in;
        in.processFile(plants.c_str());
        QPDFWriter out(in, locked.c_str());
        out.setR6EncryptionParameters("user secret", "owner secret", true, true, true, true, true, true,
                                      qpdf_r3p_full, true);
        out.write();
    }
    struct Case {
        fs::path path;
        std::string error;
    };
    const Case cases[] = {
        {dir.write("report.docx", "PK\x03\x04 a word document"), unsupported},
        {dir.write("README", "no extension at all"), unsupported},
        {dir.write("empty.md", " \n\t "), "Import failed: The text file is empty."},
        {dir.path() / "missing.pdf",
         "Import failed: The file is gone: it was moved, renamed or deleted. Choose it again where it is now."},
        {dir.path() / "link.pdf", nowhere},
        {dir.path() / "loop-a.pdf", nowhere},
        // Nothing but a regular file is read: a pipe would wait for a writer.
        {fifo, not_a_document},
        {dir.path() / "folder.pdf", not_a_document},
        {dir.write("picture.pdf", "GIF89a\x01\x00\x01\x00 a picture named as a PDF"), not_a_document},
        {dir.write("broken.pdf", "%PDF-1.4 this is not a PDF"), damaged},
        // Cut before its cross-reference table and trailer.
        {dir.write("cut.pdf", whole.substr(0, whole.find("xref"))), damaged},
        {locked,
         "Import failed: This PDF is locked with a password. Save a copy without the password and import that."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.filename().string());
        EXPECT_EQ(page_answer(c.path), Json({{"err", c.error}}).dump());
        auto refused = commands::import_document_blocking(c.path, database, *session->shared_library());
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().shown(), c.error);
        // The error stream names the file.
        EXPECT_NE(refused.error().display().find(c.path.string()), std::string::npos) << refused.error().display();
    }
    EXPECT_TRUE(store().books().value().empty());
    EXPECT_TRUE(library_copies(dir.path()).empty());
    EXPECT_EQ(commands::load_document(fifo).error().display(), "reading file " + fifo.string() + ": Not a regular file");
}

// The chosen file is opened once, by the read whose bytes are hashed,
// parsed and copied: a file that goes or changes after it was read cannot
// change the book or make its stored hash describe other bytes.
TEST_F(DocumentImport, TheChosenFileIsOpenedOnceAndItsBytesAreTheBook) {
    const fs::path pdf = dir.path() / "Plants.pdf";
    ingest_test::write_text_pdf(pdf, kPlantPages);
    const fs::path notes = dir.write("notes.md", "Stars are suns so far away that they look like points of light.");
    for (const fs::path& file : {pdf, notes}) {
        SCOPED_TRACE(file.filename().string());
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, file.c_str(), IN_OPEN), 0);
        const commands::ImportOutcome outcome = import_blocking(file);
        int opens = 0;
        alignas(inotify_event) char events[4096];
        for (ssize_t got; (got = ::read(watch, events, sizeof events)) > 0;) {
            for (char* at = events; at < events + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                opens += (event->mask & IN_OPEN) ? 1 : 0;
                at += sizeof(inotify_event) + event->len;
            }
        }
        ::close(watch);
        EXPECT_EQ(opens, 1);
        auto book = store().book(outcome.book_id).value();
        ASSERT_TRUE(book);
        EXPECT_EQ(read_bytes(book->source_path), read_bytes(file));
        EXPECT_EQ(book->source_sha256, common::sha256_hex(read_bytes(file)));
    }
}

// Cancel stops an import wherever it is: before the book is stored the
// import ends with "Import cancelled.", its copy goes and the library is as
// it was; a Cancel that comes after the book was stored changes nothing.
TEST_F(DocumentImport, ACancelledImportLeavesTheLibraryAsItWas) {
    std::atomic<bool> stop{true};
    const fs::path first = dir.path() / "cancelled.pdf";
    ingest_test::write_text_pdf(first, kPlantPages);
    auto cancelled =
        commands::import_document_blocking(first, database, *session->shared_library(), {.stop = &stop});
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().shown(), "Import cancelled.");
    EXPECT_TRUE(store().books().value().empty());
    EXPECT_TRUE(library_copies(dir.path()).empty());

    // Stopped from another thread at points all along the import: a text
    // file and a longer PDF, each with bytes of its own.
    std::vector<TextPage> long_book;
    for (int page = 1; page <= 120; ++page)
        long_book.push_back(TextPage{{fmt::format("Page {} tells how rivers carry water back to the sea.", page),
                                      "Their banks hold fine sand, and fish swim up against the stream."}});
    std::string long_text;
    for (int i = 0; i < 200000; ++i) long_text += "river ";
    int imported_anyway = 0;
    for (int delay_ms : {1, 3, 10, 30, 100, 300, 1000}) {
        for (bool pdf : {true, false}) {
            SCOPED_TRACE(fmt::format("{} stopped after {} ms", pdf ? "PDF" : "text", delay_ms));
            const fs::path file = dir.path() / fmt::format("book-{}.{}", delay_ms, pdf ? "pdf" : "txt");
            if (pdf) {
                long_book.front().lines.front() = fmt::format("Chapter {}", delay_ms);
                ingest_test::write_text_pdf(file, long_book);
            } else {
                dir.write(file.filename().string(), fmt::format("Chapter {} ", delay_ms) + long_text);
            }
            const std::string hash = common::sha256_hex(read_bytes(file));
            const std::size_t books_before = store().books().value().size();
            stop = false;
            std::thread canceller([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
                stop = true;
            });
            auto outcome =
                commands::import_document_blocking(file, database, *session->shared_library(), {.stop = &stop});
            canceller.join();
            const std::vector<std::string> copies = library_copies(dir.path());
            const bool copy_kept = std::ranges::any_of(copies, [&](const std::string& name) {
                return name.starts_with(hash) || name.starts_with("." + hash);
            });
            if (outcome) {
                ++imported_anyway;
                EXPECT_EQ(store().books().value().size(), books_before + 1);
                EXPECT_TRUE(copy_kept);
            } else {
                EXPECT_EQ(outcome.error().shown(), "Import cancelled.");
                EXPECT_EQ(store().books().value().size(), books_before);
                EXPECT_FALSE(copy_kept) << fmt::format("{}", fmt::join(copies, " "));
            }
        }
    }
    // The shortest delays stop the imports before their books are stored.
    EXPECT_LT(imported_anyway, 14);
}

// The page names its import; a Cancel for that name may reach the core
// before the import does.
TEST_F(DocumentImport, CancelImportStopsTheImportOfTheSameId) {
    const fs::path notes =
        dir.write("notes.md", "Clouds form when warm air rises and cools down high above the ground.");
    EXPECT_EQ(call("cancel_import", {{"importId", "page-import-1"}}), Json(nullptr));
    EXPECT_EQ(call("import_document", {{"path", notes.string()}, {"importId", "page-import-1"}}),
              Json("error: Import cancelled."));
    EXPECT_TRUE(store().books().value().empty());
    EXPECT_TRUE(library_copies(dir.path()).empty());
    // Another id, or none, imports.
    EXPECT_TRUE(call("import_document", {{"path", notes.string()}, {"importId", "page-import-2"}}).is_number_integer());
}

// The system reads a path only up to its first NUL: "secret-key\0.txt" would
// pass the type check as a text file and open "secret-key".
TEST_F(DocumentImport, APathTheSystemWouldCutShortIsRefusedByEveryCommandThatTakesAPath) {
    fs::create_directory(dir.path() / "notes");
    const fs::path secret = dir.write("notes/secret-key", "-----BEGIN PRIVATE KEY----- not for the shelf");
    const fs::path good = dir.write("good.txt", "Rain falls when the drops in a cloud grow too heavy to float.");
    const std::string cut_short[] = {secret.string() + std::string("\0.txt", 5), good.string() + std::string("\0.pdf", 5)};

    std::vector<std::string> takes_a_path;
    for (const auto& spec : commands::command_table()) {
        for (const auto& arg : spec.args) {
            if (common::ascii_lower(arg.key).find("path") != std::string::npos) {
                EXPECT_EQ(arg.kind, commands::ArgKind::Path) << spec.name << " " << arg.key;
            }
            if (arg.kind == commands::ArgKind::Path) takes_a_path.emplace_back(spec.name);
        }
    }
    EXPECT_EQ(takes_a_path, (std::vector<std::string>{"extract_document_text", "import_document"}));

    for (const std::string& command : takes_a_path) {
        for (const std::string& path : cut_short) {
            std::string shown = path.substr(0, path.find('\0')) + "\\u0000" + path.substr(path.find('\0') + 1);
            EXPECT_EQ(call(command, {{"path", path}}),
                      Json("error: invalid args `path` for command `" + command + "`: invalid value: string \"" + shown +
                           "\", expected a file path without a NUL character"))
                << command << " " << shown;
        }
    }
    EXPECT_TRUE(store().books().value().empty());
    EXPECT_TRUE(library_copies(dir.path()).empty());
    // Without the NUL the same files are judged by their own names.
    EXPECT_EQ(call("extract_document_text", {{"path", good.string()}}),
              Json("Rain falls when the drops in a cloud grow too heavy to float."));
    EXPECT_EQ(call("extract_document_text", {{"path", secret.string()}}),
              Json("error: Could not read document: Unsupported file type. Choose a PDF, TXT, or Markdown (MD) file."));
}

TEST_F(DocumentImport, ABookThatCannotBeReusedIsImportedAgainUnderItsId) {
    const fs::path notes = dir.write("notes.txt", "Clouds form when warm air rises and cools down high above the ground.");
    const std::int64_t book = import_blocking(notes).book_id;
    const fs::path copy = store().book(book).value()->source_path;
    auto restore_text = [&] {
        auto page = store().pages(book).value().at(0);
        ASSERT_TRUE(store().update_page_text(page.id, "Clouds form when warm air rises and cools down."));
    };

    // A placeholder title, blank pages and a missing copy each lead to a full import.
    ASSERT_TRUE(store().rename_book(book, "Deleted book"));
    EXPECT_EQ(import_blocking(notes).book_id, book);
    EXPECT_EQ(store().book(book).value()->title, "notes");

    ASSERT_TRUE(store().update_page_text(store().pages(book).value().at(0).id, "  "));
    EXPECT_EQ(import_blocking(notes).book_id, book);
    EXPECT_EQ(store().pages(book).value().at(0).text,
              "Clouds form when warm air rises and cools down high above the ground.");

    restore_text();
    fs::remove(copy);
    EXPECT_EQ(import_blocking(notes).book_id, book);
    EXPECT_EQ(read_bytes(copy), read_bytes(notes));

    // A copy whose bytes no longer match its name is replaced, not kept.
    std::ofstream(copy, std::ios::trunc) << "damaged";
    EXPECT_EQ(import_blocking(notes).book_id, book);
    EXPECT_EQ(read_bytes(copy), read_bytes(notes));
    EXPECT_EQ(library_copies(dir.path()), std::vector<std::string>{copy.filename().string()});
}

TEST_F(DocumentImport, SessionAndLibraryFailures) {
    const fs::path notes = dir.write("notes.md", "Stars are suns so far away that they look like points of light.");
    session->poisoned = true;
    EXPECT_EQ(error_of(notes), "Import failed: library lock failed");
    session->poisoned = false;

    // A library folder whose name is not UTF-8 would be stored under another name.
    const fs::path odd_folder = dir.path() / "library\xFF";
    LibrarySession odd(odd_folder / "study.sqlite3");
    auto refused = commands::import_document_blocking(notes, odd_folder / "study.sqlite3", *odd.shared_library());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "Import failed: library path unavailable");
    EXPECT_FALSE(fs::exists(odd_folder / "downloaded_sources"));

    app_state.runtime.lock().session().reset();
    EXPECT_EQ(error_of(notes), "Start the runtime first.");
    EXPECT_EQ(error_of(dir.path() / "missing.pdf"), "Start the runtime first.");
}

}  // namespace document_import_test

namespace document_import_test {

// A shell whose main loop never runs what it is given, as while it shuts down.
class StoppedMainLoop : public TestApp {
public:
    void run_on_main(std::function<void()>) override {}
};

TEST(ChooseDocument, ADialogThatNeverRunsIsReportedAndNeedsNoSession) {
    AppState app_state;
    ModelsState models;
    StoppedMainLoop app;
    for (shell::App* shell : {static_cast<shell::App*>(&app), static_cast<shell::App*>(nullptr)}) {
        commands::Env env{shell, &app_state, &models};
        auto reply = test_support::command_reply(env, "choose_document", Json::object());
        ASSERT_TRUE(reply) << "not handled";
        ASSERT_FALSE(*reply);
        EXPECT_TRUE(reply->error().display().starts_with("File dialog cancelled or closed: "))
            << reply->error().display();
    }
}

}  // namespace document_import_test
