/*
 * Turns one piece of text into phonemes, either by asking espeak-ng or by running an ONNX model.
 * On the model path the query becomes one row of symbol ids, the session answers with best ids,
 * and these are collapsed and looked up in the output table. The session and its poisoned flag are
 * shared between callers, so a run holds the mutex; the row is built before the lock is taken.
 */
#include "tts/internal/multilingual/piece_model.h"

#include <fmt/format.h>

#include "common/text_case.h"
#include "common/unicode.h"
#include "tts/internal/multilingual/espeak.h"

namespace tts::multilingual {

namespace {

// Counts code points, not bytes. Longer pieces are cut, so a row has at most 60 + 5 ids, markers
// and context included.
constexpr size_t kMaxPieceChars = 60;

// A symbol the vocabulary lacks becomes "<unk>", or 0 if that is missing too, so encoding never
// fails.
int64_t id_of(const Vocabularies& vocab, const std::string& symbol) {
    if (auto it = vocab.input.find(symbol); it != vocab.input.end()) return it->second;
    if (auto it = vocab.input.find("<unk>"); it != vocab.input.end()) return it->second;
    return 0;
}

}  // namespace

common::Result<std::string> EspeakPieceModel::phonemes(const Vocabularies&, const PieceQuery& query) const {
    return espeak_phonemes(query.piece, query.language);
}

common::Result<std::unique_ptr<OnnxPieceModel>> OnnxPieceModel::create(onnx::Runtime& runtime,
                                                                        std::span<const std::byte> model) {
    QD_TRY_ASSIGN(auto session, runtime.session_from_bytes(model, {.intra_op_threads = 1}));
    // phonemes() asks for the first output name, so a model without one must be refused here.
    if (session.output_names().empty()) return common::fail("The pronunciation model has no output");
    return std::unique_ptr<OnnxPieceModel>(new OnnxPieceModel(std::move(session)));
}

std::vector<int64_t> OnnxPieceModel::input_ids(const Vocabularies& vocab, const PieceQuery& query) {
    std::vector<int64_t> ids;
    ids.push_back(id_of(vocab, fmt::format("<{}>", query.language)));
    ids.push_back(id_of(vocab, std::string(query.before)));
    ids.push_back(id_of(vocab, "<s1>"));
    std::string lower = common::full_lower(query.piece);
    size_t pos = 0;
    for (size_t count = 0; pos < lower.size() && count < kMaxPieceChars; ++count) {
        size_t start = pos;
        common::next_code_point(lower, pos);
        ids.push_back(id_of(vocab, lower.substr(start, pos - start)));
    }
    ids.push_back(id_of(vocab, "<s2>"));
    ids.push_back(id_of(vocab, std::string(query.after)));
    return ids;
}

// Id 0 is a blank and a repeated id counts once: 5 5 0 5 7 gives the symbols 5, 5, 7. Ids outside
// the table are skipped.
std::string OnnxPieceModel::decode(const Vocabularies& vocab, std::span<const int64_t> best, size_t limit) {
    std::string out;
    int64_t previous = 0;
    for (size_t i = 0; i < best.size() && i < limit; ++i) {
        int64_t value = best[i];
        if (value != 0 && value != previous && value > 0 && static_cast<uint64_t>(value) < vocab.output.size()) {
            out += vocab.output[static_cast<size_t>(value)];
        }
        // Updated for blanks too, which is what lets a doubled symbol through.
        previous = value;
    }
    return out;
}

common::Result<std::string> OnnxPieceModel::phonemes(const Vocabularies& vocab, const PieceQuery& query) const {
    std::vector<int64_t> ids = input_ids(vocab, query);
    const auto n = static_cast<int64_t>(ids.size());
    std::vector<onnx::NamedTensor> inputs;
    QD_TRY_ASSIGN(auto chars, onnx::Tensor::make<int64_t>({1, n}, ids));
    QD_TRY_ASSIGN(auto pad, onnx::Tensor::filled_bool({1, n}, false));
    inputs.push_back({"chars", std::move(chars)});
    inputs.push_back({"pad", std::move(pad)});

    common::MutexLock lock(mutex_);
    if (poisoned_) return common::fail("Pronunciation engine unavailable");
    common::Result<std::vector<onnx::Tensor>> outputs = common::fail("Pronunciation engine unavailable");
    try {
        outputs = session_.run(inputs, std::span(session_.output_names()).first(1));
    } catch (...) {
        // A run that died half-way leaves the session in doubt for good.
        poisoned_ = true;
        return common::fail("Pronunciation engine unavailable");
    }
    // An error that is returned, not thrown, leaves the session usable for later calls.
    if (!outputs) return std::unexpected(outputs.error());
    QD_TRY_ASSIGN(auto best, outputs->front().values<int64_t>());
    return decode(vocab, best, 3 * ids.size());
}

}  // namespace tts::multilingual
