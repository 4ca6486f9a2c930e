// Narration::complete_cancellable: a plain tutor completion that yields to
// the learner. It starts only while background work is not paused, its
// cancel flag is in the pipeline's list for as long as it runs, and a pause
// during it sets the flag, so the caller sends it again once the pause ends.
#include <atomic>
#include <memory>

#include "common/unicode.h"
#include "llm/client.h"
#include "narration/narration.h"

namespace runtime::narration {

common::Result<CancellableReply> Narration::complete_cancellable(const std::vector<llm::Message>& messages,
                                                                 std::uint32_t max_tokens, float temperature,
                                                                 PartialReply partial) {
    const CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
    do wait_while_background_paused();
    while (!register_job(cancel));

    std::string text;
    common::Result<llm::StreamStats> stats =
        tutor_->stream_completion(messages, max_tokens, *cancel, temperature, [&text](std::string_view piece) {
            text.append(piece);
            return true;
        });
    remove_job(cancel);

    if (cancel->load()) return CancellableReply{.cancelled = true};
    std::string_view trimmed = common::trim_unicode_whitespace(text);
    if (!stats) {
        if (partial == PartialReply::Keep && !trimmed.empty())
            return CancellableReply{.text = std::string(trimmed), .broken = std::move(stats).error()};
        return std::unexpected(std::move(stats).error());
    }
    return CancellableReply{.text = std::string(trimmed), .cut = stats->cut};
}

}  // namespace runtime::narration
