#include "commands/import/document_import.h"

#include <malloc.h>

#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "commands/interview/document_text.h"
#include "commands/common/frame.h"
#include "commands/import/import_failure.h"
#include "commands/common/library_access.h"
#include "commands/library/library_copy.h"
#include "common/regular_file.h"
#include "commands/import/text_encoding.h"
#include "common/sha256.h"
#include "common/thread_group.h"
#include "common/unicode.h"
#include "ingest/document.h"
#include "ingest/page_language.h"
#include "store/setting_keys.h"
#include "store/store.h"

namespace commands {
namespace {

namespace fs = std::filesystem;
namespace key = store::setting_key;

constexpr std::string_view kDeletedBookTitle = "Deleted book";
// From this size on, a file's import leaves enough freed memory behind to be
// worth handing back (which takes some tens of milliseconds).
constexpr std::size_t kHandBackFrom = 8 * 1024 * 1024;

std::unexpected<common::Error> import_failed(std::string_view text) {
    return common::fail(fmt::format("Import failed: {}", text));
}

std::unexpected<common::Error> refused(common::Error error) { return std::unexpected(std::move(error)); }

bool stop_set(const ingest::PdfImportLimits& limits) {
    return limits.stop != nullptr && limits.stop->load(std::memory_order_relaxed);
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
    auto id = store.book_id_by_source_hash(hash);
    if (!id) return refused(library_not_read(id.error()));
    if (!*id) return std::nullopt;
    auto book = store.book(**id);
    if (!book) return refused(library_not_read(book.error()));
    if (!*book) return std::nullopt;

    KnownBook known{.id = **id, .title = (*book)->title, .source_path = (*book)->source_path};
    if (auto pages = store.pages(**id)) {
        for (const auto& page : *pages)
            if (!common::trim_unicode_whitespace(page.text).empty()) known.has_text = true;
    }
    auto pending = store.setting(key::ai_outline_pending_v1(**id));
    known.outline_pending = pending && *pending == "1";
    return known;
}

// The stored book stands for these bytes when it has text, is no deleted
// placeholder and its stored file still holds exactly them.
bool reusable(const KnownBook& known, const std::string& hash) {
    if (!known.has_text || known.title == kDeletedBookTitle) return false;
    auto stored = common::read_regular_file(known.source_path);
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
    if (created) {
        common::Error system(io_error_to_string(created));
        return refused(copy_not_kept(
            common::Error(fmt::format("creating {}", sources.string()), std::move(system).with_code(created.value()))));
    }
    return library_copy_path(sources, hash, extension);
}

// The library copy of one import: removed again unless the import stored
// its book, when the import wrote it.
class CopyInProgress {
public:
    explicit CopyInProgress(fs::path path) : path_(std::move(path)) {
        std::error_code ignored;
        existed_ = fs::exists(path_, ignored);
    }
    CopyInProgress(const CopyInProgress&) = delete;
    CopyInProgress& operator=(const CopyInProgress&) = delete;
    ~CopyInProgress() {
        // A copy of a file that became no book is no book's copy.
        if (kept_ || existed_ || !written_) return;
        std::error_code ignored;
        fs::remove(path_, ignored);
    }

