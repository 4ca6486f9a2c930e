#include "ingest/internal/pdf_text.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>

#include "common/mutex.h"
#include "common/unicode.h"
#include "ingest/internal/file_bytes.h"
#include "ingest/internal/import_threads.h"

namespace ingest {
namespace {

// A one-page PDF whose document is never closed; see keep_poppler_initialised.
std::string tiny_pdf() {
    const char* objects[] = {
        "<</Type/Catalog/Pages 2 0 R>>",
        "<</Type/Pages/Kids[3 0 R]/Count 1>>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 1 1]>>",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < std::size(objects); ++i) {
        offsets.push_back(pdf.size());
        pdf += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objects[i]);
    }
    std::size_t xref = pdf.size();
    pdf += fmt::format("xref\n0 {}\n0000000000 65535 f \n", std::size(objects) + 1);
    for (std::size_t offset : offsets) pdf += fmt::format("{:010} 00000 n \n", offset);
    pdf += fmt::format("trailer\n<</Size {}/Root 1 0 R>>\nstartxref\n{}\n%%EOF\n", std::size(objects) + 1, xref);
    return pdf;
}

}  // namespace

void keep_poppler_initialised() {
    static std::once_flag once;
    std::call_once(once, [] {
        poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
        // Leaked on purpose: while one poppler::document lives, poppler's
        // C++ interface never resets the library's global state, which its
        // GLib interface (the outline) uses too.
        static std::string bytes = tiny_pdf();
        // volatile: the store must stay, so that the document stays reachable.
        static poppler::document* volatile pinned =
            poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size()));
        (void)pinned;
    });
}

namespace {

// poppler reads the bytes where they are; they outlive the document.
std::unique_ptr<poppler::document> open_text_document(std::string_view bytes) {
    keep_poppler_initialised();
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return nullptr;
    // Empty owner and user passwords: an encrypted file that opens without
    // asking is decrypted.
    std::unique_ptr<poppler::document> document(
        poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size()), "", ""));
    if (document && document->is_locked() && document->unlock("", "")) return nullptr;
    return document;
}

std::optional<std::string> poppler_page_text(poppler::document& document, int index) {
    std::unique_ptr<poppler::page> page(document.create_page(index));
    if (!page) return std::nullopt;
    poppler::byte_array bytes = page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
    return common::to_utf8_lossy(std::string_view(bytes.data(), bytes.size()));
}

// Below this many pages a worker costs more (its own parse) than it saves.
constexpr std::size_t kPagesPerTextWorker = 12;

// The document opened to count the pages, for whichever worker asks first.
class FirstDocument {
public:
    explicit FirstDocument(std::unique_ptr<poppler::document> document) : document_(std::move(document)) {}

    // The document, once; none for every later caller.
    std::unique_ptr<poppler::document> take() {
        common::MutexLock lock(mutex_);
        return std::move(document_);
    }

private:
    common::Mutex mutex_;
    std::unique_ptr<poppler::document> document_ QD_GUARDED_BY(mutex_);
};

}  // namespace

common::Result<std::vector<std::optional<std::string>>> read_page_texts_serially(std::string_view bytes,
                                                                                const PageReadGate& gate) {
    auto document = open_text_document(bytes);
    if (!document) return common::fail("Could not open the PDF for its text");
    std::vector<std::optional<std::string>> texts;
    for (int index = 0; index < document->pages() && !gate.stopped(); ++index) {
        if (!gate.may_read(static_cast<std::size_t>(index))) {
            texts.emplace_back();
            continue;
        }
        auto text = poppler_page_text(*document, index);
        if (!text) break;
        texts.push_back(std::move(text));
    }
    return texts;
}

common::Result<std::vector<std::string>> extract_page_texts(const std::filesystem::path& path) {
    auto failed = [&] {
        return common::fail(fmt::format("Could not open the PDF file {} for its text", path.string()));
    };
    auto bytes = file_bytes(path);
    if (!bytes) return failed();
    auto read = read_page_texts_serially(*bytes, {});
    if (!read) return failed();
    std::vector<std::string> texts;
    texts.reserve(read->size());
    for (std::optional<std::string>& text : *read) texts.push_back(std::move(*text));
    return texts;
}

std::optional<std::size_t> read_page_texts_in_parallel(std::string_view bytes, std::size_t workers,
                                                       const std::function<void(std::size_t count)>& counted,
                                                       const PageTextTaker& take, const PageReadGate& gate,
                                                       std::optional<std::size_t> expected) {
    // The first document tells how many pages there are to share out; the
    // first thread then reads its pages with it.
    auto first = open_text_document(bytes);
    if (!first || first->pages() <= 0) return std::nullopt;
    const std::size_t count = static_cast<std::size_t>(first->pages());
    if (expected && *expected != count) return std::nullopt;
    counted(count);
    const std::size_t threads = worker_count(count, workers, kPagesPerTextWorker);
    // Each thread reads a run of neighbouring pages: a poppler document reads
    // its page tree up to the last page asked for and parses the objects
    // those pages share, so one run each keeps that repeated work small.
    const std::size_t run_length = std::max<std::size_t>(1, count / threads);
    JobCounter runs((count + run_length - 1) / run_length);
    std::atomic<bool> failed{false};
    FirstDocument handed(std::move(first));
    run_workers(threads, "pdf-text", [&](std::size_t) {
        std::unique_ptr<poppler::document> document = handed.take();
        if (!document && !gate.stopped()) document = open_text_document(bytes);
        if (!document || document->pages() != static_cast<int>(count)) {
            if (!gate.stopped()) failed = true;
            runs.stop();
            return;
        }
        while (auto run = runs.next()) {
            for (std::size_t index = *run * run_length; index < std::min(count, (*run + 1) * run_length); ++index) {
                if (gate.stopped()) {
                    runs.stop();
                    return;
                }
                if (!gate.may_read(index)) continue;
                auto text = poppler_page_text(*document, static_cast<int>(index));
                if (!text) {
                    failed = true;
                    runs.stop();
                    return;
                }
                take(index, std::move(*text));
            }
        }
    });
    if (failed) return std::nullopt;
    return count;
}

std::optional<std::vector<std::string>> extract_page_texts_in_parallel(const std::filesystem::path& path,
                                                                      std::size_t workers) {
    auto bytes = file_bytes(path);
    if (!bytes) return std::nullopt;
    // Sized before any page is read; each worker then writes pages of its own.
    std::vector<std::string> texts;
    auto count = read_page_texts_in_parallel(
        *bytes, workers, [&](std::size_t count) { texts.resize(count); },
        [&](std::size_t index, std::string text) { texts[index] = std::move(text); });
    if (!count) return std::nullopt;
    return texts;
}

}  // namespace ingest
