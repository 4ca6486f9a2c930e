#include "ingest/internal/pdf_reading.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ingest/page_classes.h"
#include "ingest/internal/pdf_outline.h"
#include "ingest/internal/pdf_text.h"
#include "ingest/internal/worker_threads.h"
#include "ingest/pdf_objects.h"

namespace ingest {

namespace {

struct PdfObjects {
    std::unique_ptr<QPDF> reader;
    std::vector<QPDFObjectHandle> pages;
};

common::Result<PdfObjects> open_page_list(const std::filesystem::path& path) {
    PdfObjects objects;
    QD_TRY_ASSIGN(objects.reader, open_pdf_objects(path));
    QD_TRY_ASSIGN(objects.pages, pdf_page_list(*objects.reader));
    if (objects.pages.empty()) return common::fail("the PDF lists no pages");
    return objects;
}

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

// Page texts passed from the thread reading them to the one studying them.
class TextHandoff {
public:
    // By the reading thread.
    void counted(std::size_t count) {
        std::lock_guard lock(mutex_);
        count_ = count;
    }
    // Not told at once: a wake-up for each page would draw the taking thread
    // onto the reading one's core. The taker looks in now and then instead.
    void put(std::size_t index, std::string text) {
        std::lock_guard lock(mutex_);
        ready_.emplace_back(index, std::move(text));
    }
    void end() {
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
        }
        changed_.notify_one();
    }

    bool ended() {
        std::lock_guard lock(mutex_);
        return ended_;
    }
    // By the taking thread: the page count once known, none if the reading
    // ended without one.
    std::optional<std::size_t> count() {
        std::unique_lock lock(mutex_);
        while (!count_ && !ended_) changed_.wait_for(lock, kLookInterval);
        return count_;
    }
    // Waits for texts not taken yet and swaps them into `texts` (empty);
    // false once the reading has ended and every text was taken.
    bool take(std::vector<std::pair<std::size_t, std::string>>& texts) {
        std::unique_lock lock(mutex_);
        while (ready_.empty() && !ended_) changed_.wait_for(lock, kLookInterval);
        if (ready_.empty()) return false;
        texts.swap(ready_);
        return true;
    }

private:
    static constexpr std::chrono::microseconds kLookInterval{1000};

    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<std::size_t> count_;
    std::vector<std::pair<std::size_t, std::string>> ready_;
    bool ended_ = false;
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

void give_all(std::vector<std::string> texts, const PdfTextTaker& take) {
    take.begin(texts.size());
    for (std::size_t index = 0; index < texts.size(); ++index) take.page_text(index, std::move(texts[index]));
}

}  // namespace

common::Result<PdfReading> read_pdf(const std::filesystem::path& path, std::size_t text_workers,
                                    const PdfTextTaker& take) {
    PdfReading reading;
    std::optional<PdfObjects> kept;
    auto open_and_walk = [&]() -> common::Status {
        QD_TRY_ASSIGN(PdfObjects objects, open_page_list(path));
        reading.page_count = objects.pages.size();
        run_beside("pdf-outline", [&] { reading.outline = pdf_outline_sections(path, reading.page_count); },
                   [&] {
                       reading.image_pages = image_page_indices(*objects.reader, objects.pages);
                       reading.legacy_pages = legacy_hindi_page_indices(*objects.reader, objects.pages);
                   });
        // qpdf warns when it had to repair the file. poppler may then read
        // pages differently depending on what it has read before, so only the
        // pass that reads pages one after another gives the texts of such a
        // file, and it needs the page objects. Otherwise they are let go here,
        // while the texts are still being read.
        if (objects.reader->anyWarnings()) kept = std::move(objects);
        return common::ok();
    };

    // The texts take longest, so their thread starts first. Another passes
    // each text on as it comes, while this thread walks the file.
    TextHandoff handoff;
    std::optional<std::size_t> parallel_count;
    auto read_texts = [&](std::size_t) {
        try {
            parallel_count = read_page_texts_in_parallel(
                path, text_workers, [&](std::size_t count) { handoff.counted(count); },
                [&](std::size_t index, std::string text) { handoff.put(index, std::move(text)); });
        } catch (...) {
            handoff.end();
            throw;
        }
        handoff.end();
    };
    auto pass_texts_on = [&](std::size_t) { pass_on(handoff, take); };
    WorkerGroup text_thread;
    WorkerGroup passing_thread;
    if (text_thread.start(1, "pdf-text", read_texts) == 0) read_texts(0);
    const bool passing_beside = passing_thread.start(1, "pdf-study", pass_texts_on) == 1;

    common::Status walked = open_and_walk();
    if (!handoff.ended()) merge_freed_blocks();
    if (!passing_beside) pass_texts_on(0);
    text_thread.join();
    passing_thread.join();
    QD_TRY(walked);

    if (kept) {
        give_all(import_page_texts(path, kept->pages, std::nullopt), take);
    } else if (!parallel_count || *parallel_count != reading.page_count) {
        QD_TRY_ASSIGN(PdfObjects objects, open_page_list(path));
        give_all(import_page_texts(path, objects.pages, std::nullopt), take);
    }
    return reading;
}

}  // namespace ingest
