#include "ingest/internal/pdf_reading.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/mutex.h"
#include "ingest/page_classes.h"
#include "ingest/internal/pdf_outline.h"
#include "ingest/internal/pdf_text.h"
#include "ingest/internal/import_threads.h"
#include "ingest/pdf_objects.h"
#include "ingest/pdf_title.h"

namespace ingest {

namespace {

using Clock = std::chrono::steady_clock;

// Freeing the object reader leaves its many small blocks on the C library's
// quick-reuse lists, which the next larger request on this thread merges:
// tens of milliseconds for a big book. Asked for here, while the texts are
// still being read, that merge is off the import's path; once they are
// read, nothing is gained by doing it now.
void merge_freed_blocks() {
    constexpr std::size_t kLargerRequest = 64 * 1024;
    void* volatile block = std::malloc(kLargerRequest);
    std::free(block);
}

// The reading's deadline and the caller's stop flag, asked by every thread
// that reads.
class ReadingClock {
public:
    explicit ReadingClock(const PdfImportLimits& limits)
        : stop_(limits.stop), deadline_(Clock::now() + limits.reading_time) {}

    bool stopped() const { return stop_ != nullptr && stop_->load(std::memory_order_relaxed); }
    // True once reading is to end; notes when that is for the deadline.
    bool reading_ends() {
        if (stopped()) return true;
        if (Clock::now() < deadline_) return false;
        out_of_time_ = true;
        return true;
    }
    bool out_of_time() const { return out_of_time_; }

private:
    const std::atomic<bool>* stop_;
    Clock::time_point deadline_;
    std::atomic<bool> out_of_time_{false};
};

// Page texts passed from the thread reading them to the one studying them.
class TextHandoff {
public:
    // By the reading thread.
    void counted(std::size_t count) {
        common::MutexLock lock(mutex_);
        count_ = count;
    }
    // Not told at once: a wake-up for each page would draw the taking thread
    // onto the reading one's core. The taker looks in now and then instead.
    void put(std::size_t index, std::string text) {
        common::MutexLock lock(mutex_);
        ready_.emplace_back(index, std::move(text));
    }
    void end() {
        {
            common::MutexLock lock(mutex_);
            ended_ = true;
        }
        changed_.notify_one();
    }

    bool ended() {
        common::MutexLock lock(mutex_);
        return ended_;
    }
    // By the taking thread: the page count once known, none if the reading
    // ended without one.
    std::optional<std::size_t> count() {
        common::MutexLock lock(mutex_);
        while (!count_ && !ended_) changed_.wait_for(lock, kLookInterval);
        return count_;
    }
    // Waits for texts not taken yet and swaps them into `texts` (empty);
    // false once the reading has ended and every text was taken.
    bool take(std::vector<std::pair<std::size_t, std::string>>& texts) {
        common::MutexLock lock(mutex_);
        while (ready_.empty() && !ended_) changed_.wait_for(lock, kLookInterval);
        if (ready_.empty()) return false;
        texts.swap(ready_);
        return true;
    }

private:
    static constexpr std::chrono::microseconds kLookInterval{1000};

