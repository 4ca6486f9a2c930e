// The error value every operation returns: an English message meant for the
// learner, and the chain of causes that led to it. `display()` renders the
// whole chain as "message: cause: cause" for the error stream and the logs;
// `shown()` is what the learner reads, which leaves out the causes below an
// error that says all the learner needs (`with_private_causes`). Errors are
// cheap to copy (the cause chain is shared and immutable), so they pass
// freely across threads.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace common {

class Error {
public:
    explicit Error(std::string message) : message_(std::move(message)) {}
    Error(std::string message, Error cause)
        : message_(std::move(message)), cause_(std::make_shared<const Error>(std::move(cause))) {}

    // The outermost message alone.
    const std::string& message() const { return message_; }
    // The next error down the chain, or null.
    const Error* cause() const { return cause_.get(); }
    // Every message from the outermost to the root cause.
    std::vector<std::string> chain() const;
    // "message: cause: cause".
    std::string display() const;
    // As `display()`, down to the first error whose causes are private.
    std::string shown() const;

    // Wraps this error as the cause of a new one with `outer` as its message.
    Error context(std::string outer) const& { return Error(std::move(outer), *this); }
    Error context(std::string outer) && { return Error(std::move(outer), std::move(*this)); }

    // A numeric code of the library that raised this error (SQLite's extended
    // result code for the store's errors, the errno for a failed system call
    // of a file operation), 0 when there is none. Callers that must tell
    // kinds of failure apart look along the chain for it.
    int code() const { return code_; }
    Error with_code(int code) && {
        code_ = code;
        return std::move(*this);
    }

    // Marks this error's message as complete for the learner: its causes
    // (a server's or a library's own words) are for the error stream and
    // the logs only.
    Error with_private_causes() && {
        private_causes_ = true;
        return std::move(*this);
    }
    bool causes_private() const { return private_causes_; }

    bool operator==(const Error& other) const { return display() == other.display(); }

private:
    std::string message_;
    std::shared_ptr<const Error> cause_;
    int code_ = 0;
    bool private_causes_ = false;
};

// What the learner is shown for `error` (`Error::shown`). When that leaves
// causes out, the whole chain goes to the error stream first, after `where`
// (what failed), so a maintainer still reads it.
std::string learner_text(const Error& error, std::string_view where);

}  // namespace common
