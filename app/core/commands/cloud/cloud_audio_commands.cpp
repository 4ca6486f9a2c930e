// The narration audio cache carried between devices. Every cached sentence
// audio is described by two hashes, of its sentence text and of its WAV
// bytes, so a description checks itself: audio is handed over only while
// both still hold, and taken back only for the same sentence text. Files
// are handled whole in memory and never above 32 MiB.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "commands/cloud/cloud_commands.h"
#include "commands/cloud/cloud_task.h"
#include "commands/cloud/sync_records_json.h"
#include "common/descriptor.h"
#include "common/durable_write.h"
#include "common/sha256.h"

namespace commands {
namespace {

namespace fs = std::filesystem;

// 32 * 1024 * 1024 bytes. A file of exactly this size is still accepted; one byte more is too
// large.
constexpr std::size_t kMaxAudioBytes = 33'554'432;
// The shortest possible WAV header: "RIFF", a four-byte length and "WAVE".
constexpr std::size_t kMinAudioBytes = 12;
// This limit and the next count bytes, not characters, so text outside ASCII reaches them sooner.
constexpr std::size_t kMaxModeBytes = 128;
constexpr std::size_t kMaxVoiceBytes = 256;
constexpr std::size_t kReadBlock = 1 << 16;

// The two failures are kept apart for `handle_cloud_audio_read`, which reports an unreadable file
// as unavailable and an oversized one as changed.
enum class FileState { Read, Unreadable, TooLarge };

// Starts as unreadable, so each early return in `read_audio_file` reports a failure unless the
// state was set on purpose.
struct AudioFile {
    FileState state = FileState::Unreadable;
    std::string bytes;
};

// Reads a regular file whole, but never more than one byte past the limit.
AudioFile read_audio_file(const std::string& path) {
    AudioFile file;
    const common::Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return file;
    struct stat info {};
    // Asked of the open descriptor and not of the path, so the check and the reading concern the
    // same file even if the name is replaced meanwhile. Folders and devices are refused.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return file;
    // The size only saves reallocations. The file may still grow while it is read, so the loop
    // keeps its own count.
    if (static_cast<std::uintmax_t>(info.st_size) <= kMaxAudioBytes)
        file.bytes.reserve(static_cast<std::size_t>(info.st_size));
    char block[kReadBlock];
    for (;;) {
        ssize_t n = ::read(fd.get(), block, sizeof block);
        // A signal interrupted the read before it delivered anything; trying again loses no bytes.
        if (n < 0 && errno == EINTR) continue;
        // A fresh value drops what was read so far, so half a file is not taken for a whole one.
        if (n < 0) return AudioFile{};
        if (n == 0) break;
        file.bytes.append(block, static_cast<std::size_t>(n));
        // Tested after each block, so reading stops at the first block that passes the limit, and
        // the bytes are dropped.
        if (file.bytes.size() > kMaxAudioBytes) return AudioFile{FileState::TooLarge, {}};
    }
    file.state = FileState::Read;
    return file;
}

std::string_view bytes_as_text(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Looks at the size and the two markers only; the length field between them and the sound data are
// not examined. The size test comes first because `substr(8, 4)` throws on text shorter than 8
// bytes.
bool is_wav(std::string_view bytes) {
    return bytes.size() >= kMinAudioBytes && bytes.size() <= kMaxAudioBytes && bytes.substr(0, 4) == "RIFF" &&
           bytes.substr(8, 4) == "WAVE";
}

// The bytes as a JSON array of integers 0..255.
JsonText bytes_reply(std::string_view bytes) {
    std::string out;
    // A byte takes at most three digits and a comma, and the brackets take two more: three bytes
    // of 255 need 13 characters of the 14 reserved.
    out.reserve(bytes.size() * 4 + 2);
    out.push_back('[');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) out.push_back(',');
        // As unsigned char a byte is written as a number, 0xFF as 255; a plain char would be
        // written as a character.
        fmt::format_to(std::back_inserter(out), "{}", static_cast<unsigned char>(bytes[i]));
    }
    out.push_back(']');
    return JsonText::written(std::move(out));
}

// Replaces the file through a temporary name beside it, so that narration
// playing the same audio of another sentence never reads a half-written file.
common::Status replace_file(const fs::path& path, std::string_view bytes) {
    static std::atomic<std::uint64_t> counter{0};
    fs::path temporary = path;
    // The process id and the counter keep two writers, in this process or another, from sharing a
    // temporary file.
    temporary += fmt::format(".{}-{}.tmp", ::getpid(), counter.fetch_add(1));
    auto written = common::write_file_durably(temporary, bytes, path);
    if (written) return written;
    // A failed removal is ignored so that the caller hears the error of the write itself.
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return common::fail(written.error().display());
}

}  // namespace

// Describes each cached audio that can be read now. Files are loaded one at a time and released
// after hashing, so memory holds one of them however long the list is.
common::Result<JsonText> handle_cloud_audio_list(const Env& env, const Args& args) {
    const std::int64_t book_id = args.i64("bookId");
    QD_TRY_ASSIGN(fs::path database, session_database_path(*env.app_state));
    return on_own_connection<JsonText>(database, "", [&](store::Store& library) -> common::Result<JsonText> {
        QD_TRY_ASSIGN(auto rows, library_result(library.cached_audio_rows(book_id)));
        std::vector<store::CloudAudioEntry> entries;
        for (auto& row : rows) {
            // Missing, unreadable and oversized files are simply not offered.
            AudioFile file = read_audio_file(row.path);
            if (file.state != FileState::Read) continue;
            entries.push_back(store::CloudAudioEntry{row.page, std::move(row.mode), row.sentence_index,
                                                     std::move(row.voice), common::sha256_hex(row.text),
                                                     common::sha256_hex(file.bytes)});
        }
        return list_reply(entries);
    });
}