    common::Mutex mutex_;
    std::condition_variable_any changed_;
    std::optional<std::size_t> count_ QD_GUARDED_BY(mutex_);
    std::vector<std::pair<std::size_t, std::string>> ready_ QD_GUARDED_BY(mutex_);
    bool ended_ QD_GUARDED_BY(mutex_) = false;
};

// Passes every text the handoff gets on to `take`.
void pass_on(TextHandoff& handoff, const PdfTextTaker& take) {
    auto count = handoff.count();
    if (!count) return;
    take.begin(*count);
    std::vector<std::pair<std::size_t, std::string>> texts;
    while (handoff.take(texts)) {
        for (auto& [index, text] : texts) take.page_text(index, std::move(text));
        texts.clear();
    }
}

void give_all(std::vector<std::optional<std::string>> texts, const PdfTextTaker& take) {
    take.begin(texts.size());
    for (std::size_t index = 0; index < texts.size(); ++index)
        if (texts[index]) take.page_text(index, std::move(*texts[index]));
}

std::unexpected<common::Error> unreadable(const common::Error& objects_failure) {
    if (objects_failure.message() == kLockedPdfObjects) return common::fail(std::string(kLockedPdf), objects_failure);
    return common::fail(std::string(kUnreadablePdf), objects_failure);
}

// poppler alone, as far as it reads the file: page after page until it
// fails on one, since a file the object reader refuses is likely to have a
// page tree poppler also trips over.
common::Result<PdfReading> read_by_text_extractor(std::string_view bytes, const PageReadGate& gate,
                                                  const ReadingClock& clock, const common::Error& objects_failure,
                                                  const PdfTextTaker& take) {
    auto serial = read_page_texts_serially(bytes, gate);
    if (clock.stopped()) return common::fail(std::string(kImportStopped));
    if ((!serial || serial->empty()) && clock.out_of_time()) return common::fail(std::string(kPdfTooSlow));
    if (!serial || serial->empty()) return unreadable(objects_failure);
    PdfReading reading;
    reading.text_extractor_alone = true;
    reading.page_count = serial->size();
    reading.outline = pdf_bytes_outline_sections(bytes, reading.page_count);
    give_all(std::move(*serial), take);
    return reading;
}

}  // namespace

common::Result<PdfReading> read_pdf(std::string_view bytes, const PdfImportLimits& limits, const PdfTextTaker& take) {
    ReadingClock clock(limits);
    auto stopped = [] { return common::fail(std::string(kImportStopped)); };
    PageReadGate gate;
    gate.stop = [&] { return clock.reading_ends(); };
    auto finished = [&](common::Result<PdfReading> reading) -> common::Result<PdfReading> {
        if (clock.stopped()) return stopped();
        if (reading) reading->out_of_time = clock.out_of_time();
        return reading;
    };

    common::Result<std::unique_ptr<QPDF>> reader = pdf_bytes_objects(bytes);
    if (!reader) return finished(read_by_text_extractor(bytes, gate, clock, reader.error(), take));
    common::Result<std::vector<QPDFObjectHandle>> pages = common::fail("the page tree was not walked");
    auto walk = [&] {
        pages = pdf_page_list(**reader);
        if (pages && pages->empty()) pages = common::fail("the PDF lists no pages");
    };
    // Only a file with a stream over the content bound has its pages walked
    // and their content counted before their texts are read, so that no
    // page over the bound is read; any other is walked while the texts are
    // read, which saves the walk's time on a large book.
    std::vector<char> within_bound;
    const bool counted_first = has_stream_over(**reader, limits.page_content_bytes);
    if (counted_first) {
        walk();
        if (pages) {
            within_bound.assign(pages->size(), 0);
            const std::size_t bound = limits.page_content_bytes;
            for (std::size_t i = 0; i < pages->size() && !clock.reading_ends(); ++i)
                within_bound[i] = page_content_bytes((*pages)[i], bound) <= bound;
            gate.allowed = [&](std::size_t i) { return i < within_bound.size() && within_bound[i] != 0; };
        }
    }
    if (clock.stopped()) return stopped();

    // The texts take longest, so their thread starts first. Another passes
    // each text on as it comes, while this thread walks the file.
    TextHandoff handoff;
    std::optional<std::size_t> parallel_count;
    // Known only when the pages were walked first; the walk that comes
    // later runs beside the texts and is not looked at by them.
    const std::optional<std::size_t> expected =
        counted_first && pages ? std::optional<std::size_t>(pages->size()) : std::nullopt;
    auto read_texts = [&](std::size_t) {
        try {
            parallel_count = read_page_texts_in_parallel(
                bytes, limits.text_workers, [&](std::size_t count) { handoff.counted(count); },
                [&](std::size_t index, std::string text) { handoff.put(index, std::move(text)); }, gate, expected);
        } catch (...) {
            handoff.end();
            throw;
        }
        handoff.end();
    };
    auto pass_texts_on = [&](std::size_t) { pass_on(handoff, take); };
    PdfReading reading;
    bool repaired = false;
    {
        WorkerGroup text_thread;
        WorkerGroup passing_thread;
        if (text_thread.start(1, "pdf-text", read_texts) == 0) read_texts(0);
        const bool passing_beside = passing_thread.start(1, "pdf-study", pass_texts_on) == 1;
        if (!counted_first) walk();
        if (pages) {
            reading.page_count = pages->size();
            run_beside("pdf-outline", [&] { reading.outline = pdf_bytes_outline_sections(bytes, reading.page_count); },
                       [&] {
                           reading.image_pages = image_page_indices(**reader, *pages);
                           reading.legacy_pages = legacy_hindi_page_indices(**reader, *pages);
                           reading.title = pdf_bytes_title(bytes, [&](std::size_t i) { return gate.may_read(i); });
                       });
            // The page objects are needed again only for a file that was
            // repaired or whose texts did not all come; until then they are
            // let go, while the texts are still being read.
            repaired = (*reader)->anyWarnings();
            if (!repaired) {
                pages->clear();
                reader->reset();
                if (!handoff.ended()) merge_freed_blocks();
            }
        }
        if (!passing_beside) pass_texts_on(0);
        text_thread.join();
        passing_thread.join();
    }
    if (clock.stopped()) return stopped();

    if (!pages) {
        // The object reader opened the file but found no page tree: the
        // pages are poppler's, when its parallel pass read them all.
        if (!parallel_count) return finished(read_by_text_extractor(bytes, gate, clock, pages.error(), take));
        reading.text_extractor_alone = true;
        reading.page_count = *parallel_count;
        reading.outline = pdf_bytes_outline_sections(bytes, reading.page_count);
        return finished(std::move(reading));
    }
    // qpdf warns when it had to repair the file. poppler may then read pages
    // differently depending on what it has read before, so only the pass
    // that reads pages one after another gives the texts of such a file.
    if (repaired) {
        give_all(import_page_texts(bytes, *pages, gate), take);
    } else if (parallel_count != reading.page_count) {
        reader = pdf_bytes_objects(bytes);
        if (reader) walk();
        if (!reader || !pages || pages->size() != reading.page_count)
            return common::fail(std::string(kUnreadablePdf), common::Error("the PDF read differently a second time"));
        give_all(import_page_texts(bytes, *pages, gate), take);
    }
    return finished(std::move(reading));
}

}  // namespace ingest