    const fs::path& path() const { return path_; }
    common::Status write(const std::string& hash, std::string_view bytes) {
        common::Status written = ensure_library_copy(path_, hash, bytes);
        written_ = true;  // a failed write may still have replaced a damaged copy
        return written;
    }
    void keep() { kept_ = true; }

private:
    fs::path path_;
    bool existed_ = false;
    bool written_ = false;
    bool kept_ = false;
};

// The import already walked a PDF's fonts: a book set in a legacy Hindi
// font is Hindi whatever its glyph text reads as.
std::optional<std::string> source_language(const ingest::Document& document, const std::vector<std::string>& texts) {
    if (document.legacy_hindi_fonts) return "hin";
    return ingest::detect_document_language(texts);
}

// `read_bytes` is set to the size of the file once it was read.
common::Result<ImportOutcome> import_file(const fs::path& path, const fs::path& database, SharedLibrary& library,
                                          const ingest::PdfImportLimits& limits, std::size_t& read_bytes) {
    const std::string extension = document_extension(path);
    const bool pdf = extension == "pdf";
    auto bytes = common::read_regular_file(path);
    if (!bytes) return refused(file_not_read(path, bytes.error()));
    read_bytes = bytes->size();
    if (stop_set(limits)) return refused(import_cancelled());
    const std::string hash = common::sha256_hex(*bytes);
    const LibraryCopyClaim claim(hash);

    QD_TRY_ASSIGN(const std::optional<KnownBook> known, known_book(library, hash));
    if (known && reusable(*known, hash)) {
        return ImportOutcome{.book_id = known->id,
                             .outline_pending = known->outline_pending,
                             .ocr_source = pdf ? std::optional<fs::path>(known->source_path) : std::nullopt};
    }
    if (!pdf && !is_text_extension(extension))
        return refused(document_not_loaded(path, *bytes, common::Error(kUnsupportedFileType)));
    if (stop_set(limits)) return refused(import_cancelled());

    QD_TRY_ASSIGN(const fs::path destination, copy_destination(database, hash, extension));
    CopyInProgress copy(destination);
    common::Status kept = common::fail("the copy was not written");
    common::Result<ingest::Document> document = common::fail("not loaded");
    if (pdf) {
        // The copy is written while the file is loaded: for a large book its
        // flush to disk takes a good part of the time the quick pass does.
        common::ThreadGroup writer;
        auto write = [&] { kept = copy.write(hash, *bytes); };
        if (!writer.start("import-copy", write)) write();
        document = ingest::load_pdf_bytes(*bytes, fs::path(), document_title(path), false, limits);
        writer.join_all();
        if (document && document->own_title) document->title = std::move(*document->own_title);
        if (!document) return refused(document_not_loaded(path, *bytes, document.error()));
    } else {
        // A text file's copy is written first, so that its bytes can then be
        // decoded where they are.
        kept = copy.write(hash, *bytes);
        if (!kept) return refused(copy_not_kept(kept.error()));
        if (stop_set(limits)) return refused(import_cancelled());
        document = ingest::Document::from_text(decode_text_file(std::move(*bytes)), document_title(path), limits.stop);
        if (!document) return refused(document_not_loaded(path, std::string_view(), document.error()));
    }
    if (!kept) return refused(copy_not_kept(kept.error()));
    *bytes = std::string();

    std::vector<std::string> texts;
    texts.reserve(document->pages.size());
    for (auto& page : document->pages) texts.push_back(std::move(page.text));

    QD_TRY_ASSIGN(LibraryGuard guard, lock_for_import(library));
    // The last moment to stop: once the book is stored the import is done.
    if (stop_set(limits)) return refused(import_cancelled());
    store::Store& store = guard.store();
    auto stored =
        store.import_book(document->title, copy.path().string(), pdf ? "pdf" : "txt", texts, document->sections);
    if (!stored) return refused(book_not_stored(stored.error()));
    copy.keep();
    const std::int64_t book_id = *stored;
    if (auto language = source_language(*document, texts)) {
        if (auto set = store.set_setting(key::book_source_language(book_id), *language); !set)
            return refused(book_not_stored(set.error()));
    }
    const bool pending = document->ai_outline_pending;
    if (auto set = store.set_setting(key::ai_outline_pending_v1(book_id), pending ? "1" : "0"); !set)
        return refused(book_not_stored(set.error()));
    // A PDF whose pages all have a usable text layer has nothing to recognise.
    const bool recognise = pdf && !document->recognition_pages.empty();
    return ImportOutcome{.book_id = book_id,
                         .outline_pending = pending,
                         .ocr_source = recognise ? std::optional<fs::path>(copy.path()) : std::nullopt};
}

}  // namespace

common::Result<ImportOutcome> import_document_blocking(const fs::path& path, const fs::path& database,
                                                       SharedLibrary& library, const ingest::PdfImportLimits& limits) {
    std::size_t read_bytes = 0;
    common::Result<ImportOutcome> outcome = import_file(path, database, library, limits, read_bytes);
    // A large book leaves its file, texts and pages freed in the allocator's
    // heaps, which keep the memory for this process; given back, the
    // program returns to its own size.
    if (read_bytes >= kHandBackFrom) ::malloc_trim(0);
    return outcome;
}

}  // namespace commands
