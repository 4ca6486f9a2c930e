// The signal steps of expressive speech over mono float samples: pitch shift
// by resampling, the sentence-end loudness contour, room reflections and the
// synthetic breath between long chunks. Single passes, no locks; none fails.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tts::expressive {

// Resamples by `factor`: above 1 raises the pitch and shortens the audio.
// Fewer than 4 samples, a factor within 0.005 of 1 or one that is not a
// positive finite number give an unchanged copy.
std::vector<float> apply_pitch_shift(std::span<const float> samples, float factor);

// Over the last 200 ms (at most a third of the audio): a question rises by up
// to 8 %, an exclamation by up to 5 %, anything else falls by up to 8 %.
void apply_prosody_contour(std::span<float> samples, std::uint32_t sample_rate, std::string_view text);

// Three reflections (13, 21 and 34 ms) mixed in with weight `mix`. In place
// and recursive: the delayed samples read are already processed ones.
void apply_room_reflections(std::span<float> samples, std::uint32_t sample_rate, float mix);

// Band-limited noise around 2200 Hz that swells over 65 % of its length and
// fades over the rest, at `level_db`. The same arguments give the same
// samples.
std::vector<float> synthesize_breath(std::uint32_t sample_rate, std::uint32_t duration_ms, std::uint64_t seed,
                                     float level_db);

}  // namespace tts::expressive
