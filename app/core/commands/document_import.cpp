#include "commands/document_import.h"

#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <sqlite3.h>

#include "commands/document_text.h"
#include "commands/frame.h"
#include "commands/library_access.h"
#include "commands/library_copy.h"
#include "commands/regular_file.h"
#include "common/sha256.h"
#include "common/thread_group.h"
#include "common/unicode.h"
#include "ingest/document.h"
#include "ingest/language.h"
#include "ingest/pdf_title.h"
#include "store/setting_keys.h"
#include "store/store.h"

namespace commands {
namespace {

namespace fs = std::filesystem;
namespace key = store::setting_key;

constexpr std::string_view kDeletedBookTitle = "Deleted book";

std::unexpected<common::Error> import_failed(std::string_view text) {
    return common::fail(fmt::format("Import failed: {}", text));
}

std::unexpected<common::Error> import_failed(const common::Error& error) { return import_failed(error.display()); }

// The operating system's words at the end of the chain, without the
// temporary file's path that the outer messages name.
std::string root_message(const common::Error& error) {
    const common::Error* root = &error;
    while (root->cause() != nullptr) root = root->cause();
    return root->message();
}

std::string copy_not_kept(const common::Error& error) {
    return fmt::format("the library could not keep a copy of the document ({}). Free some disk space or check that "
                       "the library folder can be written, then import it again",
                       root_message(error));
}

bool disk_full(const common::Error& error) {
    for (const common::Error* link = &error; link != nullptr; link = link->cause())
        if ((link->code() & 0xff) == SQLITE_FULL) return true;
    return false;
}

std::string book_not_stored(const common::Error& error) {
    if (!disk_full(error)) return error.display();
    return fmt::format("{}. The disk is full, so the book could not be stored; free some disk space, then import it "
                       "again",
                       error.display());
}

common::Result<LibraryGuard> lock_for_import(SharedLibrary& library) {
    auto guard = library.lock();
    if (!guard) return import_failed("library lock failed");
    return guard;
}

// What the library holds for a known fingerprint, read under one lock.
struct KnownBook {
    std::int64_t id = 0;
    bool has_text = false;
    bool outline_pending = false;
    std::string title;
    std::string source_path;
};

common::Result<std::optional<KnownBook>> known_book(SharedLibrary& library, const std::string& hash) {
    QD_TRY_ASSIGN(LibraryGuard guard, lock_for_import(library));
    store::Store& store = guard.store();
    QD_TRY_ASSIGN(const std::optional<std::int64_t> id, library_result(store.book_id_by_source_hash(hash)));
    if (!id) return std::nullopt;
    QD_TRY_ASSIGN(const std::optional<store::BookRecord> book, library_result(store.book(*id)));
    if (!book) return std::nullopt;

    KnownBook known{.id = *id, .title = book->title, .source_path = book->source_path};
    if (auto pages = store.pages(*id)) {
        for (const auto& page : *pages)
            if (!common::trim_unicode_whitespace(page.text).empty()) known.has_text = true;
    }
    auto pending = store.setting(key::ai_outline_pending_v1(*id));
    known.outline_pending = pending && *pending == "1";
    return known;
}

// The stored book stands for these bytes when it has text, is no deleted
// placeholder and its stored file still holds exactly them.
bool reusable(const KnownBook& known, const std::string& hash) {
    if (!known.has_text || known.title == kDeletedBookTitle) return false;
    auto stored = read_regular_file(known.source_path);
    return stored && common::sha256_hex(*stored) == hash;
}

// Where the library keeps its copy of the file, its folder made. The copy's
// path is stored as text: a folder name that is not UTF-8 would be stored as
// another name.
common::Result<fs::path> copy_destination(const fs::path& database, const std::string& hash,
                                          const std::string& extension) {
    const std::optional<fs::path> folder = library_folder(database);
    if (!folder || !common::is_valid_utf8(folder->string())) return import_failed("library path unavailable");
    const fs::path sources = *folder / kDownloadedSources;
    std::error_code created;
    fs::create_directories(sources, created);
    if (created) return import_failed(io_error_to_string(created));
    return library_copy_path(sources, hash, extension);
}

// A PDF is named by the title it gives itself, when it has one that reads as
// a title; otherwise, like any document, by its file name.
common::Result<ingest::Document> load_for_import(const fs::path& path, const std::string& extension) {
    if (extension == "pdf")
        return ingest::Document::from_pdf_initial(path, ingest::pdf_document_title(path).value_or(document_title(path)));
    return load_document(path);
}

// The import already walked a PDF's fonts: a book set in a legacy Hindi
// font is Hindi whatever its glyph text reads as.
std::optional<std::string> source_language(const ingest::Document& document, const std::vector<std::string>& texts) {
    if (document.legacy_hindi_fonts) return "hin";
    return ingest::detect_document_language(texts);
}

}  // namespace

common::Result<ImportOutcome> import_document_blocking(const fs::path& path, const fs::path& database,
                                                       SharedLibrary& library) {
    const std::string extension = document_extension(path);
    const bool pdf = extension == "pdf";
    auto bytes = read_regular_file(path);
    if (!bytes) return import_failed(bytes.error().message());
    const std::string hash = common::sha256_hex(*bytes);
    const LibraryCopyClaim claim(hash);

    QD_TRY_ASSIGN(const std::optional<KnownBook> known, known_book(library, hash));
    if (known && reusable(*known, hash)) {
        return ImportOutcome{.book_id = known->id,
                             .outline_pending = known->outline_pending,
                             .ocr_source = pdf ? std::optional<fs::path>(known->source_path) : std::nullopt};
    }

    common::Result<ingest::Document> document = common::fail("not loaded");
    // A PDF's copy is written while the file is loaded: for a large book its
    // flush to disk takes a good part of the time the quick pass does. A
    // text file loads at once; its copy is written on this thread.
    const common::Result<fs::path> copy = copy_destination(database, hash, extension);
    std::error_code ignored;
    const bool copy_existed = copy && fs::exists(*copy, ignored);
    common::Status kept = common::fail("the copy was not written");
    {
        common::ThreadGroup writer;
        auto write = [&] { kept = ensure_library_copy(*copy, hash, *bytes); };
        if (copy && pdf && !writer.start("import-copy", write)) write();
        auto loaded = load_for_import(path, extension);
        writer.join_all();
        if (copy && loaded && !pdf) write();
        if (!loaded) {
            // A copy of a file that became no book is no book's copy.
            if (copy && kept && !copy_existed) fs::remove(*copy, ignored);
            return import_failed(loaded.error());
        }
        document = std::move(loaded);
    }
    if (!copy) return std::unexpected(copy.error());
    if (!kept) return import_failed(copy_not_kept(kept.error()));
    bytes->clear();
    bytes->shrink_to_fit();

    std::vector<std::string> texts;
    texts.reserve(document->pages.size());
    for (auto& page : document->pages) texts.push_back(std::move(page.text));

    QD_TRY_ASSIGN(LibraryGuard guard, lock_for_import(library));
    store::Store& store = guard.store();
    auto stored = store.import_book(document->title, copy->string(), pdf ? "pdf" : "txt", texts, document->sections);
    if (!stored) return import_failed(book_not_stored(stored.error()));
    const std::int64_t book_id = *stored;
    if (auto language = source_language(*document, texts)) {
        if (auto set = store.set_setting(key::book_source_language(book_id), *language); !set)
            return import_failed(set.error());
    }
    const bool pending = document->ai_outline_pending;
    if (auto set = store.set_setting(key::ai_outline_pending_v1(book_id), pending ? "1" : "0"); !set)
        return import_failed(set.error());
    // A PDF whose pages all have a usable text layer has nothing to recognise.
    const bool recognise = pdf && !document->recognition_pages.empty();
    return ImportOutcome{.book_id = book_id,
                         .outline_pending = pending,
                         .ocr_source = recognise ? std::optional<fs::path>(*copy) : std::nullopt};
}

}  // namespace commands
