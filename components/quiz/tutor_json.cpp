/*
 * Cuts the JSON span from a tutor reply with cut_reply_json; failures other than Invalid are
 * reported as incomplete.
 */
#include "quiz/tutor_json.h"

#include "quiz/reply_json.h"

namespace runtime::quiz {

common::Result<std::string_view> parse_tutor_json(std::string_view reply, char open, char close) {
    auto cut = cut_reply_json(reply, open, close);
    if (cut) return *cut;
    return common::fail(cut.error() == ReplyCutFailure::Invalid ? kTutorInvalidResponse : kTutorIncompleteResponse);
}

}  // namespace runtime::quiz
