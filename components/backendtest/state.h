// What the stand-in backend keeps, and the helpers its route files share.
// Internal to backendtest.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "backendtest/backend_server.h"
#include "fixtures/loopback_server.h"

namespace backendtest {

using nlohmann::json;

struct User {
    std::string id;
    std::string email;
    json user_metadata = json::object();
    std::string created_at;
};

struct AuthSession {
    std::string id;
    std::string user_id;
    std::string refresh_token;
    std::string previous_refresh_token;  // still taken for a moment after rotation
    std::int64_t rotated_at_ms = 0;
    bool active = true;
};

// A one-time code: "pkce" for the token exchange, "handoff" for the function.
struct PendingCode {
    std::string kind;
    std::string user_id;
    std::string challenge;
    std::string method;  // "s256" or "plain"
};

struct StoredObject {
    std::string id;
    std::string bytes;
    std::string content_type;
    std::string created_at;
    std::string updated_at;
};

struct SignedToken {
    std::string object_key;  // "bucket/path"
    bool upload = false;
    bool upsert = false;
    std::int64_t expires_ms = 0;
};

struct Failure {
    std::string method;
    std::string path_prefix;
    int status = 500;
    std::string body;
    int times = 1;
};

// Who a request speaks for: the claims of its bearer token when they verify.
struct Caller {
    std::optional<json> claims;
    std::string user_id;     // empty for the anonymous key or no token
    std::string session_id;
};

struct BackendServer::State {
    Options options;
    test_support::TlsFiles tls;
    httplib::Server plain;
    std::unique_ptr<httplib::SSLServer> secure;
    std::string anon_key;

    mutable std::mutex mutex;
    std::map<std::string, User> users;  // by id
    std::map<std::string, AuthSession> sessions;
    std::map<std::string, PendingCode> codes;
    std::map<std::string, std::vector<json>> tables;
    std::map<std::string, StoredObject> objects;
    std::map<std::string, SignedToken> signed_tokens;
    std::vector<Received> received;
    std::vector<json> mail;
    std::vector<Failure> failures;

    // Last, so that they stop first.
    std::unique_ptr<test_support::LoopbackServer> plain_loop;
    std::unique_ptr<test_support::LoopbackServer> secure_loop;

    // Everything below expects `mutex` held.
    User& user_by_email(const std::string& email);
    AuthSession& new_session(const std::string& user_id);
    json session_json(const AuthSession& session);
    json user_json(const User& user) const;
    Caller caller_of(const httplib::Request& req) const;
    void add_history(const std::string& user_id, const std::string& device_name, const std::string& os,
                     const std::string& event);
};

void send_json(httplib::Response& res, int status, const json& body);
// The auth server's error body: {"code", "error_code", "msg"}.
void send_auth_error(httplib::Response& res, int status, const std::string& code, const std::string& message);
json body_json(const httplib::Request& req);
bool verifier_matches(const PendingCode& code, const std::string& verifier);

// Route files: each answers the requests under its prefix (true) or leaves
// them (false). Called with the state's mutex held.
bool handle_auth(BackendServer::State& state, const httplib::Request& req, httplib::Response& res);
bool handle_rest(BackendServer::State& state, const httplib::Request& req, httplib::Response& res);
bool handle_functions(BackendServer::State& state, const httplib::Request& req, httplib::Response& res);
bool handle_storage(BackendServer::State& state, const httplib::Request& req, httplib::Response& res);

}  // namespace backendtest
