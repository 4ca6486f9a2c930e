// Offline OCR of one PDF page: the page renderer program (foliosnap) draws
// the page at 300 dpi into a private temporary folder, tesseract reads the
// image, and its TSV output becomes the page text and the word boxes. Both
// programs and tesseract's language data live in the OCR resources folder.
//
// Every operation may run on several threads at once; each recognition uses
// its own temporary image and two child processes, one after the other.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/child_process.h"
#include "common/result.h"

namespace ingest::bundled_ocr {

// One recognised word; the box is a fraction of the page image, 0..1.
struct OcrWordBox {
    std::string text;
    float left = 0;
    float top = 0;
    float width = 0;
    float height = 0;
    float conf = 0;  // tesseract's word confidence, never negative
};

struct OcrPage {
    std::string text;
    std::vector<OcrWordBox> boxes;
};

// Sets the OCR resources folder; only the first call of the process counts.
void set_ocr_resource_dir(const std::filesystem::path& dir);
// The folder set above; unset, a development build falls back to the build
// tree's resources/ocr and a release build gives the empty path.
std::filesystem::path ocr_resource_dir();
// True when the folder holds everything recognition needs: the page
// renderer, tesseract and the language data of every supported language.
bool holds_ocr_resources(const std::filesystem::path& dir);

common::Result<std::size_t> pdf_page_count(const std::filesystem::path& pdf);

// `page_index` is 0-based; `hint` is a language tag such as "hi-IN".
common::Result<OcrPage> scanned_pdf_page_with_boxes(const std::filesystem::path& pdf, std::size_t page_index,
                                                    std::optional<std::string_view> hint);
common::Result<std::string> scanned_pdf_single_page(const std::filesystem::path& pdf, std::size_t page_index);
common::Result<std::string> scanned_pdf_page_with_language(const std::filesystem::path& pdf, std::size_t page_index,
                                                           std::string_view hint);

// One page for recognize_pages.
struct PageJob {
    std::size_t page_index = 0;  // 0-based
    std::optional<std::string> hint;
};

// The OpenMP threads of one tesseract run (its OMP_THREAD_LIMIT): a page
// recognised alone gets two; pages recognised several at a time get one
// each, because two threads of a run waiting on each other take longer than
// one on a machine whose cores are busy, and the output is the same.
inline constexpr std::size_t kTesseractThreads = 2;
inline constexpr std::size_t kTesseractThreadsInPool = 1;

// Pages recognised at once by default: as many runs of
// kTesseractThreadsInPool threads as the machine's cores hold, less one core
// left to the program, and at least one.
std::size_t parallel_recognitions();

// Called with a job's position in the list and its result; false stops.
using OnRecognizedPage = std::function<bool(std::size_t job, common::Result<OcrPage> page)>;

// Recognises each job's page as scanned_pdf_page_with_boxes does, up to
// `workers` pages at once (0: parallel_recognitions()), on threads of its
// own; with one page at a time each run has kTesseractThreads threads, as
// scanned_pdf_page_with_boxes gives it. `on_page` runs on the calling thread, once for each job in list
// order, as soon as that page and every page before it are done. When it
// answers false no further page is started; pages already running finish
// and are not reported. Returns once every thread has ended.
void recognize_pages(const std::filesystem::path& pdf, std::span<const PageJob> jobs, std::size_t workers,
                     const OnRecognizedPage& on_page);

// Removes the page image folders ("quorindel-ocr-XXXXXX" in the system
// temporary folder) that recognitions of killed processes left behind: only
// folders of this user holding nothing but page images whose process has
// ended (or a day ago), and empty ones an hour old. Folders of this process
// are left alone. Looks at most at kMaxTemporaryEntries entries; returns how
// many folders went.
inline constexpr std::size_t kMaxTemporaryEntries = 10000;
std::size_t remove_stale_image_folders();

// Runs one child to its end within the time limit and returns its output;
// a non-zero exit is an error carrying the child's error output.
common::Result<common::ChildOutput> run(const common::ChildCommand& command);

// The time limit of `run` (120 s); tests shorten it.
void set_run_time_limit(std::chrono::milliseconds limit);

// The environment variables that may hold the program's credentials (the
// tutor key). Every child started for rendering or recognition gets the
// program's environment without them.
const std::vector<std::string>& secret_variables();

// The pieces above, exposed for tests.
std::string_view language_list(std::optional<std::string_view> hint);
OcrPage parse_tsv(std::string_view tsv);
common::Result<std::size_t> parse_page_count(std::string_view output);

}  // namespace ingest::bundled_ocr
