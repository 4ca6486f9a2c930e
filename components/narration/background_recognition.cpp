// Narration::improve_difficult_page: one background recognition of a weak
// page, on a background thread with its own library connection, that replaces
// the page's text only when the recognised text is better and nobody edited
// the page meanwhile. At most one runs per pipeline; whatever goes wrong is
// reported on the error stream only, and an attempt that did not finish
// leaves the page to be tried again on a later preparation.
#include <fmt/format.h>

#include <cstdio>
#include <memory>

#include "ingest/bundled_ocr.h"
#include "ingest/text_quality.h"
#include "figures/pdf_page_image.h"
#include "narration/narration.h"
#include "narration/page_text_repair.h"
#include "store/pages.h"
#include "store/setting_keys.h"
#include "store/store.h"

namespace runtime::narration {

namespace {

namespace key = store::setting_key;

constexpr std::size_t kUsableAlphanumerics = 4;

// What the thread takes along; nothing of the pipeline or the caller's store.
struct RecognitionJob {
    std::string old_text;
    std::size_t old_words = 0;
    std::int64_t page_id = 0;
    std::int64_t ordinal = 0;
    std::int64_t book_id = 0;
    std::filesystem::path source;
    std::string database;
    std::string attempted_key;  // "vision_ocr_v1_page_{}"
};

void report(const common::Error& error) {
    std::fprintf(stderr, "Background page recognition unavailable: %s\n", error.display().c_str());
}

// The recognised text, or nothing when the page holds no picture to read.
common::Result<std::optional<std::string>> recognise(const RecognitionJob& job) {
    if (!ingest::text_looks_corrupted(job.old_text)) {
        QD_TRY_ASSIGN(const bool image, figures::pdf_page_has_image(job.source, job.ordinal));
        if (!image) return std::nullopt;
    }
    QD_TRY_ASSIGN(std::string text,
                  ingest::bundled_ocr::scanned_pdf_single_page(job.source, static_cast<std::size_t>(job.ordinal - 1)));
    return text;
}

// The recognised text when it is better than the old one, else the old.
const std::string& candidate_text(const RecognitionJob& job, const std::string& recognised) {
    if (ingest::text_looks_corrupted(recognised)) return job.old_text;
    const bool repairs = ingest::text_looks_corrupted(job.old_text) && !recognised.empty() &&
                         alphanumeric_count(recognised) >= kUsableAlphanumerics;
    return repairs || word_count(recognised) > job.old_words ? recognised : job.old_text;
}

bool should_apply(const RecognitionJob& job, const std::string& stored, const std::string& candidate) {
    if (word_count(candidate) >= std::max<std::size_t>(job.old_words, 2)) return true;
    return ingest::text_looks_corrupted(stored) && !ingest::text_looks_corrupted(candidate) &&
           alphanumeric_count(candidate) >= kUsableAlphanumerics;
}

common::Status run_recognition(const RecognitionJob& job) {
    QD_TRY_ASSIGN(const std::optional<std::string> recognised, recognise(job));
    if (!recognised) return {};
    const std::string& candidate = candidate_text(job, *recognised);

    QD_TRY_ASSIGN(store::Store library, store::Store::open_connection(job.database));
    QD_TRY_ASSIGN(const std::vector<store::PageRecord> stored,
                  library.pages_in_range(job.book_id, job.ordinal, job.ordinal));
    if (stored.empty() || stored.front().id != job.page_id || stored.front().text != job.old_text) return {};
    const std::string& current = stored.front().text;

    if (candidate != current && candidate != store::kNoTextPage && should_apply(job, current, candidate)) {
        // Written only over the text the attempt started from, so an edit
        // made since the read above is kept.
        QD_TRY_ASSIGN(const bool updated, library.update_page_text_if_unchanged(job.page_id, job.old_text, candidate));
        if (!updated) return {};
        QD_TRY(library.set_setting(key::vision_ocr_updated_v1(job.page_id), "1"));
        redetect_outline(library, job.book_id);
    }
    return library.set_setting(job.attempted_key, "1");
}

}  // namespace

void Narration::improve_difficult_page(store::Store& store, std::int64_t book_id, const store::PageRecord& page) {
    if (!page_text_is_difficult(page.text) || page.ordinal < 1) return;
    std::string attempted_key = key::vision_ocr_v1_page(page.id);
    if (auto attempted = store.setting(attempted_key); attempted && *attempted) return;

    std::optional<std::string> database = store.database_path();
    if (!database) return;
    auto book = store.book(book_id);
    if (!book || !*book || !is_recognisable_pdf((*book)->source_path)) return;

    bool idle = false;
    if (!background_recognition_->compare_exchange_strong(idle, true)) return;
    RecognitionJob job{
        .old_text = page.text,
        .old_words = word_count(page.text),
        .page_id = page.id,
        .ordinal = page.ordinal,
        .book_id = book_id,
        .source = (*book)->source_path,
        .database = std::move(*database),
        .attempted_key = std::move(attempted_key),
    };
    common::Status started =
        background_threads_.start("page-recognition", [job = std::move(job), running = background_recognition_] {
            try {
                if (common::Status done = run_recognition(job); !done) report(done.error());
            } catch (const std::exception& failure) {
                report(common::Error(failure.what()));
            }
            running->store(false);
        });
    if (!started) background_recognition_->store(false);
}

}  // namespace runtime::narration
