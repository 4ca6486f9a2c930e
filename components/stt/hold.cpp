/*
 * Collects the audio of one held question and transcribes it piece by piece while it grows.
 * Positions in the one sample buffer track the progress: fed_ is how far the detector has heard,
 * done_ how far audio has been settled into segments_, and last_partial_at_ where the latest
 * partial ended. advance() moves them forward, cutting where the detector ends a segment or where
 * too much audio is waiting. finish() then weighs the last partial, the joined pieces and
 * sometimes a decode of the whole buffer, and uses up the object.
 */
#include "stt/hold.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstring>
#include <exception>

#include "common/char_class.h"
#include "common/unicode.h"
#include "stt/internal/sherpa_api.h"
#include "stt/model_files.h"

namespace stt {

namespace {

constexpr size_t kInitialRoom = 480000;    // 30 s
constexpr size_t kWindow = 512;            // detector window
constexpr size_t kPartialStep = 4800;      // 300 ms
// Must stay above kCutWindowStart, so that the search for a forced cut begins after done_.
constexpr size_t kForcedCutAfter = 64000;  // 4 s not yet transcribed
constexpr size_t kFrame = 320;             // 20 ms
constexpr size_t kCutWindowStart = 24000;  // 1.5 s before the end
constexpr size_t kCutFrames = 65;          // up to the frame ending 200 ms before the end
constexpr size_t kWholePassLimit = 320000; // 20 s

double rms(std::span<const float> samples) {
    if (samples.empty()) return 0.0;
    double sum = 0.0;
    for (float s : samples) sum += static_cast<double>(s) * s;
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

size_t word_count(const std::string& text) { return common::split_unicode_whitespace(text).size(); }

}  // namespace

// Finds four one-letter words in a row, whatever non-letters separate them. "D.N.A.S" counts four
// and is true, "D N A" stops at three, and a longer word sets the count back to zero.
bool has_spelled_run(const std::string& text) {
    size_t run = 0;
    size_t i = 0;
    while (i < text.size()) {
        if (!common::is_ascii_letter(text[i])) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < text.size() && common::is_ascii_letter(text[j])) ++j;
        run = (j - i == 1) ? run + 1 : 0;
        if (run >= 4) return true;
        i = j;
    }
    return false;
}

std::string choose_whole_text(std::string candidate, std::string whole) {
    // Letters spelled out in the candidate are kept when the whole pass has lost them, whatever
    // the word counts say.
    if (has_spelled_run(candidate) && !has_spelled_run(whole)) return candidate;
    const size_t w = word_count(whole);
    const size_t c = word_count(candidate);
    if (w == 0) return candidate;
    if (c == 0) return whole;
    // The whole pass wins only at a plausible length. Against a candidate of 10 words, 5 or fewer
    // are too few, 6 to 23 are accepted, and 24 or more are too many.
    if (5 * w < 3 * c) return candidate;
    if (w <= 2 * c + 3) return whole;
    return candidate;
}

// Segments must not be empty, or a doubled space appears; the callers store only pieces that have
// text. An empty tail is skipped.
std::string join_segments(const std::vector<std::string>& segments, const std::string& tail) {
    std::string out;
    auto add = [&out](const std::string& text) {
        if (!out.empty()) out += ' ';
        out += text;
    };
    for (const std::string& segment : segments) add(segment);
    if (!tail.empty()) add(tail);
    return out;
}

void Hold::DetectorFree::operator()(const SherpaOnnxVoiceActivityDetector* detector) const {
    SherpaOnnxDestroyVoiceActivityDetector(detector);
}

Hold::Hold(std::shared_ptr<const Stt> recogniser, const SherpaOnnxVoiceActivityDetector* detector)
    : recogniser_(std::move(recogniser)), detector_(detector) {
    samples_.reserve(kInitialRoom);
}

Hold::Hold(Hold&&) noexcept = default;
Hold& Hold::operator=(Hold&&) noexcept = default;
Hold::~Hold() = default;

common::Result<Hold> Hold::create(std::shared_ptr<const Stt> recogniser, const VadSettings& settings) {
    auto model = check_model_file(settings.model_path.parent_path(), settings.model_path.filename().string(),
                                  settings.model_sha256);
    if (!model) return common::fail("failed to create Silero VAD", std::move(model).error());
    // The config keeps only a pointer to this text, so it has to live until the detector has been
    // created.
    const std::string model_text = model->string();

    SherpaOnnxVadModelConfig config;
    std::memset(&config, 0, sizeof config);
    config.silero_vad.model = model_text.c_str();
    config.silero_vad.threshold = 0.5f;
    config.silero_vad.min_silence_duration = settings.min_silence;
    config.silero_vad.min_speech_duration = 0.2f;
    config.silero_vad.window_size = static_cast<int32_t>(kWindow);
    config.silero_vad.max_speech_duration = 15.0f;
    config.sample_rate = 16000;
    config.num_threads = 1;
    config.provider = "cpu";
    config.debug = 0;
    const SherpaOnnxVoiceActivityDetector* detector = nullptr;
    try {
        detector = SherpaOnnxCreateVoiceActivityDetector(&config, 60.0f);
    } catch (const std::exception& e) {
        // The library throws on a file ONNX Runtime cannot read.
        return common::fail("failed to create Silero VAD", common::Error(e.what()));
    } catch (...) {
        return common::fail("failed to create Silero VAD");
    }
    if (detector == nullptr) return common::fail("failed to create Silero VAD");
    return Hold(std::move(recogniser), detector);
}

std::string Hold::transcribe(size_t begin, size_t end) const {
    return recogniser_->transcribe(std::span<const float>(samples_).subspan(begin, end - begin));
}

std::optional<std::string> Hold::advance(std::span<const float> batch, bool partial_mode) {
    samples_.insert(samples_.end(), batch.begin(), batch.end());
    const size_t length = samples_.size();

    // The detector gets whole windows only, and the remainder waits for a later batch. With
    // batches of 80 samples, the seventh brings 560, of which 512 are fed and 48 wait.
    while (fed_ + kWindow <= length) {
        SherpaOnnxVoiceActivityDetectorAcceptWaveform(detector_.get(), samples_.data() + fed_,
                                                      static_cast<int32_t>(kWindow));
        fed_ += kWindow;
    }

    bool cut = false;
    while (SherpaOnnxVoiceActivityDetectorEmpty(detector_.get()) == 0) {
        const SherpaOnnxSpeechSegment* segment = SherpaOnnxVoiceActivityDetectorFront(detector_.get());
        size_t end = 0;
        if (segment != nullptr) {
            const int64_t stop = static_cast<int64_t>(segment->start) + segment->n;
            // Clamped to the buffer, so that the range handed to transcribe() stays valid. A null
            // segment leaves end at 0 and is popped without a cut.
            end = std::min(static_cast<size_t>(std::max<int64_t>(stop, 0)), length);
            SherpaOnnxDestroySpeechSegment(segment);
        }
        SherpaOnnxVoiceActivityDetectorPop(detector_.get());
        // A segment that ends before done_ was already covered by a forced cut, so it is not
        // transcribed twice.
        if (end > done_) {
            // From the previous cut, not the segment's start: nothing between
            // segments is lost.
            std::string text = transcribe(done_, end);
            if (!text.empty()) segments_.push_back(std::move(text));
            // Moves on even when the text was empty, so the same stretch is not decoded again.
            done_ = end;
            cut = true;
        }
    }

    bool forced = false;
    // Speech without a pause is cut here, which bounds the tail that every partial decodes again.
    // The cut falls in the middle of the quietest 20 ms frame of the search window, leaving
    // between 3360 and 23840 samples for the next piece.
    if (length - done_ > kForcedCutAfter) {
        const size_t first = length - kCutWindowStart;
        size_t quietest = first;
        double quietest_level = rms(std::span<const float>(samples_).subspan(first, kFrame));
        for (size_t i = 1; i < kCutFrames; ++i) {
            const size_t start = first + i * kFrame;
            const double level = rms(std::span<const float>(samples_).subspan(start, kFrame));
            // strong_order gives NaN a place too, where a plain < would be false. Equal levels
            // keep the earlier frame.
            if (std::strong_order(level, quietest_level) < 0) {
                quietest = start;
                quietest_level = level;
            }
        }
        const size_t at = quietest + kFrame / 2;
        std::string text = transcribe(done_, at);
        if (!text.empty()) segments_.push_back(std::move(text));
        done_ = at;
        forced = true;
    }

    if (!partial_mode) return std::nullopt;
    // A cut brings a new partial at once; otherwise 300 ms of new audio must have arrived.
    if (!forced && !cut && length - last_partial_at_ < kPartialStep) return std::nullopt;

    last_partial_at_ = length;
    // The tail after done_ is still growing, so its text goes into the partial but not into
    // segments_.
    partial_ = join_segments(segments_, transcribe(done_, length));
    return partial_;
}

std::optional<std::string> Hold::push(std::span<const float> batch) { return advance(batch, true); }

// Only appends, without detector or decoding, while finish() can still take the backlog in one
// piece. Once it would exceed 64000 samples, advance() runs to cut it, with no partial made.
void Hold::push_before_finish(std::span<const float> batch) {
    if (samples_.size() + batch.size() - done_ > kForcedCutAfter) {
        (void)advance(batch, false);
        return;
    }
    samples_.insert(samples_.end(), batch.begin(), batch.end());
}

HoldResult Hold::finish() && {
    const std::span<const float> all(samples_);
    // Audio that the last partial has not heard. If it is silent, that partial already covers the
    // question.
    const std::span<const float> tail = all.subspan(last_partial_at_);
    const size_t n = tail.size();
    const double level = rms(tail);
    // Shorter tails may be louder and still count as silent: at a level of 0.003, 1600 samples
    // pass but 3200 do not.
    const bool silent =
        n == 0 || level <= 0.0002 || (n <= 4000 && level <= 0.002) || (n <= 2000 && level <= 0.004);

    std::string candidate;
    if (silent && !common::trim_unicode_whitespace(partial_).empty()) {
        candidate = partial_;
    } else {
        const std::span<const float> rest = all.subspan(done_);
        std::string rest_text;
        // A rest that is almost silent is not decoded, and its empty text adds nothing to the
        // joined pieces.
        if (!rest.empty() && rms(rest) > 0.0002) rest_text = recogniser_->transcribe(rest);
        std::string joined = join_segments(segments_, rest_text);
        // The last partial wins only with more words; a tie goes to the joined text, which
        // includes the newest audio.
        candidate = word_count(partial_) > word_count(joined) ? partial_ : std::move(joined);
    }

    HoldResult result{whole_pass(std::move(candidate))};
    // Released only after whole_pass(), which still needs the recogniser.
    detector_.reset();
    recogniser_.reset();
    return result;
}

// One decode of the whole question, for short questions that were cut into
// pieces: a single pass often reads better than the joined pieces.
std::string Hold::whole_pass(std::string candidate) const {
    // segments_ holds only pieces with text, so a cut that produced none does not lead to a second
    // decode.
    if (segments_.empty() || samples_.size() > kWholePassLimit) return candidate;
    std::string whole = recogniser_->transcribe(samples_);
    return choose_whole_text(std::move(candidate), std::move(whole));
}

}  // namespace stt
