/*
 * Turns library snapshots and source files into the small records the cloud commands answer with,
 * and writes those records as JSON text. A digest request goes through digest_book, which reads
 * the store, then book_digest, which hashes the serialized snapshot. An upload request goes
 * through plan_upload, which needs only the file's size and leaves its content unread. Both
 * records reach the caller through one shared writer. The page helpers at the end build the page
 * lists of a snapshot and keep no state.
 */
#include "commands/cloud/cloud_replies.h"

#include <sys/stat.h>

#include <cerrno>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "commands/common/frame.h"
#include "commands/cloud/sync_records_json.h"
#include "common/sha256.h"
#include "common/unicode.h"

namespace commands {
namespace {

// Only a first reservation; longer texts simply grow the string.
constexpr std::size_t kReplyCapacity = 128;

// The record's own write_json overload is chosen by type, so a new reply record needs just that
// overload to pass through here.
template <class Record>
shell::JsonText written(const Record& record) {
    std::string out;
    out.reserve(kReplyCapacity);
    common::JsonWriter writer(out);
    write_json(writer, record);
    return shell::JsonText::written(std::move(out));
}

// The letter case is kept: "Book.PDF" gives "PDF", which then becomes part of the storage object
// name.
std::string extension_of(const std::filesystem::path& path) {
    const std::string dotted = path.extension().string();  // ".pdf", "." or ""
    if (dotted.empty()) return "pdf";
    std::string extension = dotted.substr(1);
    if (!common::is_valid_utf8(extension)) return "pdf";
    return extension;
}

}  // namespace

void write_json(common::JsonWriter& w, const BookDigest& d) {
    w.begin_object();
    w.key("source_sha256").string(d.source_sha256).key("title").string(d.title);
    w.key("category").string(d.category).key("format").string(d.format).key("mode").optional_string(d.mode);
    w.key("page_count").u64(d.page_count).key("section_count").u64(d.section_count);
    w.key("lesson_count").u64(d.lesson_count).key("digest").string(d.digest);
    w.key("source_available").boolean(d.source_available);
    w.end_object();
}

void write_json(common::JsonWriter& w, const UploadPlan& p) {
    w.begin_object();
    w.key("total_size").u64(p.total_size).key("num_parts").u64(p.num_parts);
    w.key("part_names").string_list(p.part_names);
    w.end_object();
}

shell::JsonText book_digest_to_json(const BookDigest& digest) { return written(digest); }
shell::JsonText upload_plan_to_json(const UploadPlan& plan) { return written(plan); }

// Availability is passed in and stays outside the hashed text, so a device without the source file
// still gets the same digest as one that has it.
BookDigest book_digest(const store::SyncBook& snapshot, bool source_available) {
    std::string text;
    text.reserve(kReplyCapacity);
    serialize_sync_book(text, snapshot);

    BookDigest digest;
    digest.source_sha256 = snapshot.source_sha256;
    digest.title = snapshot.title;
    digest.category = snapshot.category;
    digest.format = snapshot.format;
    digest.mode = snapshot.mode;
    digest.page_count = snapshot.pages.size();
    digest.section_count = snapshot.sections.size();
    // Lessons are counted within the sections, so they are included in section_count too.
    for (const auto& section : snapshot.sections)
        if (section.kind == "lesson") ++digest.lesson_count;
    digest.digest = common::sha256_hex(text);
    digest.source_available = source_available;
    return digest;
}

// A missing row only makes the source unavailable here; whether the call fails is left to the
// export that follows.
common::Result<BookDigest> digest_book(store::Store& store, std::int64_t book_id) {
    QD_TRY_ASSIGN(auto row, store.book(book_id));
    const bool source_available = row && is_file_path(row->source_path);
    QD_TRY_ASSIGN(auto snapshot, store.export_sync_book(book_id));
    return book_digest(snapshot, source_available);
}

common::Result<UploadPlan> plan_upload(const std::optional<std::string>& source_sha256,
                                       const std::filesystem::path& source_path) {
    if (!source_sha256) return common::fail("Book has no source fingerprint.");
    const std::string extension = extension_of(source_path);

    struct stat info {};
    // errno is read straight after the failed call, before another system call can replace it.
    if (::stat(source_path.c_str(), &info) != 0)
        return common::fail(fmt::format("Could not inspect book file: {}",
                                        io_error_to_string(std::error_code(errno, std::system_category()))));

    UploadPlan plan;
    plan.total_size = static_cast<std::uint64_t>(info.st_size);
    // The limit is inclusive, and an empty file also gets one part, so num_parts is never 0.
    if (plan.total_size <= kSinglePartLimit) {
        plan.num_parts = 1;
        plan.part_names.push_back(fmt::format("{}.{}", *source_sha256, extension));
    } else {
        // Rounds up so the remainder gets its own part: 100,000,000 bytes give 3 parts, the last
        // of 20,308,224 bytes. Just above the single-part limit the result is already 2.
        plan.num_parts = (plan.total_size + kPartSize - 1) / kPartSize;
        plan.part_names = upload_part_names(*source_sha256, extension, 0, plan.num_parts);
    }
    return plan;
}

// Numbering starts at 0, so a plan of 3 parts ends in ".part2". The range form can also name a
// part of the sequence; start >= end gives no names.
std::vector<std::string> upload_part_names(std::string_view fingerprint, std::string_view extension, std::uint64_t start,
                                           std::uint64_t end) {
    std::vector<std::string> names;
    for (auto i = start; i < end; ++i) names.push_back(fmt::format("{}.{}.part{}", fingerprint, extension, i));
    return names;
}

// Entries outside the range stay in the map. With texts for 1, 3 and 7 and the range 1 to 3, the
// result is pages 1, 2 (empty) and 3, and 7 remains.
std::vector<store::SyncPage> collect_snapshot_pages(std::map<std::int64_t, std::string>& pages, std::int64_t first,
                                                    std::int64_t last) {
    std::vector<store::SyncPage> out;
    for (auto ordinal = first; ordinal <= last; ++ordinal) {
        store::SyncPage page{ordinal, {}};
        if (auto it = pages.find(ordinal); it != pages.end()) {
            page.text = std::move(it->second);
            pages.erase(it);
        }
        out.push_back(std::move(page));
        // Leaves before ++ordinal could overflow the signed counter when last is the largest
        // value.
        if (ordinal == std::numeric_limits<std::int64_t>::max()) break;
    }
    return out;
}

// With base 10, two texts become pages 11 and 12.
std::vector<store::SyncPage> enumerate_pages_from(std::vector<std::string> texts, std::int64_t base) {
    std::vector<store::SyncPage> pages;
    pages.reserve(texts.size());
    for (std::size_t n = 0; n < texts.size(); ++n)
        pages.push_back(store::SyncPage{base + 1 + static_cast<std::int64_t>(n), std::move(texts[n])});
    return pages;
}

}  // namespace commands
