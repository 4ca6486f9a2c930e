// What the pronunciation engine asks for a piece its lexicons do not know.
// The engine's own model (an ONNX network over the asset's symbol tables)
// and espeak-ng, which stands in while no such network ships, both answer
// through this interface.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/mutex.h"
#include "common/result.h"
#include "onnx/runtime.h"

namespace tts::multilingual {

// The model's symbol tables from the pronunciation asset.
struct Vocabularies {
    std::unordered_map<std::string, int64_t> input;  // symbol text to id
    std::vector<std::string> output;                 // id to symbol text
};

struct PieceQuery {
    std::string_view language;  // "hi", "es" or "fr"
    std::string_view before;    // one lower-case character or "#"
    std::string_view piece;
    std::string_view after;
};

class PieceModel {
public:
    virtual ~PieceModel() = default;
    // Safe to call from several threads at once.
    virtual common::Result<std::string> phonemes(const Vocabularies& vocab, const PieceQuery& query) const = 0;
};

// espeak-ng's reading of the piece alone, in voice-model symbols.
class EspeakPieceModel final : public PieceModel {
public:
    common::Result<std::string> phonemes(const Vocabularies& vocab, const PieceQuery& query) const override;
};

// The grapheme-to-phoneme network: inputs "chars" (int64, 1 x n) and "pad"
// (bool, 1 x n), output "best" (int64, 1 x 3n), one session run at a time.
class OnnxPieceModel final : public PieceModel {
public:
    // A session from the model bytes with one intra-operation thread.
    static common::Result<std::unique_ptr<OnnxPieceModel>> create(onnx::Runtime& runtime,
                                                                  std::span<const std::byte> model);
    common::Result<std::string> phonemes(const Vocabularies& vocab, const PieceQuery& query) const override;

    // The ids the network is given for a query (exposed for tests).
    static std::vector<int64_t> input_ids(const Vocabularies& vocab, const PieceQuery& query);
    // The symbols the network's best ids spell.
    static std::string decode(const Vocabularies& vocab, std::span<const int64_t> best, size_t limit);

private:
    explicit OnnxPieceModel(onnx::Session session) : session_(std::move(session)) {}
    mutable common::Mutex mutex_;
    mutable bool poisoned_ QD_GUARDED_BY(mutex_) = false;
    onnx::Session session_ QD_GUARDED_BY(mutex_);
};

}  // namespace tts::multilingual
