// Narration::complete_cancellable: a plain tutor completion that yields to
// the learner. It starts only while background work is not paused, its
// cancel flag is in the pipeline's list for as long as it runs, and a pause
// during it sets the flag, so the caller sends it again once the pause ends.
#include <atomic>
#include <memory>

#include "llm/client.h"
#include "narration/narration.h"

namespace runtime::narration {

common::Result<CancellableReply> Narration::complete_cancellable(const std::vector<llm::Message>& messages,
                                                                 std::uint32_t max_tokens, float temperature) {
    const CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
    do wait_while_background_paused();
    while (!register_job(cancel));

    common::Result<std::string> reply = tutor_->complete(messages, max_tokens, *cancel, temperature);
    remove_job(cancel);

    if (cancel->load()) return CancellableReply{.cancelled = true, .text = {}};
    if (!reply) return std::unexpected(std::move(reply).error());
    return CancellableReply{.cancelled = false, .text = std::move(*reply)};
}

}  // namespace runtime::narration
