// Cuts the streamed text of a tutor answer into short chunks the voice can
// speak at once: a short first chunk, then sentences or sentence parts of
// bounded length. A leading filler opener is removed before anything is
// spoken; text is held back until a cut is certain, so the chunks do not
// depend on how the text was split into pieces. One speaker per answer,
// used from one thread at a time.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace answer {

struct SpeakerOptions {
    // The most words the answer may speak in total; the first chunk is
    // spoken whatever its length.
    std::optional<size_t> word_cap;
    size_t first_min_words = 3;  // soft-break minimum of the first chunk
    size_t first_max_words = 6;  // hard maximum of the first chunk
    size_t min_words = 8;
    size_t max_words = 22;
    // No opener removal, and 2 words suffice to start.
    bool keep_fillers = false;
};

class Speaker {
public:
    explicit Speaker(SpeakerOptions options = {});

    // Chunks that can be spoken now, in order (possibly none).
    std::vector<std::string> push(std::string_view piece);
    // The remaining chunks; call once, after the last piece.
    std::vector<std::string> finish();
    // The chunks that can be cut from the buffer now; with flush, the rest
    // of the buffer becomes a last chunk.
    std::vector<std::string> drain_sentences(bool flush);

    bool done() const { return done_; }
    bool started() const { return started_; }
    size_t words_spoken() const { return words_spoken_; }

private:
    SpeakerOptions options_;
    std::string buffer_;
    size_t chunks_ = 0;
    size_t words_spoken_ = 0;
    bool started_ = false;
    bool done_ = false;
};

}  // namespace answer
