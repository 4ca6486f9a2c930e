/*
 * Recognises scanned PDF pages with two child programs: foliosnap draws a page as a PNG and
 * tesseract reads it. recognize_page leads a page through both inside a private folder, and
 * parse_tsv turns the resulting table into text and word boxes. Each child goes through run, which
 * applies the shared time limit and turns failures into errors. recognize_pages spreads jobs over
 * worker threads but hands results to its callback in job order, on the calling thread. The
 * resource folder, image sequence and time limit are shared by the whole process.
 */
#include "ingest/bundled_ocr.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <exception>

#include "common/language.h"
#include "common/leftover_owner.h"
#include "common/mutex.h"
#include "common/unicode.h"
#include "ingest/internal/import_threads.h"

namespace ingest::bundled_ocr {

namespace fs = std::filesystem;

namespace {

constexpr const char* kMissingResources =
    "The app's offline OCR resources are missing. Reinstall the complete Quorindel package.";
// The largest count parse_page_count accepts: 100000 pages pass, 100001 are refused.
constexpr std::size_t kMaxPageCount = 100000;

common::Mutex resource_mutex;
std::optional<fs::path> resource_dir QD_GUARDED_BY(resource_mutex);
// Tells apart the pictures of one process; the process id in the file name tells apart the
// processes.
std::atomic<std::uint64_t> image_sequence{0};
// Counts for each child run, not for a page: drawing and reading may take two minutes each, so a
// page can take up to four.
std::atomic<std::int64_t> time_limit_ms{120000};

common::Error io_error(const std::error_code& ec) { return common::Error(ec.message()); }

// Signed 32-bit decimal, an optional sign then digits; anything else is 0.
std::int32_t int_or_zero(std::string_view text) {
    // from_chars takes a minus but no plus, so one plus is dropped first. The test of the second
    // character keeps "+-5" from being read as -5; it stays unreadable and gives 0.
    if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
    std::int32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number has to fill the whole text: "12a" gives 0, not 12, and so does a value too large
    // for 32 bits.
    return ec == std::errc() && end == text.data() + text.size() ? value : 0;
}

// Reads like int_or_zero, but the caller chooses the value for unreadable text. parse_tsv uses 0
// for positions and -1 for the confidence, which makes it drop the word.
float float_or(std::string_view text, float fallback) {
    if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
    float value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() ? value : fallback;
}

float unit_clamp(float value) { return value < 0 ? 0 : value > 1 ? 1 : value; }

// A private folder (mode 0700) for the page image in the system temporary
// folder, removed with everything in it when the recognition ends.
constexpr std::string_view kImagePrefix = "quorindel-ocr-";
// remove_stale_image_folders relies on this exact length: 14 characters of prefix and 6 more make
// a name of 20.
constexpr std::size_t kFolderSuffixLength = 6;  // mkdtemp's "XXXXXX"
constexpr std::chrono::hours kStaleImage{24};
// A recognition's folder is empty only until the renderer starts writing.
constexpr std::chrono::hours kStaleEmptyFolder{1};

// Fails only when the system names no usable temporary folder. Resolving links is an extra: if
// that fails, the path is used as it was given.
common::Result<fs::path> temporary_folder() {
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    if (ec) return common::fail(io_error(ec));
    fs::path canonical = fs::canonical(temp, ec);
    if (!ec) temp = canonical;
    return temp;
}

// Sole owner of one folder on disk. It can be moved but not copied, so the folder is deleted once,
// by the last holder.
class ImageFolder {
public:
    static common::Result<ImageFolder> create() {
        auto temp = temporary_folder();
        if (!temp) return common::fail("Preparing the page image folder", std::move(temp).error());
        // mkdtemp writes the chosen characters over the six X in this very string, which
        // afterwards holds the real path.
        std::string pattern = (*temp / fmt::format("{}XXXXXX", kImagePrefix)).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            return common::fail("Preparing the page image folder", io_error(std::error_code(errno, std::generic_category())));
        return ImageFolder(pattern);
    }
    // exchange leaves the source path empty for certain, which a plain move does not promise. The
    // destructor of the source would otherwise delete the folder its new owner still uses.
    ImageFolder(ImageFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    ImageFolder& operator=(ImageFolder&&) = delete;
    ~ImageFolder() {
        std::error_code ignored;
        // The form with an error code is needed because an exception leaving a destructor would
        // end the program.
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    explicit ImageFolder(fs::path path) : path_(std::move(path)) {}
    fs::path path_;
};

// Gives an absolute path without links, so the child's working directory does not matter, and
// reports a missing file before a child is started.
common::Result<fs::path> canonical_pdf(const fs::path& pdf) {
    std::error_code ec;
    fs::path canonical = fs::canonical(pdf, ec);
    if (ec) return common::fail(io_error(ec));
    return canonical;
}

// Checks tesseract and the data file of each supported language, but not foliosnap, which
// holds_ocr_resources adds.
bool resources_present(const fs::path& dir) {
    std::error_code ec;
    if (!fs::is_regular_file(dir / "tesseract", ec)) return false;
    for (common::Language language : common::kLanguages) {
        const std::string data = fmt::format("{}.traineddata", common::three_letter_code(language));
        if (!fs::is_regular_file(dir / "tessdata" / data, ec)) return false;
    }
    return true;
}

// The process id of a page image named "quorindel-ocr-{pid}-{sequence}.png".
std::optional<pid_t> image_owner(std::string_view name) {
    if (!name.starts_with(kImagePrefix) || !name.ends_with(".png")) return std::nullopt;
    name.remove_prefix(kImagePrefix.size());
    name.remove_suffix(4);
    // For "quorindel-ocr-4100-7.png" the remaining text is "4100-7": process 4100, sequence 7. A
    // second dash would land in the sequence and fail the digit test.
    const std::size_t dash = name.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::string_view sequence = name.substr(dash + 1);
    // all_of is true for an empty text, so that case needs its own test.
    if (sequence.empty() || !std::ranges::all_of(sequence, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return common::parse_process_id(name.substr(0, dash));
}

// Whether the folder is a leftover to remove: ours by name and user, holding
// only page images, none of them of a process that may still use it.
bool stale_image_folder(const fs::path& folder) {
    // lstat does not follow links, so a link that carries a fitting name is not a directory here
    // and is left alone.
    struct stat metadata {};
    if (::lstat(folder.c_str(), &metadata) != 0 || !S_ISDIR(metadata.st_mode) || metadata.st_uid != ::getuid())
        return false;
    std::error_code ec;
    std::size_t images = 0;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        auto owner = image_owner(it->path().filename().string());
        // A single strange file, or one picture that may still be in use, saves the whole folder,
        // because removal would take everything in it.
        if (!owner || !common::leftover_removable(*owner, it->path(), kStaleImage)) return false;
        ++images;
    }
    // A listing error ends the loop just as the last entry does. What was not seen might be in
    // use, so the folder stays.
    if (ec) return false;
    if (images > 0) return true;
    // An empty folder names no process, so its age has to decide. If the age cannot be read, the
    // folder stays.
    auto age = common::modified_ago(folder);
    return age && *age > kStaleEmptyFolder;
}

}  // namespace

// Returns how many leftover folders were removed, or 0 when the temporary folder cannot be found.
// Errors are not reported.
std::size_t remove_stale_image_folders() {
    auto temp = temporary_folder();
    if (!temp) return 0;
    // Collected first and deleted after the loop, so that the listing is not changed while it is
    // being read.
    std::vector<fs::path> stale;
    std::error_code ec;
    std::size_t seen = 0;
    // The limit counts all entries looked at, not only ours, so a crowded temporary folder cannot
    // make this run long.
    for (auto it = fs::directory_iterator(*temp, ec); !ec && it != fs::directory_iterator() && seen < kMaxTemporaryEntries;
         it.increment(ec), ++seen) {
        const std::string name = it->path().filename().string();
        // The cheap test of the name comes first and spares other entries the lstat and listing in
        // stale_image_folder.
        if (name.size() != kImagePrefix.size() + kFolderSuffixLength || !name.starts_with(kImagePrefix)) continue;
        if (stale_image_folder(it->path())) stale.push_back(it->path());
    }
    std::size_t removed = 0;
    for (const fs::path& folder : stale) {
        std::error_code ignored;
        if (fs::remove_all(folder, ignored) > 0) ++removed;
    }
    return removed;
}

// The first call wins and later ones do nothing, so the folder cannot change under a running
// recognition.
void set_ocr_resource_dir(const fs::path& dir) {
    common::MutexLock lock(resource_mutex);
    if (!resource_dir) resource_dir = dir;
}

// Prefers the folder that was set, then the one compiled into development builds, and otherwise
// gives an empty path. The result is a copy, usable after the lock is released.
fs::path ocr_resource_dir() {
    common::MutexLock lock(resource_mutex);
    if (resource_dir) return *resource_dir;
#ifdef QD_DEV_OCR_RESOURCE_DIR
    return fs::path(QD_DEV_OCR_RESOURCE_DIR);
#else
    return {};
#endif
}

bool holds_ocr_resources(const fs::path& dir) {
    std::error_code ec;
    return fs::is_regular_file(dir / "foliosnap", ec) && resources_present(dir);
}

// Affects runs that start waiting afterwards; one already waiting keeps the limit it read.
void set_run_time_limit(std::chrono::milliseconds limit) { time_limit_ms = limit.count(); }

// Never destroyed: a recognition in the background may still start its
// child while the process exits.
const std::vector<std::string>& secret_variables() {
    // Each command built here hands this list to env_remove, and a new command has to do the same.
    static const auto& kSecretVariables = *new std::vector<std::string>{"OPENAI_API_KEY"};
    return kSecretVariables;
}

// Success means that the child ended in time, both its streams were read and its status was good,
// so callers need not look at the status again.
common::Result<common::ChildOutput> run(const common::ChildCommand& command) {
    auto child = common::spawn_child(command);
    if (!child) return common::fail("Starting bundled OCR", std::move(child).error());

    QD_TRY_ASSIGN(common::ChildRun finished, child->finish_within(std::chrono::milliseconds(time_limit_ms.load())));
    if (finished.timed_out) return common::fail("Page recognition timed out. Please retry this page.");

    // Checked before the exit status: a failed read may have cut the output short even though the
    // program itself ended well.
    if (finished.out.reader_failed) return common::fail("OCR output reader failed");
    if (finished.out.error) return common::fail(*finished.out.error);
    if (finished.err.reader_failed) return common::fail("OCR error reader failed");
    if (finished.err.error) return common::fail(*finished.err.error);

    if (!finished.status.success()) {
        // Error output can hold arbitrary bytes; the lossy conversion makes it fit for a message.
        std::string reason = common::to_utf8_lossy(finished.err.bytes);
        // A program that says nothing is known by how it ended.
        if (common::trim_unicode_whitespace(reason).empty())
            reason = finished.status.signal != 0
                         ? fmt::format("{} was ended by signal {}", command.program.filename().string(),
                                       finished.status.signal)
                         : fmt::format("{} exited with status {}", command.program.filename().string(),
                                       finished.status.code);
        return common::fail(fmt::format("Local page recognition failed: {}", reason));
    }
    return common::ChildOutput{finished.status, std::move(finished.out.bytes), std::move(finished.err.bytes)};
}

// Accepts white space around the number and one leading plus: " +12\n" gives 12. Empty text, "12a"
// and "-3" are invalid, while 0 is well formed but means no readable pages.
common::Result<std::size_t> parse_page_count(std::string_view output) {
    std::string text = common::to_utf8_lossy(output);
    std::string_view digits = common::trim_unicode_whitespace(text);
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    auto invalid = [](const char* why) { return common::fail("Invalid PDF page count", common::Error(why)); };
    if (digits.empty()) return invalid("cannot parse integer from empty string");
    std::size_t count = 0;
    for (char c : digits) {
        // With other characters ruled out here, only a number too large can still fail in
        // from_chars, so each failure gets its own message.
        if (c < '0' || c > '9') return invalid("invalid digit found in string");
    }
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
    if (ec != std::errc() || end != digits.data() + digits.size())
        return invalid("number too large to fit in target type");
    if (count == 0 || count > kMaxPageCount) return common::fail("This PDF has no readable pages");
    return count;
}

common::Result<std::size_t> pdf_page_count(const fs::path& pdf) {
    auto canonical = canonical_pdf(pdf);
    if (!canonical) return common::fail("Opening PDF", std::move(canonical).error());

    common::ChildCommand command;
    // Only foliosnap is needed for the count, so resources_present is not asked and missing
    // language data does not matter here.
    command.program = ocr_resource_dir() / "foliosnap";
    command.env_set = {{"QUORINDEL_FIGURE_PDF", canonical->string()}, {"QUORINDEL_FIGURE_COUNT", "1"}};
    command.env_remove = secret_variables();
    auto output = run(command);
    if (!output) return common::fail("Reading PDF page count", std::move(output).error());
    return parse_page_count(output->out);
}

// Cuts a region off the code, so "es-MX" and "es_MX" are both looked up as "es". A code that
// language_of_code does not know falls back to the set for English.
std::string_view language_list(std::optional<std::string_view> hint) {
    std::string_view prefix = hint.value_or("");
    prefix = prefix.substr(0, prefix.find_first_of("-_"));
    return common::ocr_language_set(common::language_of_code(prefix).value_or(common::Language::English));
}

// Reads tesseract's table, in which level 1 is the page and level 5 a word. Boxes keep the order
// of the words in the text, and rows that do not fit are skipped, not treated as errors.
OcrPage parse_tsv(std::string_view tsv) {
    OcrPage page;
    // Starting at 1 keeps the divisions below defined should no usable page row come before the
    // words.
    float image_width = 1, image_height = 1;
    std::string text;  // finished lines, each ended by "\n"
    std::string line;  // the words of the current line
    std::optional<std::array<std::int32_t, 3>> line_key;

    bool first = true;
    std::size_t pos = 0;
    // The last row may lack a line end. If it has one, the empty row after it has a single field
    // and is skipped below.
    while (pos <= tsv.size()) {
        std::size_t end = tsv.find('\n', pos);
        if (end == std::string_view::npos) end = tsv.size();
        std::string_view row = tsv.substr(pos, end - pos);
        pos = end + 1;
        if (!row.empty() && row.back() == '\r') row.remove_suffix(1);
        bool header = first && row.starts_with("level\t");
        first = false;
        if (header) continue;

        std::vector<std::string_view> fields;
        // Empty fields are kept, since the columns are found by position.
        for (std::size_t start = 0;;) {
            std::size_t tab = row.find('\t', start);
            fields.push_back(row.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
            if (tab == std::string_view::npos) break;
            start = tab + 1;
        }
        if (fields.size() < 12) continue;

        std::int32_t level = int_or_zero(fields[0]);
        // Block, paragraph and line number together name a line, because line numbers start again
        // in each paragraph. The page number is left out: the picture holds one page.
        std::array<std::int32_t, 3> key = {int_or_zero(fields[2]), int_or_zero(fields[3]), int_or_zero(fields[4])};
        float left = float_or(fields[6], 0), top = float_or(fields[7], 0);
        float width = float_or(fields[8], 0), height = float_or(fields[9], 0);
        float conf = float_or(fields[10], -1);
        std::string_view word = common::trim_unicode_whitespace(fields[11]);

        if (level == 1 && width > 0 && height > 0) {
            image_width = width;
            image_height = height;
        }
        if (level != 5 || word.empty() || conf < 0) continue;

        // An unset key differs from any real one, so the first word starts a line too. Words
        // "green" and "plants" under 1,1,1 and "use" under 1,1,2 give "green plants", a line end,
        // then "use".
        if (line_key != key) {
            if (!line.empty()) text += line + '\n';
            line.clear();
            line_key = key;
        }
        if (!line.empty()) line += ' ';
        line += word;
        // Positions become shares of the picture: left 510 in a width of 2550 gives 0.2, whatever
        // the resolution. The confidence is passed on unscaled.
        page.boxes.push_back(OcrWordBox{std::string(word), unit_clamp(left / image_width), unit_clamp(top / image_height),
                                        unit_clamp(width / image_width), unit_clamp(height / image_height), conf});
    }
    // No change of key follows the last line, so it is added here.
    text += line;
    page.text = std::string(common::trim_unicode_whitespace(text));
    return page;
}

namespace {

// `tesseract_threads` is the run's OMP_THREAD_LIMIT.
common::Result<OcrPage> recognize_page(const fs::path& pdf, std::size_t page_index, std::optional<std::string_view> hint,
                                       std::size_t tesseract_threads) {
    auto canonical = canonical_pdf(pdf);
    if (!canonical) return common::fail("Opening scanned PDF", std::move(canonical).error());

    fs::path resources = ocr_resource_dir();
    // Checked before the folder is made and a child started, so an incomplete installation gets
    // its own message.
    if (!resources_present(resources)) return common::fail(kMissingResources);

    std::uint64_t sequence = image_sequence.fetch_add(1);
    // Lives until this function returns, so the picture is there while tesseract reads it and is
    // deleted on the error paths as well.
    QD_TRY_ASSIGN(ImageFolder folder, ImageFolder::create());
    // image_owner parses this name to find the process during a later cleanup; the two have to
    // change together.
    fs::path image = folder.path() / fmt::format("quorindel-ocr-{}-{}.png", ::getpid(), sequence);

    common::ChildCommand render;
    render.program = resources / "foliosnap";
    // foliosnap counts pages from 1, so index 0 is sent as "1".
    render.env_set = {{"QUORINDEL_FIGURE_PDF", canonical->string()},
                      {"QUORINDEL_FIGURE_PAGE", std::to_string(page_index + 1)},
                      {"QUORINDEL_FIGURE_OUTPUT", image.string()},
                      {"QUORINDEL_FIGURE_DPI", "300"}};
    render.env_remove = secret_variables();
    auto rendered = run(render);
    if (!rendered) return common::fail("Rendering scanned page", std::move(rendered).error());

    common::ChildCommand recognise;
    recognise.program = resources / "tesseract";
    // The table is switched on and plain text off, so that standard output holds nothing but what
    // parse_tsv reads.
    recognise.args = {image.string(),
                      "stdout",
                      "--tessdata-dir",
                      (resources / "tessdata").string(),
                      "--oem",
                      "1",
                      "-l",
                      std::string(language_list(hint)),
                      "-c",
                      "tessedit_create_tsv=1",
                      "-c",
                      "tessedit_create_txt=0"};
    // Limits the OpenMP threads of this one child, so that several at once do not crowd the cores.
    recognise.env_set = {{"OMP_THREAD_LIMIT", std::to_string(tesseract_threads)}};
    recognise.env_remove = secret_variables();
    QD_TRY_ASSIGN(common::ChildOutput recognised, run(recognise));

    // parse_tsv copies the bytes into the text and the boxes unchanged, so bad UTF-8 has to be
    // stopped here.
    if (!common::is_valid_utf8(recognised.out))
        return common::fail("Decoding recognized TSV", common::Error("the output is not valid UTF-8"));
    return parse_tsv(recognised.out);
}

}  // namespace

common::Result<OcrPage> scanned_pdf_page_with_boxes(const fs::path& pdf, std::size_t page_index,
                                                    std::optional<std::string_view> hint) {
    // A page recognised by itself gets the thread limit for single runs, not the one for the pool.
    return recognize_page(pdf, page_index, hint, kTesseractThreads);
}

common::Result<std::string> scanned_pdf_single_page(const fs::path& pdf, std::size_t page_index) {
    QD_TRY_ASSIGN(OcrPage page, scanned_pdf_page_with_boxes(pdf, page_index, std::nullopt));
    return std::move(page.text);
}

common::Result<std::string> scanned_pdf_page_with_language(const fs::path& pdf, std::size_t page_index,
                                                           std::string_view hint) {
    QD_TRY_ASSIGN(OcrPage page, scanned_pdf_page_with_boxes(pdf, page_index, hint));
    return std::move(page.text);
}

// Leaves one core free and divides the rest by the threads of each run: at 2 threads each, 8 cores
// would give 7 / 2 = 3. One core gives 0, raised to 1. The core count must be at least 1, or the
// subtraction wraps around.
std::size_t parallel_recognitions() {
    std::size_t cores = machine_cores();
    return std::max<std::size_t>(1, (cores - 1) / kTesseractThreadsInPool);
}

namespace {

// Turns exceptions into an error result. If one got out, the job's slot would stay empty and take
// would wait for it without end.
common::Result<OcrPage> recognize_job(const fs::path& pdf, const PageJob& job, std::size_t tesseract_threads) {
    try {
        return recognize_page(pdf, job.page_index, job.hint, tesseract_threads);
    } catch (const std::exception& e) {
        return common::fail("Page recognition failed", common::Error(e.what()));
    } catch (...) {
        return common::fail("Page recognition failed");
    }
}

// The recognised pages as the workers hand them in, each taken once.
class RecognizedPages {
public:
    explicit RecognizedPages(std::size_t count) : pages_(count) {}

    void put(std::size_t job, common::Result<OcrPage> page) {
        common::MutexLock lock(mutex_);
        pages_[job] = std::move(page);
        page_done_.notify_all();
    }

    // Waits until the page of `job` is in.
    common::Result<OcrPage> take(std::size_t job) {
        common::MutexLock lock(mutex_);
        while (!pages_[job]) page_done_.wait(lock);
        common::Result<OcrPage> page = std::move(*pages_[job]);
        // Emptied so that the slot does not keep a page already handed over. A second take of the
        // same job would wait for good.
        pages_[job].reset();
        return page;
    }

private:
    common::Mutex mutex_;
    std::condition_variable_any page_done_;
    // An empty slot means not finished yet, which differs from a finished job that holds an error.
    std::vector<std::optional<common::Result<OcrPage>>> pages_ QD_GUARDED_BY(mutex_);
};

}  // namespace

// Blocks until the jobs are done or on_page returns false. A failed page does not stop the others;
// on_page gets its error and decides. Pages finished after a stop are dropped.
void recognize_pages(const fs::path& pdf, std::span<const PageJob> jobs, std::size_t workers,
                     const OnRecognizedPage& on_page) {
    if (jobs.empty()) return;
    // Declared before the group because the workers use both by reference, and locals are
    // destroyed in reverse order.
    RecognizedPages results(jobs.size());
    JobCounter counter(jobs.size());

    // Zero workers means the default number, and there are never more than jobs: 2 jobs with 4
    // workers asked for run 2 at once.
    const std::size_t at_once = std::min(jobs.size(), workers == 0 ? parallel_recognitions() : workers);
    const std::size_t tesseract_threads = at_once > 1 ? kTesseractThreadsInPool : kTesseractThreads;

    WorkerGroup group;
    // Workers draw the next job when they are free, so a slow page holds up one worker only, and
    // fewer threads than planned still get through the list.
    std::size_t started = group.start(at_once, "ocr-page", [&](std::size_t) {
        while (auto job = counter.next()) {
            results.put(*job, recognize_job(pdf, jobs[*job], tesseract_threads));
        }
    });
    // Without a single thread the pages are recognised here one after another, with the larger
    // share of threads meant for a single run.
    if (started == 0) {
        for (std::size_t job = 0; job < jobs.size(); ++job)
            if (!on_page(job, recognize_job(pdf, jobs[job], kTesseractThreads))) break;
        return;
    }
    for (std::size_t job = 0; job < jobs.size(); ++job) {
        // Waits for this very job; later pages that finish sooner stay in results until their
        // turn.
        common::Result<OcrPage> page = results.take(job);
        bool keep_going = false;
        try {
            keep_going = on_page(job, std::move(page));
        } catch (...) {
            // The workers still use this function's locals, so they have to end before the
            // exception leaves it.
            counter.stop();
            group.join();
            throw;
        }
        if (!keep_going) break;
    }
    // Stopping first lets join wait only for pages already being recognised, not for the whole
    // remaining list.
    counter.stop();
    group.join();
}

}  // namespace ingest::bundled_ocr