// Hands over the audio of one entry from the list, after checking that neither the sentence nor
// the file has changed since the entry was made.
common::Result<JsonText> handle_cloud_audio_read(const Env& env, const Args& args) {
    const std::int64_t book_id = args.i64("bookId");
    QD_TRY_ASSIGN(store::CloudAudioEntry entry,
                  record_argument("cloud_audio_read", "entry", args, cloud_audio_entry_from_json));
    QD_TRY_ASSIGN(fs::path database, session_database_path(*env.app_state));
    return on_own_connection<JsonText>(database, "", [&](store::Store& library) -> common::Result<JsonText> {
        QD_TRY_ASSIGN(auto rows, library_result(library.cached_audio_rows(book_id)));
        const store::CachedAudioRow* match = nullptr;
        for (const auto& row : rows) {
            if (row.page != entry.page || row.mode != entry.mode || row.sentence_index != entry.sentence_index ||
                row.voice != entry.voice)
                continue;
            // Hashed only once the cheaper fields agree. A row with other text is passed over and
            // the search goes on.
            if (common::sha256_hex(row.text) != entry.sentence_hash) continue;
            match = &row;
            break;
        }
        // Also the answer when no row has this page, mode, index and voice at all.
        if (!match) return common::fail("Cached sentence changed.");
        AudioFile file = read_audio_file(match->path);
        if (file.state == FileState::Unreadable) return common::fail("Cached audio is unavailable.");
        // The list never offers an oversized file, so one found here must differ from what the
        // entry described.
        if (file.state == FileState::TooLarge || common::sha256_hex(file.bytes) != entry.audio_hash)
            return common::fail("Cached audio changed.");
        return bytes_reply(file.bytes);
    });
}

common::Result<JsonText> handle_cloud_audio_restore(const Env& env, const Args& args) {
    const std::int64_t book_id = args.i64("bookId");
    QD_TRY_ASSIGN(store::CloudAudioEntry entry,
                  record_argument("cloud_audio_restore", "entry", args, cloud_audio_entry_from_json));
    auto bytes = args.json("bytes").get<std::vector<std::uint8_t>>();
    QD_TRY_ASSIGN(fs::path database, session_database_path(*env.app_state));
    // Two results are nested: the outer one tells whether the blocking job ran through, the inner
    // one what the restore itself answered. Both are unpacked before the reply.
    auto outcome =
        run_blocking<common::Result<bool>>([&] { return restore_cloud_audio_entry(database, book_id, entry, bytes); });
    if (!outcome) return common::fail(std::move(outcome.error().text));
    QD_TRY_ASSIGN(bool restored, std::move(*outcome));
    return Json(restored);
}

// True means the sentence has its audio, newly stored or already there. False means this library
// has no such page or sentence, or its text differs, which is no error. Errors are for bad input
// and for failures of the store or the disk.
common::Result<bool> restore_cloud_audio_entry(const fs::path& database, std::int64_t book_id,
                                               const store::CloudAudioEntry& entry,
                                               const std::vector<std::uint8_t>& bytes) {
    const std::string_view audio = bytes_as_text(bytes);
    // Compared as written: a hash in upper-case digits never matches.
    if (!is_wav(audio) || common::sha256_hex(audio) != entry.audio_hash) return common::fail("Invalid synced audio.");
    // A negative index has to be refused here: the cast to `std::size_t` below would turn -1 into
    // a huge number.
    if (entry.voice.size() > kMaxVoiceBytes || entry.mode.size() > kMaxModeBytes || entry.sentence_index < 0)
        return common::fail("Invalid audio metadata.");

    QD_TRY_ASSIGN(store::Store library, library_result(store::Store::open_connection(database)));
    QD_TRY_ASSIGN(auto pages, library_result(library.pages_in_range(book_id, entry.page, entry.page)));
    if (pages.empty()) return false;
    const std::int64_t page_id = pages.front().id;
    QD_TRY_ASSIGN(auto sentences, library_result(library.sentences(page_id, entry.mode)));
    const auto index = static_cast<std::size_t>(entry.sentence_index);
    // The range is tested first, since `sentences[index]` is not checked by itself.
    if (index >= sentences.size() || common::sha256_hex(sentences[index]) != entry.sentence_hash) return false;

    QD_TRY_ASSIGN(auto recorded,
                  library_result(library.audio_path(page_id, entry.mode, entry.sentence_index, entry.voice)));
    // Existing audio is left as it is, even if its bytes differ from those offered. A recorded
    // path whose file is gone falls through and is replaced.
    if (recorded && is_file_path(*recorded)) return true;

    auto folder = library_folder(database);
    if (!folder) return common::fail("Library directory unavailable.");
    // Sentences of one book with the same audio share one file.
    const fs::path cloud = *folder / "audio" / fmt::format("{}", book_id) / "cloud";
    std::error_code error;
    fs::create_directories(cloud, error);
    if (error) return common::fail(io_error_to_string(error));
    // The hash was compared with the computed one above, so the name consists of hex digits alone
    // and cannot lead out of the folder.
    const fs::path file = cloud / fmt::format("{}.wav", entry.audio_hash);
    // The file comes before the row: if writing fails, no row points to missing audio. If saving
    // the row fails, the file stays, and another attempt writes the same bytes over it.
    QD_TRY(replace_file(file, audio));
    QD_TRY(
        library_result(library.save_audio_path(page_id, entry.mode, entry.sentence_index, entry.voice, file.string())));
    return true;
}

}  // namespace commands
