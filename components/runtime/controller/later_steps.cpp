// Steps of the session that come with the book opening and the narration
// flow. Until those are built, each answers that it is not available.
#include "runtime/controller/study_runtime.h"

#include <fmt/format.h>

namespace runtime::controller {

namespace {

std::unexpected<common::Error> not_available(std::string_view what) {
    return common::fail(fmt::format("{} is not available in this version yet", what));
}

}  // namespace

common::Status StudyRuntime::open_book_effect(std::int64_t) { return not_available("Opening a book"); }

common::Status StudyRuntime::queue_resume_target() { return not_available("Starting narration at a position"); }

common::Status StudyRuntime::queue_following_page(std::int64_t) {
    return not_available("Moving on to the following page");
}

}  // namespace runtime::controller
