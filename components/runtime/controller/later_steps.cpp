// Steps of the session that come with the book and quiz commands. Until
// those are built, reopening a book answers that it is not available; the
// quiz talk key does nothing yet.
#include "runtime/controller/study_runtime.h"

#include <fmt/format.h>

namespace runtime::controller {

namespace {

std::unexpected<common::Error> not_available(std::string_view what) {
    return common::fail(fmt::format("{} is not available in this version yet", what));
}

}  // namespace

void StudyRuntime::quiz_hold_down() {}

common::Status StudyRuntime::open_book_range(std::int64_t, std::optional<narration::PageSpan>) {
    return not_available("Reopening the book");
}

}  // namespace runtime::controller
