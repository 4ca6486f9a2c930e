/*
 * Walks an error's cause chain from the outermost message inward and gives it as a list, as one
 * joined line, or as that line cut at the first error with private causes; learner_text() compares
 * the last two.
 */
#include "common/error.h"

#include <cstdio>

namespace common {

std::vector<std::string> Error::chain() const {
    std::vector<std::string> out;
    for (const Error* e = this; e != nullptr; e = e->cause()) out.push_back(e->message_);
    return out;
}

std::string Error::display() const {
    std::string out = message_;
    for (const Error* e = cause(); e != nullptr; e = e->cause()) {
        out += ": ";
        out += e->message_;
    }
    return out;
}

std::string Error::shown() const {
    std::string out = message_;
    // The flag is tested before each step, so an error with private causes still shows its own
    // message.
    for (const Error* e = this; !e->private_causes_ && e->cause() != nullptr;) {
        e = e->cause();
        out += ": ";
        out += e->message_;
    }
    return out;
}

std::string learner_text(const Error& error, std::string_view where) {
    std::string shown = error.shown();
    std::string whole = error.display();
    if (whole != shown)
        std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(where.size()), where.data(), whole.c_str());
    return shown;
}

}  // namespace common
