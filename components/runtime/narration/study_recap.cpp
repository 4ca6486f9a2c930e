/*
 * Answers each study_summary call with the same error value, reading neither the store nor the
 * other arguments.
 */
#include "runtime/narration/narration.h"

namespace runtime::narration {

common::Result<std::string> Narration::study_summary(store::Store&, std::int64_t, std::int64_t, std::int64_t,
                                                     answer::prompts::Mode) {
    return common::fail("The study recap is not available in this version yet");
}

}  // namespace runtime::narration
