// A loopback stand-in for the hosted backend, in memory, speaking what the
// page's client library sends: auth (provider sign-in with PKCE, emailed
// links, code exchange, refresh with rotation, sign-out of this session, all
// or all others, the user and its metadata), per-user table rows with the
// row queries the library writes, the procedures, the functions
// "desktop-handoff" and "revoke-device", and the storage bucket
// "study-sources" with signed upload and download URLs.
//
// It listens on 127.0.0.1 twice with the same routes: plain http (`url()`)
// and https (`https_url()`) with a certificate for 127.0.0.1 from a
// throw-away authority (`ca_file()`, the leaf itself in `cert_file()`).
// Signed URLs carry the address the request came in on, so a client of the
// https address gets https URLs.
//
// Access tokens are HS256 JSON Web Tokens with the claims `sub` (the user
// id) and `session_id`. Every table row belongs to the user of the request's
// token; rows of other users are neither seen nor changed.
//
// Besides the backend's own routes it serves, for the tests:
//   GET  /web/sign-in?return=&state=&code_challenge=[&email=]  the product's
//        web sign-in page: signs the address in (default
//        "learner@example.com"), keeps the challenge, and redirects (302) to
//        `return` with "handoff" and "state";
//   POST /__test/sign-in {email}  a session of another device, as JSON;
//   GET  /__test/rows/{table}  every row of a table, all users;
//   GET  /__test/requests  the requests received so far;
//   GET  /__test/mail  the sign-in links sent so far;
//   POST /__test/fail {method, path, status, body, times}  the next `times`
//        requests whose path starts with `path` get that answer.
//
// Thread-safety: every public method may be called from any thread while
// the server runs.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace backendtest {

struct Options {
    int access_token_seconds = 3600;
    // The secret access tokens are signed with.
    std::string jwt_secret = "stand-in-backend-secret-that-is-long-enough";
};

struct SessionTokens {
    std::string access_token;
    std::string refresh_token;
    std::string user_id;
    std::string session_id;
};

// A request as the server received it.
struct Received {
    std::string method;
    std::string path;
    std::string query;  // as sent, without "?"
    std::string authorization;
    std::string body;
};

class BackendServer {
public:
    explicit BackendServer(Options options = {});
    ~BackendServer();
    BackendServer(const BackendServer&) = delete;
    BackendServer& operator=(const BackendServer&) = delete;

    // False when a listener or the certificate could not be made.
    bool ok() const;
    std::string url() const;
    std::string https_url() const;
    std::string ca_file() const;
    std::string cert_file() const;
    // The public client key: a JSON Web Token with the role "anon".
    std::string anon_key() const;

    // The user of this address, made on first use; its id.
    std::string user_id(const std::string& email);
    // A fresh session of the address, as another device signing in gets it.
    SessionTokens sign_in(const std::string& email);
    // Keeps `challenge` (S256) for a one-time hand-off code of the address.
    std::string create_handoff(const std::string& email, const std::string& challenge);

    std::vector<nlohmann::json> rows(const std::string& table) const;
    std::vector<Received> requests() const;
    // The next `times` requests of `method` ("" for any) whose path starts
    // with `path_prefix` get this status and body.
    void fail(std::string method, std::string path_prefix, int status, std::string body, int times = 1);

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace backendtest
