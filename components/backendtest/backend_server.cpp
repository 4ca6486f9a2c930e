/*
 * Runs an in-process HTTP and HTTPS backend for tests, with sign-in, table rows, functions and
 * storage kept in memory. Both servers send their requests through handle(), which adds the
 * cross-origin headers, takes the state's mutex, and then tries the test routes, planned failures,
 * the key check and the route handlers in that order. A route handler returns false when the path
 * is not its own and true once it has written an answer. The State helpers take no lock
 * themselves, so their callers must hold the mutex, as handle() and the public methods do.
 */
#include "backendtest/backend_server.h"

#include <algorithm>

#include "backendtest/state.h"
#include "backendtest/tokens.h"

namespace backendtest {

namespace {

// Used when a browser sign-in or a test sign-in names no email.
constexpr const char* kDefaultEmail = "learner@example.com";

std::string with_query(const std::string& url, const std::string& query) {
    return url + (url.find('?') == std::string::npos ? "?" : "&") + query;
}

// Browsers check the origin header on the real answer as well as on the preflight, so this runs
// for each request, before anything can end it with an error.
void allow_cross_origin(const httplib::Request& req, httplib::Response& res) {
    res.set_header("Access-Control-Allow-Origin", "*");
    res.set_header("Access-Control-Allow-Methods", "GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS");
    std::string asked = req.get_header_value("Access-Control-Request-Headers");
    // Echoing the requested names lets a preflight pass whatever headers the client sends. The
    // fixed list serves requests that asked for none.
    res.set_header("Access-Control-Allow-Headers",
                   asked.empty() ? "authorization, apikey, content-type, x-client-info, prefer, range" : asked);
    // Without this a browser script cannot read these response headers.
    res.set_header("Access-Control-Expose-Headers", "Content-Range, X-Supabase-Api-Version, Location");
    res.set_header("Access-Control-Max-Age", "600");
}

json received_json(const Received& r) {
    return json{{"method", r.method}, {"path", r.path}, {"query", r.query}, {"authorization", r.authorization},
                {"body", r.body}};
}

}  // namespace

// --- shared helpers ---------------------------------------------------------

void send_json(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

// The status goes out twice, as the HTTP status and as the number in "code"; the text code that
// clients tell errors apart by is in "error_code".
void send_auth_error(httplib::Response& res, int status, const std::string& code, const std::string& message) {
    send_json(res, status, json{{"code", status}, {"error_code", code}, {"msg", message}});
}

// An empty body counts as an empty object, so fields can be read with defaults. With exceptions
// turned off, malformed text gives a discarded value, for which is_object() is false, instead of
// throwing.
json body_json(const httplib::Request& req) {
    if (req.body.empty()) return json::object();
    return json::parse(req.body, nullptr, false);
}

// Proves that the caller holds the secret behind a stored PKCE challenge. Any method other than
// exactly "plain" is treated as SHA-256 in base64url, including an empty one. An empty verifier is
// refused, and a code stored with an empty challenge can match nothing.
bool verifier_matches(const PendingCode& code, const std::string& verifier) {
    if (verifier.empty()) return false;
    if (code.method == "plain") return verifier == code.challenge;
    return base64url(sha256(verifier)) == code.challenge;
}

// Finds the user or creates one, so asking for an unknown email signs it up. The map is keyed by
// id, hence the scan; emails are compared exactly, with case.
User& BackendServer::State::user_by_email(const std::string& email) {
    for (auto& [id, user] : users)
        if (user.email == email) return user;
    User user{random_uuid(), email};
    user.created_at = iso_time(now_ms());
    // Copied first so that the key does not depend on a user that is being moved into the map.
    auto id = user.id;
    return users.emplace(id, std::move(user)).first->second;
}

// Does not check that the user exists; session_json later looks the user up with at(), which
// throws for an unknown id.
AuthSession& BackendServer::State::new_session(const std::string& user_id) {
    AuthSession session{random_uuid(), user_id, random_token()};
    auto id = session.id;
    return sessions.emplace(id, std::move(session)).first->second;
}

// Users count as confirmed from the moment they were created, and updated_at is the time of this
// call, so two answers for an unchanged user can differ there.
json BackendServer::State::user_json(const User& user) const {
    return json{{"id", user.id},
                {"aud", "authenticated"},
                {"role", "authenticated"},
                {"email", user.email},
                {"email_confirmed_at", user.created_at},
                {"app_metadata", {{"provider", "google"}, {"providers", {"google"}}}},
                {"user_metadata", user.user_metadata},
                {"identities", json::array()},
                {"created_at", user.created_at},
                {"updated_at", iso_time(now_ms())},
                {"is_anonymous", false}};
}

// Signs a fresh access token around the session's present refresh token. It does not rotate
// anything; the refresh grant does that before calling this.
json BackendServer::State::session_json(const AuthSession& session) {
    const User& user = users.at(session.user_id);
    // Token times are in seconds, while now_ms() counts milliseconds. With a lifetime of 3600, a
    // token issued at 1000 expires at 4600.
    const std::int64_t now = now_ms() / 1000;
    const std::int64_t expires_at = now + options.access_token_seconds;
    // ordered_json keeps the claims in the order written here; plain json would sort them by name.
    nlohmann::ordered_json claims{{"iss", "stand-in/auth/v1"},
                                  {"sub", user.id},
                                  {"aud", "authenticated"},
                                  {"exp", expires_at},
                                  {"iat", now},
                                  {"email", user.email},
                                  {"role", "authenticated"},
                                  {"session_id", session.id},
                                  {"is_anonymous", false}};
    return json{{"access_token", sign_jwt(claims, options.jwt_secret)},
                {"token_type", "bearer"},
                {"expires_in", options.access_token_seconds},
                {"expires_at", expires_at},
                {"refresh_token", session.refresh_token},
                {"user", user_json(user)}};
}

// Tells who sent the request. Test user_id to see whether someone is signed in: a verified token
// with another role, such as the anon key, fills claims but leaves user_id empty, and so does a
// token for an unknown user. Whether the session is still active is not looked at here;
// handle_auth checks that itself.
Caller BackendServer::State::caller_of(const httplib::Request& req) const {
    Caller caller;
    std::string header = req.get_header_value("Authorization");
    // The prefix is seven characters long, which is what substr(7) cuts off, and it is matched
    // with case.
    if (!header.starts_with("Bearer ")) return caller;
    caller.claims = verify_jwt(header.substr(7), options.jwt_secret, now_ms() / 1000);
    if (!caller.claims || caller.claims->value("role", "") != "authenticated") return caller;
    caller.user_id = caller.claims->value("sub", "");
    caller.session_id = caller.claims->value("session_id", "");
    if (!users.contains(caller.user_id)) caller.user_id.clear();
    return caller;
}

void BackendServer::State::add_history(const std::string& user_id, const std::string& device_name,
                                       const std::string& os, const std::string& event) {
    // The subscript creates the table on its first entry, so nothing has to set it up beforehand.
    tables["device_history"].push_back(json{{"id", random_uuid()},
                                            {"user_id", user_id},
                                            {"device_name", device_name},
                                            {"os", os},
                                            {"event", event},
                                            {"occurred_at", iso_time(now_ms())}});
}

// --- auth -------------------------------------------------------------------

bool handle_auth(BackendServer::State& state, const httplib::Request& req, httplib::Response& res) {
    constexpr std::string_view kPrefix = "/auth/v1";
    // False passes the request on to the next handler; past this point the request is answered
    // here, if only with an error.
    if (!req.path.starts_with(kPrefix)) return false;
    const std::string path = req.path.substr(kPrefix.size());
    const json body = body_json(req);

    // Stands in for the provider's sign-in page: no page is shown, and the browser is sent
    // straight back with a code for the hinted user.
    if (path == "/authorize" && req.method == "GET") {
        std::string redirect = req.get_param_value("redirect_to");
        std::string challenge = req.get_param_value("code_challenge");
        if (redirect.empty() || challenge.empty()) {
            send_auth_error(res, 400, "validation_failed", "PKCE flow needs a redirect and a code challenge");
            return true;
        }
        std::string email = req.has_param("login_hint") ? req.get_param_value("login_hint") : kDefaultEmail;
        const User& user = state.user_by_email(email);
        std::string code = random_uuid();
        // The code remembers the challenge until /token is called. An empty method is kept as it
        // is and checked as SHA-256.
        state.codes[code] = PendingCode{"pkce", user.id, challenge, req.get_param_value("code_challenge_method")};
        res.status = 302;
        res.set_header("Location", with_query(redirect, "code=" + code));
        return true;
    }
    if (path == "/otp" && req.method == "POST") {
        std::string email = body.value("email", "");
        // An "@" anywhere is enough to pass as an address.
        if (email.find('@') == std::string::npos) {
            send_auth_error(res, 400, "validation_failed", "Unable to validate email address: invalid format");
            return true;
        }
        const User& user = state.user_by_email(email);
        std::string link = req.get_param_value("redirect_to");
        // Without a challenge the mailed link is the bare redirect address, with no code in it.
        if (body.contains("code_challenge") && body["code_challenge"].is_string()) {
            std::string code = random_uuid();
            state.codes[code] = PendingCode{"pkce", user.id, body["code_challenge"].get<std::string>(),
                                            body.value("code_challenge_method", "s256")};
            link = with_query(link, "code=" + code);
        }
        // Mail is kept in memory instead of being sent; tests fetch it from /__test/mail and
        // follow the link.
        state.mail.push_back(json{{"email", email}, {"link", link}});
        send_json(res, 200, json::object());
        return true;
    }
    if (path == "/token" && req.method == "POST") {
        std::string grant = req.get_param_value("grant_type");
        if (grant == "pkce") {
            auto found = state.codes.find(body.value("auth_code", ""));
            // PKCE and handoff codes share one map, so the kind must match too, or a handoff code
            // could be traded in here.
            if (found == state.codes.end() || found->second.kind != "pkce") {
                send_auth_error(res, 404, "flow_state_not_found", "invalid flow state, no valid flow state found");
                return true;
            }
            // A copy, because erasing the entry below ends the life of what found points to.
            PendingCode code = found->second;
            if (!verifier_matches(code, body.value("code_verifier", ""))) {
                send_auth_error(res, 400, "bad_code_verifier",
                                "code challenge does not match previously saved code verifier");
                return true;
            }
            // Erased only after the verifier matched: a wrong verifier leaves the code usable,
            // while a second successful exchange is impossible and gets 404.
            state.codes.erase(found);
            send_json(res, 200, state.session_json(state.new_session(code.user_id)));
            return true;
        }
        if (grant == "refresh_token") {
            std::string token = body.value("refresh_token", "");
            const std::int64_t now = now_ms();
            for (auto& [id, session] : state.sessions) {
                bool current = session.refresh_token == token;
                // The token before the current one still works for under 10 seconds after a
                // rotation, so a client that repeats a refresh is not signed out: 9999 ms passes,
                // 10000 ms does not.
                bool just_rotated = session.previous_refresh_token == token && now - session.rotated_at_ms < 10000;
                if (!session.active || token.empty() || !(current || just_rotated)) continue;
                // Each refresh rotates, even one made with the previous token. If A became B and A
                // is used again in time, the session moves to C and B becomes the previous token,
                // so A stops working. The old token must be saved before it is replaced.
                session.previous_refresh_token = session.refresh_token;
                session.refresh_token = random_token();
                session.rotated_at_ms = now;
                send_json(res, 200, state.session_json(session));
                return true;
            }
            send_auth_error(res, 400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
            return true;
        }
        send_auth_error(res, 400, "validation_failed", "unsupported grant_type");
        return true;
    }

    // The routes above work without a signed-in user; those below need one.
    Caller caller = state.caller_of(req);
    auto session = state.sessions.find(caller.session_id);
    if (caller.user_id.empty()) {
        send_auth_error(res, 401, "no_authorization", "This endpoint requires a valid Bearer token");
        return true;
    }
    // A token can verify while its session has been ended by a logout or a device revocation. That
    // case gets 403, unlike the 401 for a missing or unusable token.
    if (session == state.sessions.end() || !session->second.active) {
        send_auth_error(res, 403, "session_not_found", "Session from session_id claim in JWT does not exist");
        return true;
    }
    if (path == "/logout" && req.method == "POST") {
        std::string scope = req.has_param("scope") ? req.get_param_value("scope") : "global";
        // "global" ends the user's sessions including this one, "local" just this one and "others"
        // the rest. An unknown scope ends none but is still answered with 204. Sessions are marked
        // inactive and stay in the map.
        for (auto& [id, other] : state.sessions) {
            if (other.user_id != caller.user_id) continue;
            bool mine = id == caller.session_id;
            if ((scope == "local" && mine) || scope == "global" || (scope == "others" && !mine)) other.active = false;
        }
        res.status = 204;
        return true;
    }
    User& user = state.users.at(caller.user_id);
    if (path == "/user" && req.method == "GET") {
        send_json(res, 200, state.user_json(user));
        return true;
    }
    if (path == "/user" && req.method == "PUT") {
        // Merges by top-level key: with {"a":1,"b":2} stored, sending {"b":3} gives {"a":1,"b":3}.
        // Other fields of the body are ignored.
        if (body.contains("data") && body["data"].is_object()) user.user_metadata.update(body["data"]);
        send_json(res, 200, state.user_json(user));
        return true;
    }
    // Reached only with a live session; without one, an unknown path gets 401 or 403 instead.
    send_auth_error(res, 404, "not_found", "Not found");
    return true;
}

// --- functions ----------------------------------------------------------------

bool handle_functions(BackendServer::State& state, const httplib::Request& req, httplib::Response& res) {
    constexpr std::string_view kPrefix = "/functions/v1/";
    if (!req.path.starts_with(kPrefix)) return false;
    const std::string name = req.path.substr(kPrefix.size());
    const json body = body_json(req);
    const Caller caller = state.caller_of(req);
    // Returns nothing, so the calls below use the comma operator, "return error(...), true", to
    // send the answer and report the request as handled in one statement.
    auto error = [&](int status, const std::string& text) { send_json(res, status, json{{"error", text}}); };
    // Catches malformed JSON as well as arrays and plain values, before the body.value() calls
    // that need an object.
    if (!body.is_object()) {
        error(400, "invalid body");
        return true;
    }

    // Hands a sign-in from one client to another. A signed-in client creates a code bound to a
    // challenge; the other redeems it with the verifier and needs no user token of its own.
    if (name == "desktop-handoff") {
        std::string action = body.value("action", "");
        if (action == "create") {
            if (caller.user_id.empty()) return error(401, "sign in first"), true;
            std::string code = random_token();
            // The method is fixed, so the challenge must be the base64url SHA-256 of the verifier.
            state.codes[code] = PendingCode{"handoff", caller.user_id, body.value("code_challenge", ""), "s256"};
            send_json(res, 200, json{{"code", code}});
            return true;
        }
        if (action == "redeem") {
            auto found = state.codes.find(body.value("code", ""));
            if (found == state.codes.end() || found->second.kind != "handoff")
                return error(400, "invalid handoff code"), true;
            if (!verifier_matches(found->second, body.value("code_verifier", "")))
                return error(400, "invalid handoff code verifier"), true;
            // Copied out before the erase, which destroys the entry. As with PKCE, a wrong
            // verifier does not use up the code.
            std::string user_id = found->second.user_id;
            state.codes.erase(found);
            // The redeeming client gets a session of its own, so it can log out locally without
            // ending the one that created the code.
            json session = state.session_json(state.new_session(user_id));
            send_json(res, 200, json{{"access_token", session["access_token"]},
                                     {"refresh_token", session["refresh_token"]}});
            return true;
        }
        return error(400, "unknown action"), true;
    }
    if (name == "revoke-device") {
        if (caller.user_id.empty()) return error(401, "sign in first"), true;
        std::string device_id = body.value("device_id", "");
        for (auto& row : state.tables["devices"]) {
            // Another user's device is skipped like a missing one, so both end in the same 404.
            if (row.value("user_id", "") != caller.user_id || row.value("device_id", "") != device_id) continue;
            row["revoked_at"] = iso_time(now_ms());
            // A row without a session id, or with one that is no longer known, is still marked as
            // revoked; there is just no session to end.
            if (row.contains("session_id") && row["session_id"].is_string())
                if (auto session = state.sessions.find(row["session_id"].get<std::string>());
                    session != state.sessions.end())
                    session->second.active = false;
            // This adds to a different table than the one being looped over, and the loop is left
            // right after.
            state.add_history(caller.user_id, row.value("name", ""), row.value("os", ""), "Logged out remotely");
            send_json(res, 200, json{{"ok", true}});
            return true;
        }
        return error(404, "device not found"), true;
    }
    error(404, "Requested function was not found");
    return true;
}

// --- the server ---------------------------------------------------------------

namespace {

// Routes for the tests themselves. They are tried before recording, planned failures and the key
// check, so they do not show up in requests(), use up no failure and need no key.
bool handle_test_routes(BackendServer::State& state, const httplib::Request& req, httplib::Response& res) {
    // Plays the website's sign-in page. It issues the same kind of code as "create" of
    // desktop-handoff, to be traded in with "redeem".
    if (req.path == "/web/sign-in" && req.method == "GET") {
        std::string email = req.has_param("email") ? req.get_param_value("email") : kDefaultEmail;
        std::string back = req.get_param_value("return");
        if (back.empty() || req.get_param_value("code_challenge").empty()) {
            res.status = 400;
            res.set_content("missing return or code_challenge", "text/plain");
            return true;
        }
        const User& user = state.user_by_email(email);
        std::string code = random_token();
        state.codes[code] = PendingCode{"handoff", user.id, req.get_param_value("code_challenge"), "s256"};
        res.status = 302;
        // The caller's state goes back unchanged beside the code, so it can match the answer to
        // its request. Both values are encoded here, as with_query does not do it.
        res.set_header("Location", with_query(back, httplib::detail::params_to_query_str(
                                                        {{"handoff", code}, {"state", req.get_param_value("state")}})));
        return true;
    }
    if (!req.path.starts_with("/__test/")) return false;
    // Eight is the length of "/__test/".
    std::string what = req.path.substr(8);
    if (what == "sign-in" && req.method == "POST") {
        json body = body_json(req);
        const User& user = state.user_by_email(body.value("email", kDefaultEmail));
        send_json(res, 200, state.session_json(state.new_session(user.id)));
    } else if (what.starts_with("rows/")) {
        // A name not used before gives an empty array, and the subscript also creates that table.
        send_json(res, 200, state.tables[what.substr(5)]);
    } else if (what == "requests") {
        json out = json::array();
        for (const auto& r : state.received) out.push_back(received_json(r));
        send_json(res, 200, out);
    } else if (what == "mail") {
        send_json(res, 200, state.mail);
    } else if (what == "fail" && req.method == "POST") {
        json body = body_json(req);
        // The defaults mean one failure with status 500 for whatever request comes next, since an
        // empty method and an empty path match everything.
        state.failures.push_back(Failure{body.value("method", ""), body.value("path", ""), body.value("status", 500),
                                         body.value("body", ""), body.value("times", 1)});
        send_json(res, 200, json::object());
    } else {
        res.status = 404;
    }
    // Unknown names under the test prefix end here with a bare 404 instead of going on to the
    // backend routes.
    return true;
}

void handle(BackendServer::State& state, const httplib::Request& req, httplib::Response& res) {
    allow_cross_origin(req, res);
    // A preflight does not carry the apikey header, so it must be answered before the key check.
    // It is not recorded either.
    if (req.method == "OPTIONS") {
        res.status = 204;
        return;
    }
    // Held until the answer is written, so requests run one after another although the servers use
    // several threads. A handler must not call the public methods, which lock the same mutex.
    std::lock_guard lock(state.mutex);
    if (handle_test_routes(state, req, res)) return;

    std::string query;
    // Keeps the query as it was sent, without decoding: "/a?x=%20" is recorded as "x=%20".
    if (auto mark = req.target.find('?'); mark != std::string::npos) query = req.target.substr(mark + 1);
    // Recorded before failures and the key check, so tests also see requests that were refused.
    state.received.push_back(Received{req.method, req.path, query, req.get_header_value("Authorization"), req.body});

    for (auto it = state.failures.begin(); it != state.failures.end(); ++it) {
        // The first match in the order added wins, and the path is compared as a prefix: "/rest"
        // also covers "/rest/v1/x".
        if ((!it->method.empty() && it->method != req.method) || !req.path.starts_with(it->path_prefix)) continue;
        res.status = it->status;
        res.set_content(it->body, "application/json");
        // Counts down per hit: with times 2, two requests fail and the third goes through. A count
        // of 0 still fails one request. Erasing makes the iterator unusable, hence the return
        // straight after.
        if (--it->times <= 0) state.failures.erase(it);
        return;
    }
    // A browser opens the provider sign-in and signed object URLs carry their
    // own token; everything else needs the key.
    bool keyless = req.path == "/auth/v1/authorize" || req.path.starts_with("/storage/v1/object/sign/") ||
                   (req.path.starts_with("/storage/v1/object/upload/sign/") && req.method == "PUT");
    if (!keyless && req.get_header_value("apikey") != state.anon_key) {
        send_json(res, 401, json{{"message", "Invalid API key"}});
        return;
    }
    // Evaluation stops at the first handler that returns true, so a request gets one answer.
    if (handle_auth(state, req, res) || handle_rest(state, req, res) || handle_functions(state, req, res) ||
        handle_storage(state, req, res))
        return;
    send_json(res, 404, json{{"message", "no route for " + req.path}});
}

void install(BackendServer::State& state, httplib::Server& server) {
    // Holds the state by reference, so the state must outlive the serving; it owns both servers
    // itself. GET handlers also serve HEAD requests in httplib.
    auto handler = [&state](const httplib::Request& req, httplib::Response& res) { handle(state, req, res); };
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Patch(".*", handler);
    server.Delete(".*", handler);
    server.Options(".*", handler);
    // The server takes ownership of the pool it gets from this function.
    server.new_task_queue = [] { return new httplib::ThreadPool(8); };
}

}  // namespace

// The options and the key are set before the handlers are installed, because the handlers read
// them. The HTTPS part is skipped if the certificates or the TLS server are not usable; the object
// then exists with the plain server alone and ok() is false, so check ok() before using it.
BackendServer::BackendServer(Options options) : state_(std::make_unique<State>()) {
    state_->options = std::move(options);
    const std::int64_t now = now_ms() / 1000;
    // The key is itself a signed token with the role "anon", valid for 10 * 365 days. Sent as a
    // Bearer token it therefore signs nobody in.
    nlohmann::ordered_json anon{{"iss", "stand-in"}, {"ref", "loopback"}, {"role", "anon"}, {"iat", now},
                                {"exp", now + 10 * 365 * 86400}};
    state_->anon_key = sign_jwt(anon, state_->options.jwt_secret);
    install(*state_, state_->plain);
    state_->plain_loop = std::make_unique<test_support::LoopbackServer>(state_->plain);
    if (!state_->tls.ok()) return;
    state_->secure = std::make_unique<httplib::SSLServer>(state_->tls.path("server.pem").c_str(),
                                                          state_->tls.path("server.key").c_str());
    if (!state_->secure->is_valid()) return;
    install(*state_, *state_->secure);
    state_->secure_loop = std::make_unique<test_support::LoopbackServer>(*state_->secure);
}

// Defined here, where State is a complete type, as unique_ptr needs that to delete it.
BackendServer::~BackendServer() = default;

bool BackendServer::ok() const { return state_->plain_loop && state_->secure_loop; }
std::string BackendServer::url() const { return state_->plain_loop->url(""); }
// Needs the HTTPS loop, which is null when ok() is false; url() likewise needs the plain one.
std::string BackendServer::https_url() const { return state_->secure_loop->https_url(""); }
std::string BackendServer::ca_file() const { return state_->tls.path("ca.pem"); }
std::string BackendServer::cert_file() const { return state_->tls.path("server.pem"); }
std::string BackendServer::anon_key() const { return state_->anon_key; }

// Creates the user if the email is new, which is why this is not const.
std::string BackendServer::user_id(const std::string& email) {
    std::lock_guard lock(state_->mutex);
    return state_->user_by_email(email).id;
}

// Gives a test a ready session without going through a code exchange. The references into the
// state are used only under the lock; what is returned are copies.
SessionTokens BackendServer::sign_in(const std::string& email) {
    std::lock_guard lock(state_->mutex);
    const User& user = state_->user_by_email(email);
    const AuthSession& session = state_->new_session(user.id);
    json tokens = state_->session_json(session);
    return SessionTokens{tokens["access_token"], tokens["refresh_token"], user.id, session.id};
}

// Same result as the "create" action, without a signed-in caller. The challenge must be the
// base64url SHA-256 of the verifier that will redeem the code.
std::string BackendServer::create_handoff(const std::string& email, const std::string& challenge) {
    std::lock_guard lock(state_->mutex);
    std::string code = random_token();
    state_->codes[code] = PendingCode{"handoff", state_->user_by_email(email).id, challenge, "s256"};
    return code;
}

std::vector<nlohmann::json> BackendServer::rows(const std::string& table) const {
    std::lock_guard lock(state_->mutex);
    // Uses find instead of the subscript, so asking for an unknown table gives an empty list and
    // does not create it.
    auto found = state_->tables.find(table);
    return found == state_->tables.end() ? std::vector<nlohmann::json>{} : found->second;
}

std::vector<Received> BackendServer::requests() const {
    std::lock_guard lock(state_->mutex);
    // Returns a copy made under the lock, so the caller can read it while further requests are
    // being recorded.
    return state_->received;
}

void BackendServer::fail(std::string method, std::string path_prefix, int status, std::string body, int times) {
    std::lock_guard lock(state_->mutex);
    // Joins the same queue as /__test/fail, behind failures already waiting there. An empty method
    // matches any method.
    state_->failures.push_back(Failure{std::move(method), std::move(path_prefix), status, std::move(body), times});
}

}  // namespace backendtest
