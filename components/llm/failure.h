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
#include <string_view>
#include <vector>

#include "common/error.h"

namespace llm {

enum class FailureKind {
    KeyRefused,       // status 401 or 403: the API key or the sign-in was turned down
    KeyUnusable,      // the key holds a character that no request may carry
    ServerError,      // any other error status
    TimedOut,         // a time limit ran out before the server answered or finished
    Dropped,          // the connection broke, or closed without an answer
    NoNetwork,        // the server could not be reached
    NotChatServer,    // the address answers, but not as a chat-completions server
    ModelNotOffered,  // the server has no model by the name asked for
    PromptTooLong,    // the request is longer than the model's context
    ReplyFailed,      // the server ended the reply with an error of its own
    EmptyReply,       // the reply ended without any text
};

// Where the tutor's server is, as far as the words are concerned.
enum class ServerPlace {
    Internet,
    ThisComputer,   // a loopback address or "localhost"
    LocalNetwork,   // a private, link-local or ".local" address
};

struct Failure {
    FailureKind kind = FailureKind::ServerError;
    int status = 0;        // the HTTP status; 0 when there was none
    bool gateway = false;  // the hosted tutor gateway, not the learner's own key
    ServerPlace place = ServerPlace::Internet;
    std::string model;                 // the model asked for (ModelNotOffered)
    std::vector<std::string> offered;  // models the server offers, when known (ModelNotOffered)
    // The server's own account, when it gave one; the words quote it only
    // where it tells the learner more than a status can (a missing model, an
    // over-long page, an error inside the stream).
    std::string server_message;
};

// Sentences without a final full stop, so that the road that shows them can
// add its own ("Ask your question again.").
std::string learner_words(const Failure& failure);

// The learner's words, with `technical` as their private cause.
common::Error failure_error(const Failure& failure, common::Error technical);

// The failure behind an error status of the chat-completions server.
Failure status_failure(int status, bool gateway, ServerPlace place = ServerPlace::Internet);

// The failure behind a transport error of the HTTP client (`common::http`):
// reaching the server, a time limit, the connection breaking.
Failure transport_failure(const common::Error& error, bool gateway, ServerPlace place = ServerPlace::Internet);

// Where the server of a base URL such as "http://127.0.0.1:8080/v1" is.
ServerPlace server_place(std::string_view base_url);

// The server's own message in an error body: "error.message", a string
// "error", "message" or "detail" of a JSON body, or a short plain-text
// body; at most 300 characters, empty when there is none.
std::string server_message(std::string_view body);
// The text trimmed and cut to its first 300 characters.
std::string message_excerpt(std::string_view text);

// What an error status says about the request, from its body.
enum class Refusal {
    Other,
    Model,          // the model asked for is not there
    PromptTooLong,  // the prompt does not fit the model's context
};
Refusal refusal_of(int status, std::string_view body, std::string_view model);

}  // namespace llm
