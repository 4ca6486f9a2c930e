// The tutor's failures as the learner is told them. Every failure of a
// streamed completion is one of a few kinds, and this is the one place that
// words them: what happened, then what to do. The client returns each
// failure as an error whose message is those words and whose private cause
// is the technical account (the status and the server's body, the HTTP
// client's own text), so that the page shows the words (`Error::shown`)
// while the error stream and the logs keep the whole chain
// (`Error::display`).
#pragma once

#include <string>

#include "common/error.h"

namespace llm {

enum class FailureKind {
    KeyRefused,     // status 401 or 403: the API key or the sign-in was turned down
    KeyUnusable,    // the key holds a character that no request may carry
    ServerError,    // any other error status
    TimedOut,       // a time limit ran out before the server answered or finished
    Dropped,        // the connection broke, or closed without an answer
    NoNetwork,      // the server could not be reached
    NotChatServer,  // the address answers, but not as a chat-completions server
};

struct Failure {
    FailureKind kind = FailureKind::ServerError;
    int status = 0;        // the HTTP status; 0 when there was none
    bool gateway = false;  // the hosted tutor gateway, not the learner's own key
};

// Sentences without a final full stop, so that the road that shows them can
// add its own ("Ask your question again.").
std::string learner_words(const Failure& failure);

// The learner's words, with `technical` as their private cause.
common::Error failure_error(const Failure& failure, common::Error technical);

// The failure behind an error status of the chat-completions server.
Failure status_failure(int status, bool gateway);

// The failure behind a transport error of the HTTP client (`common::http`):
// reaching the server, a time limit, the connection breaking.
Failure transport_failure(const common::Error& error, bool gateway);

}  // namespace llm
