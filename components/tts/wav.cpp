// Writing the cache's WAV layout directly (libsndfile would add "fact" and
// padding chunks and move the data) through a temporary file renamed into
// place, reading any float WAV with libsndfile.
#include "tts/wav.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <sndfile.h>

#include "common/durable_write.h"
#include "common/leftover_owner.h"

namespace tts {

namespace {

static_assert(std::endian::native == std::endian::little, "the WAV samples are written as they lie in memory");

// 12 bytes of RIFF and WAVE tags, 8 + 40 for the format chunk, and 8 for the data chunk's tag and
// length.
constexpr size_t kHeaderBytes = 68;

void put16(uint8_t* at, uint16_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Builds the header for mono 32-bit floats. RIFF numbers are stored lowest byte first, which put16
// and put32 do on any host.
std::array<uint8_t, kHeaderBytes> header(uint32_t sample_rate, uint32_t data_bytes) {
    // IEEE float sub-format GUID 00000003-0000-0010-8000-00AA00389B71.
    static constexpr uint8_t kFloatGuid[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                               0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    std::array<uint8_t, kHeaderBytes> h{};
    std::memcpy(&h[0], "RIFF", 4);
    // The RIFF length leaves out its own tag and length field, 8 of the 68 header bytes. For 100
    // samples data_bytes is 400, this field 460 and the file 468 bytes.
    put32(&h[4], data_bytes + 60);
    std::memcpy(&h[8], "WAVE", 4);
    std::memcpy(&h[12], "fmt ", 4);
    put32(&h[16], 40);
    // Marks the extensible format; the real sample type is given by the GUID at offset 44.
    put16(&h[20], 0xFFFE);
    put16(&h[22], 1);
    put32(&h[24], sample_rate);
    // Bytes per second, at 4 bytes for each mono sample: 24000 Hz gives 96000.
    put32(&h[28], sample_rate * 4);
    put16(&h[32], 4);
    put16(&h[34], 32);
    put16(&h[36], 22);
    put16(&h[38], 32);
    put32(&h[40], 1);
    std::memcpy(&h[44], kFloatGuid, 16);
    std::memcpy(&h[60], "data", 4);
    put32(&h[64], data_bytes);
    return h;
}

// A name beside the target that no other writer in this or another process
// uses at the same time.
std::filesystem::path temporary_name(const std::filesystem::path& path) {
    // The process id separates processes and the counter separates writes within one. Only
    // distinct values matter, so relaxed ordering is enough.
    static std::atomic<uint64_t> counter{0};
    std::filesystem::path temporary = path;
    // += extends the file name, where /= would start a new path component. For a.wav this gives
    // a.wav.4711-0.tmp, a form that partial_file_owner must be able to parse.
    temporary += fmt::format(".{}-{}.tmp", ::getpid(), counter.fetch_add(1, std::memory_order_relaxed));
    return temporary;
}

// Process ids are reused, so a dead writer's id may look alive; age is the second test.
constexpr std::chrono::hours kStalePartialFile{24};

bool decimal(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The writer's process id of a name temporary_name gave "{name}.wav".
std::optional<pid_t> partial_file_owner(std::string_view name) {
    if (!name.ends_with(".tmp")) return std::nullopt;
    name.remove_suffix(4);
    // Searches from the right because the cached name may itself contain ".wav.". For
    // a.wav.4711-0.tmp the match is at 1, "4711-0" remains, and the owner is 4711. A match at 0
    // means there is no name before it and is rejected.
    const std::size_t wav = name.rfind(".wav.");
    if (wav == std::string_view::npos || wav == 0) return std::nullopt;
    name.remove_prefix(wav + 5);
    const std::size_t dash = name.find('-');
    if (dash == std::string_view::npos || !decimal(name.substr(dash + 1))) return std::nullopt;
    return common::parse_process_id(name.substr(0, dash));
}

}  // namespace

common::Status write_audio_cache_wav(const std::filesystem::path& path, uint32_t sample_rate,
                                     std::span<const float> samples) {
    const std::string failed = fmt::format("creating audio cache {}", path.string());
    // The RIFF length, data plus 60, must fit 32 bits, which allows 1073741808 samples.
    if (samples.size() > (std::numeric_limits<uint32_t>::max() - 60) / 4)
        return common::fail(failed, common::Error("too many samples for a WAV file"));
    // The header also stores four times the rate, which would wrap above this bound.
    if (sample_rate > std::numeric_limits<uint32_t>::max() / 4)
        return common::fail(failed, common::Error(fmt::format("sample rate {} is out of range", sample_rate)));

    const auto h = header(sample_rate, static_cast<uint32_t>(samples.size() * 4));
    std::string bytes;
    bytes.reserve(h.size() + samples.size_bytes());
    bytes.append(reinterpret_cast<const char*>(h.data()), h.size());
    bytes.append(reinterpret_cast<const char*>(samples.data()), samples.size_bytes());

    // A reader that opened the old file keeps reading it whole; nobody ever
    // sees this one half written.
    const std::filesystem::path temporary = temporary_name(path);
    common::Status written = common::write_file_durably(temporary, bytes, path);
    if (!written) {
        // Using the error_code form, a failed removal neither throws nor hides the write error
        // returned below.
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
    }
    return common::with_context(std::move(written), failed);
}

std::size_t remove_partial_audio_files(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    // Paths are collected first and deleted after the walk, so the folders do not change under the
    // iterator.
    std::vector<fs::path> partial;
    std::error_code error;
    std::size_t seen = 0;
    const fs::recursive_directory_iterator end;
    auto it = fs::recursive_directory_iterator(root, fs::directory_options::none, error);
    // A missing root sets the error at once and the result is 0. An error later on ends the walk,
    // but files found before it are still removed.
    for (; !error && it != end && seen < kMaxAudioCacheEntries; it.increment(error), ++seen) {
        std::error_code kind;
        // Looks at the entry itself and not at a link's target, so links fail both type tests
        // below and are skipped.
        const fs::file_status status = it->symlink_status(kind);
        if (kind) continue;
        if (fs::is_directory(status)) {
            // Direct children of the root have depth 0. With a limit of 4, a folder at depth 3 is
            // not entered, so the deepest files looked at are root/a/b/c/file.
            if (it.depth() + 1 >= kPartialAudioDepth) it.disable_recursion_pending();
            continue;
        }
        if (!fs::is_regular_file(status)) continue;
        auto owner = partial_file_owner(it->path().filename().string());
        if (owner && common::leftover_removable(*owner, it->path(), kStalePartialFile)) partial.push_back(it->path());
    }
    std::size_t removed = 0;
    for (const fs::path& path : partial) {
        std::error_code ignored;
        // Counts only files this call really deleted; one that is already gone or cannot be
        // removed adds 0.
        removed += fs::remove(path, ignored) ? 1 : 0;
    }
    return removed;
}

common::Result<WavAudio> read_audio_cache_wav(const std::filesystem::path& path) {
    const std::string failed = fmt::format("opening audio cache {}", path.string());
    // libsndfile expects the format field to be zero when opening for reading.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    // Without a handle, sf_strerror(nullptr) is the way to get the reason the open failed.
    if (file == nullptr) return common::fail(failed, common::Error(sf_strerror(nullptr)));
    // Closes the file on every return below. It is created after the null check because its
    // destructor does not test the handle.
    struct Closer {
        SNDFILE* f;
        ~Closer() { sf_close(f); }
    } closer{file};
    // libsndfile would quietly convert integer samples to floats, so other sample types are
    // refused here. The mask ignores the container type.
    if ((info.format & SF_FORMAT_SUBMASK) != SF_FORMAT_FLOAT)
        return common::fail(failed, common::Error("the samples are not 32-bit floats"));
    if (info.samplerate <= 0 || info.channels <= 0)
        return common::fail(failed, common::Error("the header has no sample rate or channels"));

    WavAudio audio;
    audio.sample_rate = static_cast<uint32_t>(info.samplerate);
    // Channels stay interleaved: 100 frames of stereo give 200 values. sf_read_float counts values
    // too, not frames, so the two totals can be compared directly.
    audio.samples.resize(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
    const sf_count_t read = sf_read_float(file, audio.samples.data(), static_cast<sf_count_t>(audio.samples.size()));
    if (read < 0 || static_cast<size_t>(read) != audio.samples.size())
        return common::fail(failed, common::Error(fmt::format("only {} of {} samples could be read", read < 0 ? 0 : read,
                                                              audio.samples.size())));
    return audio;
}

}  // namespace tts
